// SEND and GET: the parameter frame between the window and the sensor's RAM,
// its EEPROM or a parameter file.
#pragma once

#include "acquisition_state.h"

struct PanelContext;
class ParametersFeature;

// Loads the session's frame from the target into the window. From RAM or
// EEPROM it asks the sensor (commands 2 / 4) and, when idle and no teach is
// pending, reads the auto-track threshold line as well; FILE only re-applies
// the frame that was read from the file. The outcome is on the StatusLine.
void GetParameterFrame(PanelContext& ctx, ParameterTarget target);

// Sends the session's frame to the sensor's EEPROM (command 3) or, for any
// other target, to its RAM (command 1). The outcome is on the StatusLine.
void SendParameterFrame(PanelContext& ctx, ParameterTarget target);

// Installs the callbacks of SEND, GET, the three target radio buttons, the
// hardware info file button and the EvalPage and OpticsPage controls, each
// with `feature` as its callback data, and the feature's page shows.
void InstallParameterCallbacks(ParametersFeature& feature);

// The callbacks' data is the ParametersFeature they were installed with.
int CC_BTNSend(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_BTNGet(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_RBTRam(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_RBTEeprom(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_RBTFile(int panel, int control, int event, void* data, int eventData1, int eventData2);
