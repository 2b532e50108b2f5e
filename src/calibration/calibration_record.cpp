/*
 * Converts the calibration record between its 24-byte little-endian block and the struct. Both
 * directions go byte by byte, so the host's byte order and struct padding have no effect.
 * Unpacking and packing use the same offsets, so a field moved in one must be moved in the other.
 */
#include "calibration_record.h"

CalibrationRecordValues CalibrationRecord;

namespace {
std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
}  // namespace

void UnpackCalibrationRecord(const std::uint8_t* b, CalibrationRecordValues& r) {
    r.hwType = u32(b + 0);
    r.serNo = u16(b + 4);
    r.xfDivisor = u16(b + 6);
    r.xfSize = u16(b + 8);
    r.reserved = u16(b + 10);
    // Signed fields travel as their 32-bit pattern: the bytes FF FF FF FF give -1.
    r.umSlopeX16384 = std::int32_t(u32(b + 12));
    r.umOffset = std::int32_t(u32(b + 16));
    r.umRange = std::int32_t(u32(b + 20));
}

void PackCalibrationRecord(const CalibrationRecordValues& r, std::uint8_t* b) {
    put32(b + 0, r.hwType);
    put16(b + 4, r.serNo);
    put16(b + 6, r.xfDivisor);
    put16(b + 8, r.xfSize);
    put16(b + 10, r.reserved);
    put32(b + 12, std::uint32_t(r.umSlopeX16384));
    put32(b + 16, std::uint32_t(r.umOffset));
    put32(b + 20, std::uint32_t(r.umRange));
}
