#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firmware_text.h"
#include "frame.h"

std::uint16_t ServiceCode = proto::kDefaultServiceCode;

namespace {

bool tcp() { return LinkSettings.CommType != kCommRs232; }

// The plain failure text of the fetches: it names the transport.
void setFetchFailure() { SetStatusText(tcp() ? "TCP-Server-error!" : "Timeout RS232-Line!"); }

// The failure text of the commands that report themselves:
// "<prefix>Timeout RS232-Line!" or "<prefix>Timeout TCP-Server-error!".
void setLinkFailure(const char* prefix) {
    char text[proto::kStatusTextSize];
    std::snprintf(text, sizeof text, "%s%s", prefix, tcp() ? "Timeout TCP-Server-error!" : "Timeout RS232-Line!");
    SetStatusText(text);
}

int exchange(Exchange& ex, std::uint8_t command, std::uint16_t argument, const std::uint8_t* data = nullptr,
             std::uint16_t length = 0) {
    BuildRequest(ex, command, argument, data, length);
    return Transceive(ex);
}

// The pattern of the commands that report on the StatusLine themselves:
// start text, " -> Ok!" or the failure text. 1 / -1.
int reportedCommand(Exchange& ex, std::uint8_t command, std::uint16_t argument, const char* startText,
                    const char* failurePrefix, const std::uint8_t* data = nullptr, std::uint16_t length = 0) {
    BuildRequest(ex, command, argument, data, length);
    SetStatusText(startText);
    const int rc = Transceive(ex);
    if (rc == 1) AppendStatusText(" -> Ok!");
    else setLinkFailure(failurePrefix);
    ShowStatusTextOnLine();
    return rc == 1 ? 1 : -1;
}

}  // namespace

int SendEcho(std::uint16_t* serialNumber) {
    Exchange ex;
    if (exchange(ex, proto::kCmdEcho, 0) != 1) return -1;
    if (serialNumber) *serialNumber = ex.answer.argument;
    return 1;
}

int ReadFirmwareText(char raw[kRawFirmwareTextSize + 1], std::uint16_t* serialNumber) {
    Exchange ex;
    if (exchange(ex, proto::kCmdFirmwareInfo, 0) != 1) return -1;
    TakeRawFirmwareText(ex.data(), ex.answer.dataLength, raw);
    if (serialNumber) *serialNumber = ex.answer.argument;
    return ex.answer.dataLength;
}

int ReadHardwareInfo(HardwareInfoRecord* info) {
    Exchange ex;
    if (exchange(ex, proto::kCmdHardwareInfo, 0) != 1) return -1;
    // Only an answer that says it is one to command 10 describes the model.
    if (ex.answer.command != proto::kCmdHardwareInfo) return 0;
    // A short answer would be read with the zeros of the cleared buffer (a
    // firmware version of 1.47, a video full scale of 0): it counts as a failed read.
    if (ex.answer.dataLength < proto::kHardwareInfoSize) return -1;
    if (info) UnpackHardwareInfo(ex.data(), *info);
    return 1;
}

int ReadParameterFrame(bool eeprom, ParameterFrameRecord* frame) {
    Exchange ex;
    const int rc = exchange(ex, eeprom ? proto::kCmdReadParamEeprom : proto::kCmdReadParamRam, 0);
    // A short answer would leave part of the frame undefined: it counts as a failed read.
    if (rc != 1 || ex.answer.dataLength < proto::kParameterFrameSize) return -1;
    if (frame) UnpackParameterFrame(ex.data(), *frame);
    return 1;
}

int WriteParameterFrame(bool eeprom, const ParameterFrameRecord& frame) {
    std::uint8_t data[proto::kParameterFrameSize];
    PackParameterFrame(frame, data);
    Exchange ex;
    return exchange(ex, eeprom ? proto::kCmdStoreParamEeprom : proto::kCmdStoreParamRam, 0, data,
                    std::uint16_t(sizeof data)) == 1
               ? 1
               : -1;
}

int TeachSetpoint(std::uint16_t* teach) {
    Exchange ex;
    const int rc =
        reportedCommand(ex, proto::kCmdTeach, 0, "TEACH new setpoint value ...", "Teach-Error:");
    if (rc == 1 && teach) *teach = proto::getU16(ex.data());
    return rc == 1 ? 0 : -1;
}

int GetMeasurementFrame(std::uint8_t frame[proto::kMeasurementFrameSize]) {
    Exchange ex;
    if (exchange(ex, proto::kCmdMeasurement, 0) != 1) {
        setFetchFailure();
        return -1;
    }
    // The answer buffer was cleared before the request: a short answer leaves the missing fields 0.
    std::memcpy(frame, ex.data(), proto::kMeasurementFrameSize);
    SetStatusText("Transmission successful - Line Ok!");
    return 1;
}

