// The rules of the parameter frame on the PC side, and the parameter file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calibration_record.h"
#include "parameter_record.h"
#include "protocol.h"

// The program's values before a sensor has been read.
void SetParameterStartValues(ParameterFrameRecord& frame);

// ---- checks and derived values ----

// Puts out-of-range fields back into their ranges, in the order the sensor
// expects them checked; pixelCount is the model's pixel count.
void CorrectParameterFrame(ParameterFrameRecord& frame, int pixelCount);

// The one level of the threshold line for a mode with a fixed threshold, in
// integer arithmetic: full scale, left, right or their mean reference
// intensity times percent / 100. -1 for AUTO_TRACK and unknown modes, whose
// line is not one level.
int ThresholdLevel(int mode, unsigned percent, unsigned fullScale, unsigned referenceLeft, unsigned referenceRight);

// The resolution line of the model information for a hardware type code and
// CCD operation mode; null for type codes whose line does not depend on the mode.
const char* ResolutionLine(std::uint32_t hardwareType, int ccdMode);

// ---- parameter file ----

struct IniObject;

// Keys of the CALIBDATA section, in file order.
inline constexpr const char* kCalibHwTypeKey = "HW-TYPE:";
inline constexpr const char* kCalibSerNoKey = "SER-NO:";
inline constexpr const char* kCalibXfDivisorKey = "XF-DIVISOR:";
inline constexpr const char* kCalibXfSizeKey = "XF-SIZE: ";
inline constexpr const char* kCalibUmOffsetKey = "UM-OFFSET:";
inline constexpr const char* kCalibUmSlopeKey = "UMSLOPE_x16384";
inline constexpr const char* kCalibUmRangeKey = "UM-RANGE:";
inline constexpr const char* kDefaultParameterFileName = "DURAX-TBpara.ini";

// Puts the PARAMETER and CALIBDATA sections of the given frame and record.
// 0, or the first negative result of the INI kit.
int PutParameterSectionsOf(IniObject* ini, const ParameterFrameRecord& frame, const CalibrationRecordValues& record);
// The same from the current ParameterFrame and CalibrationRecord.
int PutParameterSections(IniObject* ini);

// Writes the current frame and calibration record to `path`, replacing the
// file as a whole. 0, or the negative result of the INI kit (Ini_ErrorText).
int WriteParameterFile(const char* path);

// Takes every key of the two sections that the file holds with an integer
// value; 16-bit fields take the low 16 bits. Missing keys, non-integer values
// and a file that cannot be read leave their fields as they are. Returns the
// read result of the INI kit (0, or negative when the file could not be read).
int ReadParameterFile(ParameterFrameRecord& frame, CalibrationRecordValues& record, const char* path);

// ---- hardware info block ----

inline constexpr std::size_t kHardwareBlockTextSize = proto::kHardwareBlockSize * 2 + 1;

// The 512-byte block as 256 little-endian words, each as four lower-case hex
// digits: the bytes 0x34 0x12 give "1234". Always terminated.
void FormatHardwareBlockText(const std::uint8_t* block, char text[kHardwareBlockTextSize]);
