/*
 * Moves calibration values between a struct and 24 bytes at fixed offsets, which packing and
 * unpacking must share, and turns a real slope into its scaled integer form.
 */
#include "calibration_record.h"

#include <cmath>
#include <limits>

using proto::getU16;
using proto::getU32;
using proto::putU16;
using proto::putU32;

void UnpackCalibrationRecord(const std::uint8_t* b, CalibrationRecordValues& r) {
    r.hwType = getU32(b + 0);
    r.serNo = getU16(b + 4);
    r.xfDivisor = getU16(b + 6);
    r.xfSize = getU16(b + 8);
    r.reserved = getU16(b + 10);
    // The cast restores the sign: 0xFFFFFFFF becomes -1.
    r.umSlopeX16384 = std::int32_t(getU32(b + 12));
    r.umOffset = std::int32_t(getU32(b + 16));
    r.umRange = std::int32_t(getU32(b + 20));
}

void PackCalibrationRecord(const CalibrationRecordValues& r, std::uint8_t* b) {
    putU32(b + 0, r.hwType);
    putU16(b + 4, r.serNo);
    putU16(b + 6, r.xfDivisor);
    putU16(b + 8, r.xfSize);
    putU16(b + 10, r.reserved);
    putU32(b + 12, std::uint32_t(r.umSlopeX16384));
    putU32(b + 16, std::uint32_t(r.umOffset));
    putU32(b + 20, std::uint32_t(r.umRange));
}

std::int32_t StoredSlope(double slope) {
    // Cut towards zero, not rounded: 1.5 gives 24576, and -0.00001 gives 0.
    const double v = std::trunc(slope * 16384.0);
    // Limits come before the cast, because converting a double beyond the int32 range is
    // undefined.
    if (v >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (v <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);
}
