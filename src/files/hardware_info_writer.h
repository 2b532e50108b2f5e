// The hardware info file: one sensor's firmware text, its 512-byte hardware
// block, a parameter frame and a calibration record, for service. Every value
// comes from the caller, so the panel and the command-line tool write the
// same bytes for the same sensor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calibration_record.h"
#include "parameter_record.h"
#include "protocol.h"

inline constexpr const char* kDefaultHardwareInfoFileName = "HardwareInfoFile.ini";
inline constexpr std::size_t kHardwareBlockTextSize = proto::kHardwareBlockSize * 2 + 1;

// The 512-byte block as 256 little-endian words, each as four lower-case hex
// digits: the bytes 0x34 0x12 give "1234". Always terminated.
void FormatHardwareBlockText(const std::uint8_t* block, char text[kHardwareBlockTextSize]);

// Writes the file: GENERAL INFO (file type, `versionText` as RIDAD VERSION,
// the raw firmware text as the sensor sent it, at most 72 bytes of it),
// HARDWARE INFO (`blockText`), then the PARAMETER and CALIBDATA sections.
// 0, kFileErrNotRegular (a device, a FIFO or a socket is left alone), or the
// INI kit's negative result; the old file stays whole until the new one
// replaces it.
int WriteHardwareInfoFileOf(const char* path, const char* versionText, const char* rawFirmwareText,
                            const char* blockText, const ParameterFrameRecord& frame,
                            const CalibrationRecordValues& record);
