// Sets the window up for the sensor's model: info lines, model-dependent
// drop-downs, enabled and shown controls, decimals, the video graph's pixel
// axis and ModelProfile, from what identification read (src/sensor).
#pragma once

#include "identification.h"

class PanelApp;

// Reads the hardware information (command 10) and shows the model. 0 when
// reading it failed ("Timeout-RS-232..." in StatusText); 1 otherwise, also
// when the answer was not one to command 10, in which case nothing is
// configured. The session's hardware block takes what was read (a pixel
// count below 256 counts as 256).
int ApplyHardwareModel(PanelApp& app);

// The window set up for a model read and planned (model.read 1): the
// session's hardware block, model profile and both pixel axes, the controls
// and the display units.
void ShowIdentifiedModel(PanelApp& app, const IdentifiedModel& model);
