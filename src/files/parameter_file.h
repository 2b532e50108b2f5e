// The parameter file: the PARAMETER section (the 27 words of a parameter
// frame) and the CALIBDATA section (the calibration record), in the INI form
// of the INI kit. The hardware info file carries the same two sections.
#pragma once

#include "calibration_record.h"
#include "ini.h"
#include "parameter_record.h"

// Keys of the CALIBDATA section, in file order.
inline constexpr const char* kCalibHwTypeKey = "HW-TYPE:";
inline constexpr const char* kCalibSerNoKey = "SER-NO:";
inline constexpr const char* kCalibXfDivisorKey = "XF-DIVISOR:";
inline constexpr const char* kCalibXfSizeKey = "XF-SIZE: ";
inline constexpr const char* kCalibUmOffsetKey = "UM-OFFSET:";
inline constexpr const char* kCalibUmSlopeKey = "UMSLOPE_x16384";
inline constexpr const char* kCalibUmRangeKey = "UM-RANGE:";
inline constexpr const char* kDefaultParameterFileName = "DURAX-TBpara.ini";

// The result of a write whose target is a device, a FIFO or a socket: it is
// left alone (ui::ReplaceRefusal), whatever the INI kit would do with it.
inline constexpr int kFileErrNotRegular = -64;

// The text of a failed write's result: kFileErrNotRegular's, or the INI kit's.
const char* FileWriteErrorText(int result);

// Puts the PARAMETER and CALIBDATA sections of the given frame and record.
// 0, or the first negative result of the INI kit.
int PutParameterSectionsOf(IniText ini, const ParameterFrameRecord& frame, const CalibrationRecordValues& record);

// Writes the frame and record to `path`, replacing the file as a whole (the
// old file stays whole until the new one replaces it). 0, kFileErrNotRegular,
// or the negative result of the INI kit (FileWriteErrorText).
int WriteParameterFileOf(const char* path, const ParameterFrameRecord& frame, const CalibrationRecordValues& record);

// Takes every key of the two sections that the file holds with an integer
// value; 16-bit fields take the low 16 bits. Missing keys, non-integer values
// and a file that cannot be read leave their fields as they are. Returns the
// read result of the INI kit (0, or negative when the file could not be read).
int ReadParameterFile(ParameterFrameRecord& frame, CalibrationRecordValues& record, const char* path);
