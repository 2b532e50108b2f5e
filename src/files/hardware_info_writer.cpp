/*
 * Formats a hardware block as hex text and writes it, with the firmware text, a parameter frame
 * and a calibration record, as one INI file. The whole content is collected in memory first, and
 * the file is written only when every entry was accepted. The two last sections come from
 * PutParameterSectionsOf, which parameter files use too.
 */
#include "hardware_info_writer.h"

#include <cstring>

#include "firmware_text.h"
#include "ini.h"
#include "parameter_file.h"
#include "whole_file.h"

namespace {

constexpr const char* kGeneralSection = "GENERAL INFO";
constexpr const char* kHardwareSection = "HARDWARE INFO";

}  // namespace

void FormatHardwareBlockText(const std::uint8_t* block, char text[kHardwareBlockTextSize]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t w = 0; w < proto::kHardwareBlockSize / 2; ++w) {
        const unsigned word = proto::getU16(block + 2 * w);
        // The highest four bits come first: 0x0a5f is shifted by 12, 8, 4 and 0 and gives "0a5f".
        for (int d = 0; d < 4; ++d) text[4 * w + std::size_t(d)] = kDigits[(word >> (12 - 4 * d)) & 0xFu];
    }
    text[kHardwareBlockTextSize - 1] = '\0';
}

int WriteHardwareInfoFileOf(const char* path, const char* versionText, const char* rawFirmwareText,
                            const char* blockText, const ParameterFrameRecord& frame,
                            const CalibrationRecordValues& record) {
    // The raw text as the sensor sent it, bounded whatever the buffer holds.
    char firmware[kRawFirmwareTextSize + 1];
    // strnlen stops at the limit, so the text needs no terminator within it; null counts as empty.
    const std::size_t length = rawFirmwareText ? strnlen(rawFirmwareText, kRawFirmwareTextSize) : 0;
    if (length) std::memcpy(firmware, rawFirmwareText, length);
    firmware[length] = '\0';

    if (ui::ReplaceRefusal(path)) return kFileErrNotRegular;
    IniText ini = Ini_New(0);
    if (!ini) return kIniErrNoMemory;
    int rc = Ini_PutString(ini, kGeneralSection, "FILE TYPE:    ", "Hardware Initial File");
    if (rc == 0) rc = Ini_PutString(ini, kGeneralSection, "RIDAD VERSION:", versionText ? versionText : "");
    if (rc == 0) rc = Ini_PutString(ini, kGeneralSection, "FIRMWARE VERSION:", firmware);
    if (rc == 0) rc = Ini_PutString(ini, kHardwareSection, "DATA", blockText ? blockText : "");
    if (rc == 0) rc = PutParameterSectionsOf(ini, frame, record);
    if (rc == 0) rc = Ini_WriteToFile(ini, path);
    // Reached after success and failure alike, so the INI object is released once on both ways.
    Ini_Dispose(ini);
    return rc;
}
