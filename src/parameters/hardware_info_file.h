// The hardware info file: one sensor's firmware text, its 512-byte hardware
// block, the parameter frame and the calibration record, for service.
#pragma once

#include "hardware_info_writer.h"

struct PanelContext;

// Reads the hardware block (command 194 with the session's service code),
// asks for the file and writes it. The outcome is on the window's StatusLine.
void GenerateHardwareInfoFile(PanelContext& ctx);

// Writes the file for the session's firmware text, parameter frame and
// calibration record with the block as hex text: 0, or the INI kit's negative
// result. The old file stays whole until the new one replaces it.
int WriteHardwareInfoFile(const PanelContext& ctx, const char* path, const char* blockText);

// Its callback data is the ParametersFeature it was installed with.
int CC_CBTNGenerateHWInfoFile(int panel, int control, int event, void* data, int eventData1, int eventData2);
