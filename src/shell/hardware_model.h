// Reads the sensor's hardware information (command 10) and sets the window up
// for its model: info lines, model-dependent drop-downs, enabled and shown
// controls, decimals, the video graph's pixel axis and ModelProfile.
#pragma once

// 0 when reading the hardware information failed ("Timeout-RS-232..." in
// StatusText); 1 otherwise, also when the answer was not one to command 10,
// in which case nothing is configured.
int ApplyHardwareModel();
