#include "parameter_record.h"

const char* const kParameterNames[kParameterWords] = {
    "Power", "Power-Mode", "Polarity", "Eval-Mode", "Eval-Begin", "Eval-End",
    "Teach-Value", "Upper-Tolerance", "Lower-Tolerance", "Average", "Ext.IN0-Trigg-Mode",
    "Analog-Out-Mode", "CCD-Operation-Mode", "Hardware-Mode", "Video-Thd-Mode",
    "Video-Thd-Fix", "Video-Thd-Auto", "RS-232-Mode", "RS-232-Baudrate", "Filter-Type",
    "Analog-Zoom-Mode", "Int.Trigger-Mode", "Trigger-Pixel", "Digital-Out-Mode",
    "Ext.IN1-Trigg-Mode", "Para25", "Para26"};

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
