/*
 * Decodes the raw frame bytes into a MeasurementValues.
 */
#include "measurement_frame.h"

MeasurementValues UnpackMeasurementFrame(const std::uint8_t* f) {
    using namespace proto;
    // The values are assigned by position, so this list must keep the struct's declaration order;
    // f must hold the full frame, as GetMeasurementFrame delivers it.
    return {getU16(f + kOffMLeftEdge), getU16(f + kOffMRightEdge), getU16(f + kOffMValue), getU16(f + kOffMEdgeCount),
            getU32(f + kOffMValueUm),  getU16(f + kOffMTeach),     getU16(f + kOffMRefLeft), getU16(f + kOffMRefRight),
            getU16(f + kOffMMaximum),  getU16(f + kOffMMinimum),   getU16(f + kOffMOutputs), getU16(f + kOffMDarkPixels),
            getU32(f + kOffMCycleTime), getU16(f + kOffMDirtPart), getU16(f + kOffMThreshold)};
}
