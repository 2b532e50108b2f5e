// What the shell has the calibration pages show: the model's info lines,
// serial number and hardware type, and the buttons that talk to the sensor
// while none answers.
#pragma once

struct PanelContext;

void InstallCalibrationShowsForShell(PanelContext& context);
