// The sensor's 27-word parameter frame and the threshold lines drawn from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol.h"

// Field order is the wire order: 27 little-endian words, 54 bytes.
struct ParameterFrameRecord {
    std::uint16_t Power;
    std::uint16_t PowerMode;
    std::uint16_t Polarity;
    std::uint16_t EvalMode;
    std::uint16_t EvalBegin;
    std::uint16_t EvalEnd;
    std::uint16_t TeachValue;
    std::uint16_t UpperTolerance;
    std::uint16_t LowerTolerance;
    std::uint16_t Average;
    std::uint16_t ExtIn0TriggMode;
    std::uint16_t AnalogOutMode;
    std::uint16_t CcdOperationMode;
    std::uint16_t HardwareMode;
    std::uint16_t VideoThdMode;
    std::uint16_t VideoThdFix;
    std::uint16_t VideoThdAuto;
    std::uint16_t Rs232Mode;
    std::uint16_t Rs232Baudrate;
    std::uint16_t FilterType;
    std::uint16_t AnalogZoomMode;
    std::uint16_t IntTriggerMode;
    std::uint16_t TriggerPixel;
    std::uint16_t DigitalOutMode;
    std::uint16_t ExtIn1TriggMode;
    std::uint16_t Para25;
    std::uint16_t Para26;
};
inline constexpr std::size_t kParameterWords = 27;
static_assert(sizeof(ParameterFrameRecord) == kParameterWords * 2);
static_assert(kParameterWords * 2 == proto::kParameterFrameSize);

// The file keys of the fields, in frame order.
extern const char* const kParameterNames[kParameterWords];

extern ParameterFrameRecord ParameterFrame;

// Video threshold curves, one value per sample of a video block.
extern std::uint16_t ThresholdLine[proto::kVideoSamples];
extern std::uint16_t AutoTrackThresholdLine[proto::kVideoSamples];
extern std::uint16_t AutoTrackPreviewLine[proto::kVideoSamples];
extern std::uint16_t ReceivedThresholdLine[proto::kVideoSamples];

// Word i of a frame, in frame order.
std::uint16_t& ParameterWord(ParameterFrameRecord& frame, std::size_t i);
std::uint16_t ParameterWord(const ParameterFrameRecord& frame, std::size_t i);

// The program's values before a sensor has been read.
void SetParameterStartValues(ParameterFrameRecord& frame);

// Between the wire's 54 little-endian bytes and a frame, whatever the host's byte order.
void PackParameterFrame(const ParameterFrameRecord& frame, std::uint8_t* bytes);
void UnpackParameterFrame(const std::uint8_t* bytes, ParameterFrameRecord& frame);

// ---- checks and derived values ----

// Video threshold modes of the Video-Thd-Mode field.
enum VideoThresholdMode : std::uint16_t {
    kThdFix = 0,
    kThdAutoTrack = 1,
    kThdTcLeft = 2,
    kThdTcRight = 3,
    kThdTcLeftRight = 4,
};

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
struct CalibrationRecordValues;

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
