/*
 * Turns each sensor command into one request and its answer, held in an Exchange local to the
 * call. Transceive's 1 is the single success value, which the functions translate into their own
 * result codes. Plain commands go through exchange; those that report on the StatusLine use
 * reportedCommand or follow the same order themselves: start text, transfer, outcome text, then
 * showStatusOnLine. Answer data is handed to the caller only after success.
 */
#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firmware_text.h"
#include "frame.h"
#include "session.h"

namespace {

// Every CommType other than kCommRs232 counts as TCP, so a further transport would get the TCP
// failure texts.
bool tcp(const Link& link) { return link.settings.CommType != kCommRs232; }

// The plain failure text of the fetches: it names the transport.
void setFetchFailure(Link& link) { link.setStatusText(tcp(link) ? "TCP-Server-error!" : "Timeout RS232-Line!"); }

// The failure text of the commands that report themselves:
// "<prefix>Timeout RS232-Line!" or "<prefix>Timeout TCP-Server-error!".
void setLinkFailure(Link& link, const char* prefix) {
    char text[proto::kStatusTextSize];
    // snprintf cuts at kStatusTextSize and still terminates, so a long prefix cannot overrun the
    // buffer. "Reset-Error:" over RS232 gives "Reset-Error:Timeout RS232-Line!".
    std::snprintf(text, sizeof text, "%s%s", prefix, tcp(link) ? "Timeout TCP-Server-error!" : "Timeout RS232-Line!");
    link.setStatusText(text);
}

int exchange(Link& link, Exchange& ex, std::uint8_t command, std::uint16_t argument, const std::uint8_t* data = nullptr,
             std::uint16_t length = 0) {
    BuildRequest(ex, command, argument, data, length);
    return Transceive(link, ex);
}

// The pattern of the commands that report on the StatusLine themselves:
// start text, " -> Ok!" or the failure text. 1 / -1.
int reportedCommand(Link& link, Exchange& ex, std::uint8_t command, std::uint16_t argument, const char* startText,
                    const char* failurePrefix, const std::uint8_t* data = nullptr, std::uint16_t length = 0) {
    BuildRequest(ex, command, argument, data, length);
    // The start text must be set before the transfer, because success appends to the status text:
    // "TEACH new setpoint value ..." gains " -> Ok!". Failure replaces the text, with the time-out
    // wording for any result other than 1.
    link.setStatusText(startText);
    const int rc = Transceive(link, ex);
    if (rc == 1) link.appendStatusText(" -> Ok!");
    else setLinkFailure(link, failurePrefix);
    link.showStatusOnLine();
    return rc == 1 ? 1 : -1;
}

}  // namespace

int SendEcho(Link& link, std::uint16_t* serialNumber) {
    Exchange ex;
    if (exchange(link, ex, proto::kCmdEcho, 0) != 1) return -1;
    if (serialNumber) *serialNumber = ex.answer.argument;
    return 1;
}

int ReadFirmwareText(Link& link, char raw[kRawFirmwareTextSize + 1], std::uint16_t* serialNumber) {
    Exchange ex;
    if (exchange(link, ex, proto::kCmdFirmwareInfo, 0) != 1) return -1;
    TakeRawFirmwareText(ex.data(), ex.answer.dataLength, raw);
    if (serialNumber) *serialNumber = ex.answer.argument;
    // This is the answer's data length, not strlen(raw): a 72-byte answer with a zero at byte 20
    // returns 72 while raw holds 20 characters. RunIdentification uses it to recognise a cut
    // answer.
    return ex.answer.dataLength;
}

// The command check comes before the length check, so a short answer to another command gives 0,
// not -1. RunIdentification goes on after 0 and stops at -1. In both cases info keeps its former
// contents.
int ReadHardwareInfo(Link& link, HardwareInfoRecord* info) {
    Exchange ex;
    if (exchange(link, ex, proto::kCmdHardwareInfo, 0) != 1) return -1;
    // Only an answer that says it is one to command 10 describes the model.
    if (ex.answer.command != proto::kCmdHardwareInfo) return 0;
    // A short answer would be read with the zeros of the cleared buffer (a
    // firmware version of 1.47, a video full scale of 0): it counts as a failed read.
    if (ex.answer.dataLength < proto::kHardwareInfoSize) return -1;
    if (info) UnpackHardwareInfo(ex.data(), *info);
    return 1;
}

