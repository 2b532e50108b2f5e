#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "acquisition_state.h"
#include "frame.h"
#include "parameter_frame.h"

std::uint16_t ServiceCode = proto::kDefaultServiceCode;
std::uint8_t MeasurementFrame[proto::kMeasurementFrameSize];
std::uint16_t VideoSignal[proto::kVideoSamples];

namespace {

void (*g_teachShown)(std::uint16_t) = nullptr;

bool tcp() { return LinkSettings.CommType != kCommRs232; }

// The failure text names the transport: "<prefix>Timeout RS232-Line!" or
// "<prefix>Timeout TCP-Server-error!".
void setLinkFailure(const char* prefix) {
    char text[proto::kStatusTextSize];
    std::snprintf(text, sizeof text, "%s%s", prefix, tcp() ? "Timeout TCP-Server-error!" : "Timeout RS232-Line!");
    SetStatusText(text);
}

// The pattern of the commands that report on the StatusLine themselves.
int simpleCommand(std::uint8_t command, std::uint16_t argument, const char* startText,
                  const char* failurePrefix) {
    BuildRequest(command, argument, nullptr, 0);
    SetStatusText(startText);
    const int rc = Transceive();
    if (rc == 1) AppendStatusText(" -> Ok!");
    else setLinkFailure(failurePrefix);
    ShowStatusTextOnLine();
    return rc == 1 ? 0 : -1;
}

void readWords(std::uint16_t* destination) {
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i)
        destination[i] = proto::getU16(RxBuffer + proto::kOffData + 2 * i);
}

}  // namespace

MeasurementValues UnpackMeasurementFrame(const std::uint8_t* f) {
    using namespace proto;
    return {getU16(f + kOffMLeftEdge), getU16(f + kOffMRightEdge), getU16(f + kOffMValue), getU16(f + kOffMEdgeCount),
            getU32(f + kOffMValueUm),  getU16(f + kOffMTeach),     getU16(f + kOffMRefLeft), getU16(f + kOffMRefRight),
            getU16(f + kOffMMaximum),  getU16(f + kOffMMinimum),   getU16(f + kOffMOutputs), getU16(f + kOffMDarkPixels),
            getU32(f + kOffMCycleTime), getU16(f + kOffMDirtPart), getU16(f + kOffMThreshold)};
}

void SetTeachHook(void (*shown)(std::uint16_t)) { g_teachShown = shown; }

int TeachSetpoint() {
    BuildRequest(proto::kCmdTeach, 0, nullptr, 0);
    SetStatusText("TEACH new setpoint value ...");
    const int rc = Transceive();
    if (rc == 1) {
        AppendStatusText(" -> Ok!");
        const std::uint16_t t = proto::getU16(RxBuffer + proto::kOffData);
        ParameterFrame.TeachValue = t;
        if (g_teachShown) g_teachShown(t);
    } else {
        setLinkFailure("Teach-Error:");
    }
    ShowStatusTextOnLine();
    return rc == 1 ? 0 : -1;
}

int GetMeasurementFrame() {
    BuildRequest(proto::kCmdMeasurement, 0, nullptr, 0);
    if (Transceive() != 1) {
        SetStatusText(tcp() ? "TCP-Server-error!" : "Timeout RS232-Line!");
        Acquisition.state = kAcqIdle;
        return -1;
    }
    std::memcpy(MeasurementFrame, RxBuffer + proto::kOffData, sizeof MeasurementFrame);
    SetStatusText("Transmission successful - Line Ok!");
    return 1;
}

int GetVideoBlock(std::uint16_t argument) {
    BuildRequest(proto::kCmdVideoBlock, argument, nullptr, 0);
    if (Transceive() != 1) {
        SetStatusText(tcp() ? "TCP-Server-error!" : "Timeout RS232-Line!");
        Acquisition.state = kAcqIdle;
        return -1;
    }
    readWords(argument == 0 ? VideoSignal : ReceivedThresholdLine);
    SetStatusText("Transmission successful  - Line Ok!");
    return 1;
}

int ResetOutputs() {
    return simpleCommand(proto::kCmdResetOutputs, 0, "RESET analog/digital output ...", "Reset-Error:");
}

int SaveThresholdToRam(std::uint16_t threshold) {
    return simpleCommand(proto::kCmdStoreThresholdRam, threshold, "SAVE video-threshold to RAM ...", "VTHD-Write-Error:");
}

int SaveThresholdToEeprom(std::uint16_t threshold) {
    return simpleCommand(proto::kCmdStoreThresholdEeprom, threshold, "SAVE video-threshold to EEPROM ...",
                         "VTHD-Write-Error:");
}

int WriteCalibrationPage(const std::uint8_t* data, std::uint16_t length) {
    length = std::min<std::uint16_t>(length, proto::kXflashPageMax);
    BuildRequest(proto::kCmdWriteXflash, proto::kCalibrationPage, data, length);
    SetStatusText("WRITE calibration-data to XFLASH ...");
    const int rc = Transceive();
    if (rc == 1) AppendStatusText(" -> Ok!");
    else setLinkFailure("CALIB-Write-Error:");
    ShowStatusTextOnLine();
    return rc == 1 ? 1 : -1;
}

int ReadCalibrationPage(std::uint8_t* destination, std::uint16_t count) {
    count = std::min<std::uint16_t>(count, proto::kXflashPageMax);
    BuildRequest(proto::kCmdReadXflash, proto::kCalibrationPage, nullptr, 0);
    SetStatusText("READ XF-PAGE1 calibration data ...");
    int rc = Transceive();
    // An answer shorter than asked for would hand on stale bytes.
    if (rc == 1 && FrameHeader.dataLength < count) {
        SetStatusText("XFlash-Read-Error: answer too short!");
        ShowStatusTextOnLine();
        return -1;
    }
    if (rc == 1) {
        if (destination) std::memcpy(destination, RxBuffer + proto::kOffData, count);
        char text[proto::kStatusTextSize];
        std::snprintf(text, sizeof text, "Read XFLASH-ADDR: 0x%x ... Bytes OK: %i", unsigned(proto::kCalibrationPage), int(count));
        SetStatusText(text);
    } else {
        setLinkFailure("XFlash-Read-Error:");
    }
    ShowStatusTextOnLine();
    return rc == 1 ? 1 : -1;
}
