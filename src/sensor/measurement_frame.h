// The measurement frame of command 8 (layout in protocol.h).
#pragma once

#include <cstdint>

#include "protocol.h"

struct MeasurementValues {
    std::uint16_t leftEdge, rightEdge, value, edgeCount;
    std::uint32_t valueUm;
    std::uint16_t teach, refLeft, refRight, maximum, minimum, outputs, darkPixels;
    std::uint32_t cycleTime;
    std::uint16_t dirtPart, threshold;
};
MeasurementValues UnpackMeasurementFrame(const std::uint8_t* frame);
