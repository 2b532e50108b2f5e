// The identified sensor model: its hardware block and what the window computes with.
#pragma once

#include <cstdint>

#include "protocol.h"

// The 32 bytes the sensor answers to command 10 (little-endian).
//  offset  width  field
//     0    u32    hardware type code
//     4    u32    order number
//     8    i16    serial number
//    10    i16    firmware version in hundredths (402 = 4.02)
//    14    i16    pixel count
//    16    u16    first valid pixel
//    18    u16    last valid pixel
//    20    i16    video full-scale code (256 or 1024)
struct HardwareInfoRecord {
    std::uint32_t typeCode = 508291;
    std::uint32_t orderNumber = 610020;
    std::int16_t serialNumber = 0;
    std::int16_t firmwareVersion = 0;
    std::int16_t pixelCount = 6144;
    std::uint16_t firstValidPixel = 1;
    std::uint16_t lastValidPixel = 6144;
    std::int16_t videoCode = 1024;
    std::uint8_t raw[proto::kHardwareInfoSize] = {};
};

struct ModelProfileRecord {
    double workingRangeMm = 50.0;
    double mmPerPixel = 50.0 / 6144;
    std::uint16_t mmDecimals = 0;
    std::uint16_t outputClass = 0;       // 1: two outputs, else three
    std::uint16_t videoFullScale = 1024;
    std::uint16_t validPixelLow = 1;
    std::uint16_t validPixelHigh = 6144;
    // Reference intensities of the measurement frame until a frame came in.
    std::uint16_t referenceLeft = 1024;
    std::uint16_t referenceRight = 1024;
};

// The 32 answer bytes into the record (raw copy included).
void UnpackHardwareInfo(const std::uint8_t* data, HardwareInfoRecord& info);

class SensorSession;

// The session's hardware and profile back to the values before a sensor was read.
void SetModelStartValues(SensorSession& session);
