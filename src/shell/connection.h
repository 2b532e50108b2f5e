// Connecting to a sensor: the window's side of identification (the steps
// over the link are src/sensor's RunIdentification), the parameter frame
// read after it, and the ConnectPage.
#pragma once

#include <cstdint>

class Link;
class PanelApp;
class SensorSession;

// The echo over the session's link; its serial number into the session's
// hardware block. 1 / 0.
int EchoCheck(SensorSession& session);
// The firmware text over the panel's link into its session, the link's
// status text and the StatusLine's hover text: the answer's data length, or -1.
int ReadFirmwareInfo(PanelApp& app);
// Identifies the sensor on the panel's link, then shows what it learnt (message
// boxes, StatusLine, ConnectionLog, the model, the calibration record) and
// reads the parameter frame. 1 when a compatible sensor answered and the
// window is set up for it; 0, or -1 when the calibration record failed.
int IdentifySensor(PanelApp& app);
// 1: red status texts and the sensor buttons dimmed; 0: black and enabled.
void ShowSensorMissing(PanelApp& app, std::uint16_t flag);

// Opens the link its settings select: 1 when it came up.
int OpenConfiguredLink(Link& link);

// The ConnectPage's callbacks, each with the panel's root as its data.
void InstallConnectCallbacks(PanelApp& app);

int CC_DROPComType(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NUMrs232comport(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_STRINGipAddress(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CBF_StringPortNumber(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNTryToConnect(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNDisconnect(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNAcceptComSetting(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPBaudRate(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNChangeBaudRate(int panel, int control, int event, void* data, int eventData1, int eventData2);
