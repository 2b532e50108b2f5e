/*
 * Handles the parameter frame as 27 indexed words, so packing and unpacking are a single loop each
 * over proto's 16-bit helpers, and forces fields into their ranges. The struct's fields and
 * kParameterNames must keep the same order, since both are reached by the same index.
 */
#include "parameter_record.h"

const char* const kParameterNames[kParameterWords] = {
    "Power", "Power-Mode", "Polarity", "Eval-Mode", "Eval-Begin", "Eval-End",
    "Teach-Value", "Upper-Tolerance", "Lower-Tolerance", "Average", "Ext.IN0-Trigg-Mode",
    "Analog-Out-Mode", "CCD-Operation-Mode", "Hardware-Mode", "Video-Thd-Mode",
    "Video-Thd-Fix", "Video-Thd-Auto", "RS-232-Mode", "RS-232-Baudrate", "Filter-Type",
    "Analog-Zoom-Mode", "Int.Trigger-Mode", "Trigger-Pixel", "Digital-Out-Mode",
    "Ext.IN1-Trigg-Mode", "Para25", "Para26"};

// No bound check: i must be below kParameterWords.
std::uint16_t& ParameterWord(ParameterFrameRecord& frame, std::size_t i) {
    return reinterpret_cast<std::uint16_t*>(&frame)[i];
}
std::uint16_t ParameterWord(const ParameterFrameRecord& frame, std::size_t i) {
    return reinterpret_cast<const std::uint16_t*>(&frame)[i];
}

void PackParameterFrame(const ParameterFrameRecord& frame, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < kParameterWords; ++i) proto::putU16(bytes + 2 * i, ParameterWord(frame, i));
}

void UnpackParameterFrame(const std::uint8_t* bytes, ParameterFrameRecord& frame) {
    for (std::size_t i = 0; i < kParameterWords; ++i) ParameterWord(frame, i) = proto::getU16(bytes + 2 * i);
}

namespace {

// The replacement need not be the limit: Power 1200 becomes 500, not 1000, while Average 2000
// becomes 1024.
void capTo(std::uint16_t& field, unsigned limit, unsigned replacement) {
    if (field > limit) field = std::uint16_t(replacement);
}
void raiseTo(std::uint16_t& field, unsigned floor) {
    if (field < floor) field = std::uint16_t(floor);
}

}  // namespace

void CorrectParameterFrame(ParameterFrameRecord& f, int pixelCount) {
    // A zero or negative count becomes 0 and does not wrap to a huge unsigned limit.
    const unsigned n = pixelCount > 0 ? unsigned(pixelCount) : 0u;
    capTo(f.Power, 1000, 500);
    capTo(f.AnalogOutMode, 7, 0);
    capTo(f.Polarity, 1, 1);
    capTo(f.EvalMode, 4, 4);
    capTo(f.UpperTolerance, n, n);
    // Has to follow the cap: with n = 0 the cap gives 0 and this lifts it to 1.
    raiseTo(f.UpperTolerance, 1);
    raiseTo(f.LowerTolerance, 1);
    capTo(f.EvalBegin, n, 1);
    capTo(f.EvalEnd, n, n);
    // Zero passes the cap above, so it is replaced here.
    if (f.EvalEnd == 0) f.EvalEnd = 256;
    capTo(f.ExtIn0TriggMode, 5, 0);
    capTo(f.ExtIn1TriggMode, 5, 0);
    capTo(f.HardwareMode, 3, 3);
    capTo(f.Average, 1024, 1024);
    capTo(f.PowerMode, 1, 1);
    capTo(f.Rs232Mode, 4, 0);
    capTo(f.Rs232Baudrate, 4, 4);
    capTo(f.FilterType, 64, 2);
    capTo(f.VideoThdFix, 950, 950);
    raiseTo(f.VideoThdFix, 10);
    capTo(f.VideoThdAuto, 950, 950);
    raiseTo(f.VideoThdAuto, 10);
    capTo(f.VideoThdMode, 4, 0);
    capTo(f.IntTriggerMode, 3, 0);
    capTo(f.TriggerPixel, n, n);
    capTo(f.DigitalOutMode, 4, 0);
}