int ReadParameterFrame(Link& link, bool eeprom, ParameterFrameRecord* frame) {
    Exchange ex;
    const int rc = exchange(link, ex, eeprom ? proto::kCmdReadParamEeprom : proto::kCmdReadParamRam, 0);
    // A short answer would leave part of the frame undefined: it counts as a failed read.
    if (rc != 1 || ex.answer.dataLength < proto::kParameterFrameSize) return -1;
    if (frame) UnpackParameterFrame(ex.data(), *frame);
    return 1;
}

int WriteParameterFrame(Link& link, bool eeprom, const ParameterFrameRecord& frame) {
    std::uint8_t data[proto::kParameterFrameSize];
    PackParameterFrame(frame, data);
    Exchange ex;
    return exchange(link, ex, eeprom ? proto::kCmdStoreParamEeprom : proto::kCmdStoreParamRam, 0, data,
                    std::uint16_t(sizeof data)) == 1
               ? 1
               : -1;
}

int TeachSetpoint(Link& link, std::uint16_t* teach) {
    Exchange ex;
    const int rc =
        reportedCommand(link, ex, proto::kCmdTeach, 0, "TEACH new setpoint value ...", "Teach-Error:");
    if (rc == 1 && teach) *teach = proto::getU16(ex.data());
    // reportedCommand's 1 becomes 0 here, so callers must test for a negative result, not for 1;
    // the reset and threshold commands do the same.
    return rc == 1 ? 0 : -1;
}

int GetMeasurementFrame(Link& link, std::uint8_t frame[proto::kMeasurementFrameSize]) {
    Exchange ex;
    if (exchange(link, ex, proto::kCmdMeasurement, 0) != 1) {
        setFetchFailure(link);
        return -1;
    }
    // The answer buffer was cleared before the request: a short answer leaves the missing fields 0.
    std::memcpy(frame, ex.data(), proto::kMeasurementFrameSize);
    link.setStatusText("Transmission successful - Line Ok!");
    return 1;
}

int GetVideoBlock(Link& link, std::uint16_t argument, std::uint16_t samples[proto::kVideoSamples]) {
    Exchange ex;
    if (exchange(link, ex, proto::kCmdVideoBlock, argument) != 1) {
        setFetchFailure(link);
        return -1;
    }
    // Sample i lies in bytes 2i and 2i + 1, so sample 255 comes from bytes 510 and 511.
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) samples[i] = proto::getU16(ex.data() + 2 * i);
    link.setStatusText("Transmission successful  - Line Ok!");
    return 1;
}

int ResetOutputs(Link& link) {
    Exchange ex;
    return reportedCommand(link, ex, proto::kCmdResetOutputs, 0, "RESET analog/digital output ...", "Reset-Error:") == 1
               ? 0
               : -1;
}

int SaveThresholdToRam(Link& link, std::uint16_t threshold) {
    Exchange ex;
    return reportedCommand(link, ex, proto::kCmdStoreThresholdRam, threshold, "SAVE video-threshold to RAM ...",
                           "VTHD-Write-Error:") == 1
               ? 0
               : -1;
}

int SaveThresholdToEeprom(Link& link, std::uint16_t threshold) {
    Exchange ex;
    return reportedCommand(link, ex, proto::kCmdStoreThresholdEeprom, threshold, "SAVE video-threshold to EEPROM ...",
                           "VTHD-Write-Error:") == 1
               ? 0
               : -1;
}

