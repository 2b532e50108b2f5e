// Connecting to a sensor: echo, firmware text, family and version checks,
// hardware model, calibration record and parameter frame; the ConnectPage.
#pragma once

#include <cstdint>

int EchoCheck();          // 1 / 0
int ReadFirmwareInfo();   // the answer's data length, or -1
// 1 when a compatible sensor answered and the window is set up for it.
int IdentifySensor();
// 1: red status texts and the sensor buttons dimmed; 0: black and enabled.
void ShowSensorMissing(std::uint16_t flag);

// Opens the link the link settings select: 1 when it came up.
int OpenConfiguredLink();

void InstallConnectCallbacks();

int CC_DROPComType(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NUMrs232comport(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_STRINGipAddress(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CBF_StringPortNumber(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNTryToConnect(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNDisconnect(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNAcceptComSetting(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPBaudRate(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNChangeBaudRate(int panel, int control, int event, void* data, int eventData1, int eventData2);
