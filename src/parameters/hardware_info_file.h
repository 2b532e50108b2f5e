// The hardware info file: one sensor's firmware text, its 512-byte hardware
// block, the parameter frame and the calibration record, for service.
#pragma once

inline constexpr const char* kDefaultHardwareInfoFileName = "HardwareInfoFile.ini";

// Reads the hardware block (command 194 with the service code), asks for the
// file and writes it. The outcome is on the StatusLine.
void GenerateHardwareInfoFile();

int CC_CBTNGenerateHWInfoFile(int panel, int control, int event, void* data, int eventData1, int eventData2);
