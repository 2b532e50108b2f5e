// The firmware text: the fuzzer's bytes are the data of the sensor's answer to
// command 7. They go through the tokenizer and the family check on their own,
// and through the shell's reading of the firmware text over the link into the
// window, as identification does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "connection.h"
#include "firmware_text.h"
#include "form.h"
#include "fuzz_check.h"
#include "fuzz_link.h"
#include "fuzz_panel.h"
#include "model.h"
#include "protocol.h"

namespace {

void checkFormatted(const char* raw) {
    char formatted[kFormattedFirmwareTextSize];
    std::memset(formatted, 'x', sizeof formatted);
    FormatFirmwareText(raw, formatted);
    FUZZ_CHECK(std::memchr(formatted, '\0', sizeof formatted) != nullptr);
    FamilyOf(formatted);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartPanel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As the sensor sends it: cut at the first zero byte or after 72 bytes.
    char raw[kRawFirmwareTextSize + 1];
    std::memset(raw, 'x', sizeof raw);
    TakeRawFirmwareText(data, size, raw);
    const std::size_t rawLength = std::strlen(raw);
    FUZZ_CHECK(rawLength <= kRawFirmwareTextSize && rawLength <= size);
    FUZZ_CHECK(std::memcmp(raw, data, rawLength) == 0);
    FUZZ_CHECK(rawLength == size || rawLength == kRawFirmwareTextSize || data[rawLength] == 0);
    checkFormatted(raw);
    // Longer texts than the sensor sends, for the tokenizer alone.
    const std::string whole(reinterpret_cast<const char*>(data), size);
    checkFormatted(whole.c_str());

    // The same bytes as the answer to command 7, read by the shell.
    PanelApp& root = fuzz::Root();
    SensorSession& session = root.session;
    fuzz::ResetFedLink(session.link);
    session.firmware = FirmwareTextRecord{};
    SetModelStartValues(session);
    ui::ResetTextBox(root.window.panels.connect, form::CONNECTPAGE_TEXTconnectionLog);
    const std::size_t length = std::min(size, proto::kMaxData);
    fuzz::g_link.answer = fuzz::AnswerFrame(proto::kCmdFirmwareInfo, 0x1234, data, length);

    FUZZ_CHECK(ReadFirmwareInfo(root) == int(length));
    FUZZ_CHECK(session.hardware.serialNumber == 0x1234);
    FUZZ_CHECK(std::strcmp(session.firmware.raw, raw) == 0);
    char formatted[kFormattedFirmwareTextSize];
    FormatFirmwareText(raw, formatted);
    FUZZ_CHECK(std::strcmp(session.firmware.formatted, formatted) == 0);
    FamilyOf(session.firmware.formatted);
    fuzz::SettleWindow();
    return 0;
}
