// The sensor's commands, one function each: one request, one answer, through
// an exchange of its own.
//
// Each takes the link to its sensor and uses that link alone.
//
// One convention: a negative result is a failure, with the failure text in
// the link's statusText (the texts of each command are fixed: a time-out names the
// transport by CommType); zero or positive is success. The results the
// sensor's answers carry go into the caller's variables; no command changes
// acquisition, parameter or calibration state. Commands that report on the
// StatusLine themselves do so through the link's hooks, as noted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calibration_record.h"
#include "firmware_text.h"
#include "link.h"
#include "model.h"
#include "parameter_record.h"
#include "protocol.h"

// Key that command 194 carries; from the settings file, default proto::kDefaultServiceCode.
// Command 5. 1 with the sensor's serial number (the answer's argument), or -1.
int SendEcho(Link& link, std::uint16_t* serialNumber);

// Command 7. The answer's data length (the raw text is cut at its first zero
// byte or after 72 bytes) with the serial number, or -1.
int ReadFirmwareText(Link& link, char raw[kRawFirmwareTextSize + 1], std::uint16_t* serialNumber);

// Command 10. 1 with the hardware information when the answer is one to
// command 10; 0 when another command answered (nothing is taken); -1 on failure
// (also for an answer shorter than the 32 bytes, nothing taken).
int ReadHardwareInfo(Link& link, HardwareInfoRecord* info);

// Command 2 (RAM) or 4 (EEPROM). 1 with the frame, -1 (also for an answer
// shorter than a frame).
int ReadParameterFrame(Link& link, bool eeprom, ParameterFrameRecord* frame);
// Command 1 (RAM) or 3 (EEPROM) with the frame. 1 / -1.
int WriteParameterFrame(Link& link, bool eeprom, const ParameterFrameRecord& frame);

// Command 6. 0 with the new set-point in *teach, or -1; the StatusLine shows the outcome.
int TeachSetpoint(Link& link, std::uint16_t* teach);
// Command 8. 1 with the 36 frame bytes (fields the answer did not carry are 0), or -1.
int GetMeasurementFrame(Link& link, std::uint8_t frame[proto::kMeasurementFrameSize]);
// Command 9. 1 with the 256 samples (argument 0: the video signal, any other:
// the sensor's threshold curve), or -1.
int GetVideoBlock(Link& link, std::uint16_t argument, std::uint16_t samples[proto::kVideoSamples]);
// Command 11. 0 / -1; the StatusLine shows the outcome.
int ResetOutputs(Link& link);
// Commands 13 and 14 with the threshold in percent. 0 / -1; the StatusLine shows the outcome.
int SaveThresholdToRam(Link& link, std::uint16_t threshold);
int SaveThresholdToEeprom(Link& link, std::uint16_t threshold);
// Command 23 at page 0x1100 (at most 512 bytes). 1 / -1; the StatusLine shows the outcome.
int WriteCalibrationPage(Link& link, const std::uint8_t* data, std::uint16_t length);
// Command 24 at page 0x1100 (at most 512 bytes). 1 with `count` bytes, -1
// (also for an answer shorter than asked for); the StatusLine shows the outcome.
int ReadCalibrationPage(Link& link, std::uint8_t* destination, std::uint16_t count);
// Command 12: stop, start, or save with the slope (x 16384) and offset given.
// 1 / -1; the StatusLine shows the outcome.
int SendCalibrationCommand(Link& link, std::uint16_t mode, std::int32_t umSlopeX16384, std::int32_t umOffset);
// Command 190 with the baud index. 1 / -1.
int ChangeSensorBaudrate(Link& link, std::uint16_t baudIndex);
// Command 194 with the service code. 1 with the 512-byte block, -1 (also for a shorter answer).
int ReadHardwareBlock(Link& link, std::uint16_t serviceCode, std::uint8_t block[proto::kHardwareBlockSize]);
