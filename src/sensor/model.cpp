/*
 * Decodes the sensor's 32-byte hardware answer into typed fields beside a raw copy, and puts a
 * session's hardware and profile back to their default member values.
 */
#include "model.h"

#include <cstring>

#include "session.h"

void UnpackHardwareInfo(const std::uint8_t* d, HardwareInfoRecord& info) {
    std::memcpy(info.raw, d, proto::kHardwareInfoSize);
    info.typeCode = proto::getU32(d + 0);
    info.orderNumber = proto::getU32(d + 4);
    // The 16 bits are reread as signed: 0xFFFF becomes -1.
    info.serialNumber = std::int16_t(proto::getU16(d + 8));
    info.firmwareVersion = std::int16_t(proto::getU16(d + 10));
    info.pixelCount = std::int16_t(proto::getU16(d + 14));
    info.firstValidPixel = proto::getU16(d + 16);
    info.lastValidPixel = proto::getU16(d + 18);
    info.videoCode = std::int16_t(proto::getU16(d + 20));
}

void SetModelStartValues(SensorSession& session) {
    session.hardware = HardwareInfoRecord{};
    session.profile = ModelProfileRecord{};
}