int GetVideoBlock(std::uint16_t argument, std::uint16_t samples[proto::kVideoSamples]) {
    Exchange ex;
    if (exchange(ex, proto::kCmdVideoBlock, argument) != 1) {
        setFetchFailure();
        return -1;
    }
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) samples[i] = proto::getU16(ex.data() + 2 * i);
    SetStatusText("Transmission successful  - Line Ok!");
    return 1;
}

int ResetOutputs() {
    Exchange ex;
    return reportedCommand(ex, proto::kCmdResetOutputs, 0, "RESET analog/digital output ...", "Reset-Error:") == 1
               ? 0
               : -1;
}

int SaveThresholdToRam(std::uint16_t threshold) {
    Exchange ex;
    return reportedCommand(ex, proto::kCmdStoreThresholdRam, threshold, "SAVE video-threshold to RAM ...",
                           "VTHD-Write-Error:") == 1
               ? 0
               : -1;
}

int SaveThresholdToEeprom(std::uint16_t threshold) {
    Exchange ex;
    return reportedCommand(ex, proto::kCmdStoreThresholdEeprom, threshold, "SAVE video-threshold to EEPROM ...",
                           "VTHD-Write-Error:") == 1
               ? 0
               : -1;
}

int WriteCalibrationPage(const std::uint8_t* data, std::uint16_t length) {
    length = std::min<std::uint16_t>(length, proto::kXflashPageMax);
    Exchange ex;
    return reportedCommand(ex, proto::kCmdWriteXflash, proto::kCalibrationPage, "WRITE calibration-data to XFLASH ...",
                           "CALIB-Write-Error:", data, length);
}

int ReadCalibrationPage(std::uint8_t* destination, std::uint16_t count) {
    count = std::min<std::uint16_t>(count, proto::kXflashPageMax);
    Exchange ex;
    BuildRequest(ex, proto::kCmdReadXflash, proto::kCalibrationPage, nullptr, 0);
    SetStatusText("READ XF-PAGE1 calibration data ...");
    const int rc = Transceive(ex);
    // An answer shorter than asked for would hand on stale bytes.
    if (rc == 1 && ex.answer.dataLength < count) {
        SetStatusText("XFlash-Read-Error: answer too short!");
        ShowStatusTextOnLine();
        return -1;
    }
    if (rc == 1) {
        if (destination) std::memcpy(destination, ex.data(), count);
        char text[proto::kStatusTextSize];
        std::snprintf(text, sizeof text, "Read XFLASH-ADDR: 0x%x ... Bytes OK: %i", unsigned(proto::kCalibrationPage),
                      int(count));
        SetStatusText(text);
    } else {
        setLinkFailure("XFlash-Read-Error:");
    }
    ShowStatusTextOnLine();
    return rc == 1 ? 1 : -1;
}

int SendCalibrationCommand(std::uint16_t mode, std::int32_t umSlopeX16384, std::int32_t umOffset) {
    static const char* const kTexts[] = {"STOP calibration ...", "START calibration ...", "SAVE calibration ..."};
    SetStatusText(mode <= kCalibrationSave ? kTexts[mode] : "calibration ...");
    // Save data: slope (i32) then offset (i32), little-endian.
    std::uint8_t data[8];
    proto::putU32(data, std::uint32_t(umSlopeX16384));
    proto::putU32(data + 4, std::uint32_t(umOffset));
    const bool save = mode == kCalibrationSave;
    Exchange ex;
    BuildRequest(ex, proto::kCmdCalibrationMode, mode, save ? data : nullptr, save ? sizeof data : 0);
    const int rc = Transceive(ex);
    if (rc == 1) AppendStatusText(" -> Ok!");
    else SetStatusText(tcp() ? "Timeout TCP-Server-error!" : "Timeout RS232-Line!");
    ShowStatusTextOnLine();
    return rc == 1 ? 1 : -1;
}

int ChangeSensorBaudrate(std::uint16_t baudIndex) {
    Exchange ex;
    return exchange(ex, proto::kCmdChangeBaudrate, baudIndex) == 1 ? 1 : -1;
}

int ReadHardwareBlock(std::uint16_t serviceCode, std::uint8_t block[proto::kHardwareBlockSize]) {
    Exchange ex;
    if (exchange(ex, proto::kCmdHardwareBlock, serviceCode) != 1 || ex.answer.dataLength < proto::kHardwareBlockSize)
        return -1;
    std::memcpy(block, ex.data(), proto::kHardwareBlockSize);
    return 1;
}
