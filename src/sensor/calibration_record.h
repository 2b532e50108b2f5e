// The sensor's calibration record on XFLASH page 0x1100.
#pragma once

#include <cstdint>

#include "protocol.h"

//  offset  size  field            type
//     0     4    HW-TYPE          u32  order number of the model
//     4     2    SER-NO           u16
//     6     2    XF-DIVISOR       u16  1 by default
//     8     2    XF-SIZE          u16  2048 by default
//    10     2    reserved              kept as last read
//    12     4    UMSLOPE_x16384   i32  slope in um/pixel x 16384, truncated toward zero
//    16     4    UM-OFFSET        i32  um
//    20     4    UM-RANGE         i32  um
struct CalibrationRecordValues {
    std::uint32_t hwType = 0;
    std::uint16_t serNo = 0;
    std::uint16_t xfDivisor = 1;
    std::uint16_t xfSize = 2048;
    std::uint16_t reserved = 0;
    std::int32_t umSlopeX16384 = 16384;  // 1.000 um/pixel
    std::int32_t umOffset = 0;
    std::int32_t umRange = 0;
};

// Between the sensor's 24 little-endian bytes and the record.
void UnpackCalibrationRecord(const std::uint8_t* bytes, CalibrationRecordValues& record);
void PackCalibrationRecord(const CalibrationRecordValues& record, std::uint8_t* bytes);

// Millimetres of a width in pixels: slope x pixels / 16384000, without the offset.
inline double PixelsToMm(const CalibrationRecordValues& record, double pixels) {
    return record.umSlopeX16384 * pixels / 16384000.0;
}

// The stored form of a slope in micrometres per pixel: times 16384,
// truncated toward zero, held within 32 bits.
std::int32_t StoredSlope(double micrometresPerPixel);

// Modes of command 12, the sensor's two-point calibration.
enum CalibrationCommandMode : std::uint16_t {
    kCalibrationStop = 0,
    kCalibrationStart = 1,
    kCalibrationSave = 2,  // carries a slope and an offset
};
