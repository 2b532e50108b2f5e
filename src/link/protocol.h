// Wire format of the DURAX-TB request/answer frames.
//
// Both directions use one 8-byte header followed by dataLength data bytes.
// All 16-bit fields are little-endian (low byte first).
//
//  offset  width  field       request                     answer
//  ------  -----  ----------  --------------------------  -------------------------------
//    0     u8     sync        0x55 ('U')                  must be 0x55
//    1     u8     command     SensorCommand               the request's command; 0 = error
//    2     u16    argument    command argument            command result / error code
//    4     u16    dataLength  data bytes that follow      data bytes that follow
//    6     u8     dataCrc     Crc8(data); 0xAA if none    Crc8(data)
//    7     u8     headerCrc   Crc8(bytes 0..6)            Crc8(bytes 0..6)
//    8     ...    data        command-specific            command-specific
//
// Because Crc8's table entry 0 is 0, the CRC over all 8 header bytes is 0
// exactly when byte 7 is the CRC of bytes 0..6.
#pragma once

#include <cstddef>
#include <cstdint>

namespace proto {

inline constexpr std::size_t kOffSync = 0;
inline constexpr std::size_t kOffCommand = 1;
inline constexpr std::size_t kOffArgument = 2;
inline constexpr std::size_t kOffDataLength = 4;
inline constexpr std::size_t kOffDataCrc = 6;
inline constexpr std::size_t kOffHeaderCrc = 7;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kOffData = kHeaderSize;

inline constexpr std::uint8_t kSync = 0x55;
inline constexpr std::uint8_t kCrcInit = 0xAA;
// dataCrc of a frame without data: the CRC of nothing is the start value.
inline constexpr std::uint8_t kEmptyDataCrc = kCrcInit;

inline constexpr std::size_t kBufferSize = 4096;
inline constexpr std::size_t kMaxData = kBufferSize - kHeaderSize;
inline constexpr std::size_t kStatusTextSize = 72;  // 71 characters and a terminator

// Error answers (command 0) carry one of these in their argument.
inline constexpr std::uint16_t kErrOrderNumber = 1;  // sensor refuses its order number
inline constexpr std::uint16_t kErrLine = 2;         // sensor saw a line error

// Every command the panel sends, and the unsolicited trigger frame.
enum SensorCommand : std::uint8_t {
    kCmdError = 0,              // answer only
    kCmdStoreParamRam = 1,      // data: parameter frame, 54
    kCmdReadParamRam = 2,       // answer: parameter frame, 54
    kCmdStoreParamEeprom = 3,   // data: parameter frame, 54
    kCmdReadParamEeprom = 4,    // answer: parameter frame, 54
    kCmdEcho = 5,               // answer argument: serial number
    kCmdTeach = 6,              // answer: u16 new teach value
    kCmdFirmwareInfo = 7,       // answer: firmware text, >= 72; argument: serial number
    kCmdMeasurement = 8,        // answer: measurement frame, 36
    kCmdVideoBlock = 9,         // argument 0 video, 1 threshold curve; answer 256 x u16
    kCmdHardwareInfo = 10,      // answer: hardware info, 32; command must come back as 10
    kCmdResetOutputs = 11,
    kCmdCalibrationMode = 12,   // argument 0 stop, 1 start, 2 save (+8 or +24 data)
    kCmdStoreThresholdRam = 13,     // argument: threshold
    kCmdStoreThresholdEeprom = 14,  // argument: threshold
    kCmdTriggerSample = 18,     // sensor to PC only, recorder trigger mode
    kCmdWriteXflash = 23,       // argument 0x1100; data <= 512
    kCmdReadXflash = 24,        // argument 0x1100; answer <= 512
    kCmdChangeBaudrate = 190,   // argument: baud index 0..4
    kCmdHardwareBlock = 194,    // argument: service code; answer 512
};

inline constexpr std::uint16_t kCalibrationPage = 0x1100;

// Data sizes of the answers.
inline constexpr std::size_t kParameterFrameSize = 54;
inline constexpr std::size_t kFirmwareTextSize = 72;
inline constexpr std::size_t kMeasurementFrameSize = 36;
inline constexpr std::size_t kVideoSamples = 256;
inline constexpr std::size_t kVideoBlockSize = kVideoSamples * 2;
inline constexpr std::size_t kHardwareInfoSize = 32;
inline constexpr std::size_t kCalibrationRecordSize = 24;
inline constexpr std::size_t kXflashPageMax = 512;
inline constexpr std::size_t kHardwareBlockSize = 512;
inline constexpr std::size_t kTriggerSampleSize = 12;

// Measurement frame, the answer data of command 8 (the sensor's unasked
// trigger samples carry only offsets 0..11):
//  offset  width  field
//     0    u16    left edge (pixel)
//     2    u16    right edge
//     4    u16    measurement value (pixels)
//     6    u16    edge count
//     8    u32    measurement value in um
//    12    u16    teach value the sensor works with
//    14    u16    left reference intensity
//    16    u16    right reference intensity
//    18    u16    maximum since the last reset
//    20    u16    minimum since the last reset
//    22    u16    output state (bits 0, 1)
//    24    u16    spare
//    26    u16    dark-pixel count
//    28    u32    cycle time (us)
//    32    u16    dirt/part bits (bits 0, 1)
//    34    u16    current video threshold
inline constexpr std::size_t kOffMLeftEdge = 0;
inline constexpr std::size_t kOffMRightEdge = 2;
inline constexpr std::size_t kOffMValue = 4;
inline constexpr std::size_t kOffMEdgeCount = 6;
inline constexpr std::size_t kOffMValueUm = 8;
inline constexpr std::size_t kOffMTeach = 12;
inline constexpr std::size_t kOffMRefLeft = 14;
inline constexpr std::size_t kOffMRefRight = 16;
inline constexpr std::size_t kOffMMaximum = 18;
inline constexpr std::size_t kOffMMinimum = 20;
inline constexpr std::size_t kOffMOutputs = 22;
inline constexpr std::size_t kOffMDarkPixels = 26;
inline constexpr std::size_t kOffMCycleTime = 28;
inline constexpr std::size_t kOffMDirtPart = 32;
inline constexpr std::size_t kOffMThreshold = 34;

inline std::uint16_t getU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline std::uint32_t getU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace proto

namespace proto {
// Key that command 194 carries and the firmware checks. The panel reads its
// value from the settings file; this is the default it falls back to, and the
// simulator's default.
inline constexpr std::uint16_t kDefaultServiceCode = 0x5AC3;
}  // namespace proto
