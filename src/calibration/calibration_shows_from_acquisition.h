// What the acquisition has the calibration steps page show with every frame.
#pragma once

struct PanelContext;

// The live pixel value goes into the pixel field of each checked capture step.
void InstallCalibrationShowsFromAcquisition(PanelContext& context);
