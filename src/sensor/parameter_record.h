// The sensor's 27-word parameter frame as it travels on the wire and in files.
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
inline constexpr std::size_t kParameterWords = proto::kParameterFrameSize / 2;
static_assert(sizeof(ParameterFrameRecord) == proto::kParameterFrameSize);

// The file keys of the fields, in frame order.
extern const char* const kParameterNames[kParameterWords];

// Word i of a frame, in frame order.
std::uint16_t& ParameterWord(ParameterFrameRecord& frame, std::size_t i);
std::uint16_t ParameterWord(const ParameterFrameRecord& frame, std::size_t i);

// Between the wire's 54 little-endian bytes and a frame, whatever the host's byte order.
void PackParameterFrame(const ParameterFrameRecord& frame, std::uint8_t* bytes);
void UnpackParameterFrame(const std::uint8_t* bytes, ParameterFrameRecord& frame);

// Puts out-of-range fields back into their ranges, in the order the sensor
// expects them checked; pixelCount is the model's pixel count.
void CorrectParameterFrame(ParameterFrameRecord& frame, int pixelCount);

// Video threshold modes of the Video-Thd-Mode field.
enum VideoThresholdMode : std::uint16_t {
    kThdFix = 0,
    kThdAutoTrack = 1,
    kThdTcLeft = 2,
    kThdTcRight = 3,
    kThdTcLeftRight = 4,
};
