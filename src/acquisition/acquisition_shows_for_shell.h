// What the shell has the acquisition's displays show: the model's decimals,
// trigger display and OUT1 LED, the pixel bar at start-up, the MM/PIXEL
// switch the settings file left, STOP's focus, and the buttons that talk to
// the sensor while none answers.
#pragma once

class AcquisitionFeature;

void InstallAcquisitionShowsForShell(AcquisitionFeature& feature);