int WriteCalibrationPage(Link& link, const std::uint8_t* data, std::uint16_t length) {
    length = std::min<std::uint16_t>(length, proto::kXflashPageMax);
    Exchange ex;
    return reportedCommand(link, ex, proto::kCmdWriteXflash, proto::kCalibrationPage, "WRITE calibration-data to XFLASH ...",
                           "CALIB-Write-Error:", data, length);
}

int ReadCalibrationPage(Link& link, std::uint8_t* destination, std::uint16_t count) {
    // Clamping first makes the length check, the copy and the reported byte count use the same
    // figure: a request for 600 bytes is handled as one for 512.
    count = std::min<std::uint16_t>(count, proto::kXflashPageMax);
    Exchange ex;
    BuildRequest(ex, proto::kCmdReadXflash, proto::kCalibrationPage, nullptr, 0);
    link.setStatusText("READ XF-PAGE1 calibration data ...");
    const int rc = Transceive(link, ex);
    // An answer shorter than asked for would hand on stale bytes.
    if (rc == 1 && ex.answer.dataLength < count) {
        // The exchange itself succeeded here, so the text names the short answer instead of a
        // time-out; destination stays untouched.
        link.setStatusText("XFlash-Read-Error: answer too short!");
        link.showStatusOnLine();
        return -1;
    }
    if (rc == 1) {
        if (destination) std::memcpy(destination, ex.data(), count);
        char text[proto::kStatusTextSize];
        std::snprintf(text, sizeof text, "Read XFLASH-ADDR: 0x%x ... Bytes OK: %i", unsigned(proto::kCalibrationPage),
                      int(count));
        link.setStatusText(text);
    } else {
        setLinkFailure(link, "XFlash-Read-Error:");
    }
    link.showStatusOnLine();
    return rc == 1 ? 1 : -1;
}

int SendCalibrationCommand(Link& link, std::uint16_t mode, std::int32_t umSlopeX16384, std::int32_t umOffset) {
    static const char* const kTexts[] = {"STOP calibration ...", "START calibration ...", "SAVE calibration ..."};
    // The bound keeps the index within the three texts, which stand in the order of the mode
    // values 0, 1 and 2. Mode 3 would get the neutral text and still be sent.
    link.setStatusText(mode <= kCalibrationSave ? kTexts[mode] : "calibration ...");
    // Save data: slope (i32) then offset (i32), little-endian.
    std::uint8_t data[8];
    // A slope of 1.000 um/pixel is 16384, or 0x4000, and goes out as the bytes 00 40 00 00. The
    // unsigned conversion keeps the bits of negative values, so -1 becomes FF FF FF FF.
    proto::putU32(data, std::uint32_t(umSlopeX16384));
    proto::putU32(data + 4, std::uint32_t(umOffset));
    const bool save = mode == kCalibrationSave;
    Exchange ex;
    // Both values are packed in every mode, but only save hands them on; for stop and start the
    // slope and offset arguments have no effect.
    BuildRequest(ex, proto::kCmdCalibrationMode, mode, save ? data : nullptr, save ? sizeof data : 0);
    const int rc = Transceive(link, ex);
    if (rc == 1) link.appendStatusText(" -> Ok!");
    else link.setStatusText(tcp(link) ? "Timeout TCP-Server-error!" : "Timeout RS232-Line!");
    link.showStatusOnLine();
    return rc == 1 ? 1 : -1;
}

int ChangeSensorBaudrate(Link& link, std::uint16_t baudIndex) {
    Exchange ex;
    return exchange(link, ex, proto::kCmdChangeBaudrate, baudIndex) == 1 ? 1 : -1;
}

int ReadHardwareBlock(Link& link, std::uint16_t serviceCode, std::uint8_t block[proto::kHardwareBlockSize]) {
    Exchange ex;
    // The length is tested because memcpy takes the full block: an answer of 511 bytes gives -1
    // and leaves block untouched.
    if (exchange(link, ex, proto::kCmdHardwareBlock, serviceCode) != 1 || ex.answer.dataLength < proto::kHardwareBlockSize)
        return -1;
    std::memcpy(block, ex.data(), proto::kHardwareBlockSize);
    return 1;
}
