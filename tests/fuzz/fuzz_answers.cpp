// The answer reader: the fuzzer's bytes are what the sensor sends back to one
// request, read by the exchange and then by the sensor command that asked.
//
// Input: byte 0 picks the request; byte 1, bit 0: the rest are frame records
// that get correct CRCs (fuzz_link.h), else the rest go on the wire as they
// are; bit 1: the line reports an error with the answer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "commands.h"
#include "firmware_text.h"
#include "frame.h"
#include "fuzz_check.h"
#include "fuzz_link.h"
#include "measurement_frame.h"
#include "model.h"
#include "serial.h"
#include "session.h"

namespace {

// The harness's own session: its link's transport is the fed one.
SensorSession& session() {
    static SensorSession s;
    return s;
}

struct Request {
    std::uint8_t command;
    std::uint16_t argument;
    void (*ask)();  // the sensor command that sends it and reads its answer
};

void askEcho() {
    std::uint16_t serial = 0;
    SendEcho(session().link, &serial);
}

void askFirmwareText() {
    char raw[kRawFirmwareTextSize + 1];
    std::memset(raw, 'x', sizeof raw);
    std::uint16_t serial = 0;
    if (ReadFirmwareText(session().link, raw, &serial) < 0) return;
    FUZZ_CHECK(std::memchr(raw, '\0', sizeof raw) != nullptr);
    char formatted[kFormattedFirmwareTextSize];
    FormatFirmwareText(raw, formatted);
    FamilyOf(formatted);
}

void askHardwareInfo() {
    HardwareInfoRecord info;
    ReadHardwareInfo(session().link, &info);
}

void askParameterRam() {
    ParameterFrameRecord f{};
    ReadParameterFrame(session().link, false, &f);
}

void askParameterEeprom() {
    ParameterFrameRecord f{};
    ReadParameterFrame(session().link, true, &f);
}

void askTeach() {
    std::uint16_t teach = 0;
    TeachSetpoint(session().link, &teach);
}

void askMeasurement() {
    std::uint8_t frame[proto::kMeasurementFrameSize];
    if (GetMeasurementFrame(session().link, frame) == 1) UnpackMeasurementFrame(frame);
}

void askVideo() {
    std::uint16_t samples[proto::kVideoSamples];
    GetVideoBlock(session().link, 0, samples);
}

void askThresholdCurve() {
    std::uint16_t samples[proto::kVideoSamples];
    GetVideoBlock(session().link, 1, samples);
}

void askCalibrationPage() {
    std::uint8_t record[proto::kCalibrationRecordSize];
    if (ReadCalibrationPage(session().link, record, sizeof record) == 1) {
        CalibrationRecordValues values;
        UnpackCalibrationRecord(record, values);
    }
}

void askWholeCalibrationPage() {
    std::uint8_t page[proto::kXflashPageMax];
    ReadCalibrationPage(session().link, page, sizeof page);
}

void askHardwareBlock() {
    std::uint8_t block[proto::kHardwareBlockSize];
    ReadHardwareBlock(session().link, session().serviceCode, block);
}

void askResetOutputs() { ResetOutputs(session().link); }

void askStoreParameters() {
    ParameterFrameRecord f{};
    WriteParameterFrame(session().link, false, f);
}

void askCalibrationSave() { SendCalibrationCommand(session().link, kCalibrationSave, 16384, 0); }

void askBaudrate() { ChangeSensorBaudrate(session().link, 4); }

void askThresholdToEeprom() { SaveThresholdToEeprom(session().link, 40); }

const Request kRequests[] = {
    {proto::kCmdEcho, 0, askEcho},
    {proto::kCmdFirmwareInfo, 0, askFirmwareText},
    {proto::kCmdHardwareInfo, 0, askHardwareInfo},
    {proto::kCmdReadParamRam, 0, askParameterRam},
    {proto::kCmdReadParamEeprom, 0, askParameterEeprom},
    {proto::kCmdTeach, 0, askTeach},
    {proto::kCmdMeasurement, 0, askMeasurement},
    {proto::kCmdVideoBlock, 0, askVideo},
    {proto::kCmdVideoBlock, 1, askThresholdCurve},
    {proto::kCmdReadXflash, proto::kCalibrationPage, askCalibrationPage},
    {proto::kCmdReadXflash, proto::kCalibrationPage, askWholeCalibrationPage},
    {proto::kCmdHardwareBlock, proto::kDefaultServiceCode, askHardwareBlock},
    {proto::kCmdResetOutputs, 0, askResetOutputs},
    {proto::kCmdStoreParamRam, 0, askStoreParameters},
    {proto::kCmdCalibrationMode, kCalibrationSave, askCalibrationSave},
    {proto::kCmdChangeBaudrate, 4, askBaudrate},
    {proto::kCmdStoreThresholdEeprom, 40, askThresholdToEeprom},
};

// What the exchange must make of a stream of built frames: frames of other
// commands are skipped whole (command 18 with good data kept), the first
// frame of the request's command or an error frame decides.
struct Expected {
    int result = -1;
    const fuzz::BuiltFrame* answer = nullptr;  // the frame that decided, if one did
    std::size_t kept = 0;
};

Expected expectedOf(const fuzz::BuiltStream& s, std::uint8_t request, bool lineError) {
    Expected e;
    if (lineError) return e;
    for (const fuzz::BuiltFrame& f : s.frames) {
        if (f.badHeader || f.length > proto::kMaxData) return e;
        if (f.command != proto::kCmdError && f.command != request) {
            if (!f.complete()) return e;
            if (f.command == proto::kCmdTriggerSample && !f.badData) ++e.kept;
            continue;
        }
        e.answer = &f;
        if (f.command == proto::kCmdError || !f.complete() || f.badData) return e;
        e.result = 1;
        return e;
    }
    return e;  // the stream ended first: a time-out
}

void checkExchange(const Request& r, const fuzz::BuiltStream& s, bool lineError) {
    static Exchange ex;
    BuildRequest(ex, r.command, r.argument, nullptr, 0);
    const int rc = Transceive(session().link, ex);
    FUZZ_CHECK(fuzz::g_link.requests == 1);
    FUZZ_CHECK(fuzz::g_link.lastRequest.size() == proto::kHeaderSize);
    FUZZ_CHECK(Crc8(fuzz::g_link.lastRequest.data(), 0, proto::kHeaderSize) == 0);

    const Expected e = expectedOf(s, r.command, lineError);
    FUZZ_CHECK(rc == e.result);
    FUZZ_CHECK(UnaskedFramesWaiting(session().link) == e.kept);
    if (e.answer) {
        FUZZ_CHECK(ex.answer.command == e.answer->command);
        FUZZ_CHECK(ex.answer.argument == e.answer->argument);
        FUZZ_CHECK(ex.answer.dataLength == e.answer->length);
    }
    if (rc == 1) {
        const std::size_t n = e.answer->length;
        FUZZ_CHECK(std::memcmp(ex.data(), s.bytes.data() + e.answer->offset + proto::kHeaderSize, n) == 0);
        // Data the answer did not carry read as 0: short answers rely on it.
        for (std::size_t i = proto::kHeaderSize + n; i < sizeof ex.rx; ++i) FUZZ_CHECK(ex.rx[i] == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Request& r = kRequests[data[0] % std::size(kRequests)];
    const bool built = (data[1] & 1) != 0;
    const bool lineError = (data[1] & 2) != 0;
    const std::uint8_t* rest = data + 2;
    const std::size_t restSize = size - 2;

    fuzz::ResetFedLink(session().link);
    session().serviceCode = proto::kDefaultServiceCode;
    fuzz::BuiltStream stream;
    if (built) stream = fuzz::BuildFrames(rest, restSize, r.command);
    else stream.bytes.assign(rest, rest + restSize);
    fuzz::g_link.answer = stream.bytes;

    if (built) {
        fuzz::g_link.lineErrors = lineError ? kComErrParity : 0;
        checkExchange(r, stream, lineError);
        fuzz::ResetFedLink(session().link);
        fuzz::g_link.answer = stream.bytes;
    }
    fuzz::g_link.lineErrors = lineError ? kComErrParity : 0;
    r.ask();
    return 0;
}
