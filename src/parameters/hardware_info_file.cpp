#include "hardware_info_file.h"

#include <cstdio>
#include <cstring>

#include "acquisition_state.h"
#include "app_texts.h"
#include "commands.h"
#include "firmware_text.h"
#include "gate.h"
#include "help.h"
#include "ini.h"
#include "link.h"
#include "parameter_frame.h"
#include "popup.h"
#include "status_line.h"
#include "ui.h"

namespace {

constexpr const char* kGeneralSection = "GENERAL INFO";
constexpr const char* kHardwareSection = "HARDWARE INFO";

}  // namespace

int WriteHardwareInfoFile(const char* path, const char* blockText) {
    char version[128];
    std::snprintf(version, sizeof version, "%s %s", App.productName, App.buildText);
    // The raw text as the sensor sent it, bounded whatever the buffer holds.
    char firmware[kRawFirmwareTextSize + 1];
    const std::size_t length = strnlen(FirmwareText.raw, kRawFirmwareTextSize);
    std::memcpy(firmware, FirmwareText.raw, length);
    firmware[length] = '\0';

    IniText ini = Ini_New(0);
    if (!ini) return kIniErrNoMemory;
    int rc = Ini_PutString(ini, kGeneralSection, "FILE TYPE:    ", "Hardware Initial File");
    if (rc == 0) rc = Ini_PutString(ini, kGeneralSection, "RIDAD VERSION:", version);
    if (rc == 0) rc = Ini_PutString(ini, kGeneralSection, "FIRMWARE VERSION:", firmware);
    if (rc == 0) rc = Ini_PutString(ini, kHardwareSection, "DATA", blockText);
    if (rc == 0) rc = PutParameterSections(ini);
    if (rc == 0) rc = Ini_WriteToFile(ini, path);
    Ini_Dispose(ini);
    return rc;
}

void GenerateHardwareInfoFile() {
    std::uint8_t block[proto::kHardwareBlockSize];
    if (ReadHardwareBlock(ServiceCode, block) != 1) {
        SetStatusText("Transmission error [GENERATE HW-INFO-FILE]!");
        ShowStatusTextOnLine();
        return;
    }
    SetStatusText("Transmission [HW-INFO-FILE] successful!");
    char blockText[kHardwareBlockTextSize];
    FormatHardwareBlockText(block, blockText);

    char path[kPathSize] = "";
    const int chosen = ui::FileSelectPopup(App.filesDirectory, kDefaultHardwareInfoFileName, "*.ini",
                                           "Generate Hardware Info File", "OK", false, true, true, path, int(sizeof path));
    if (chosen == ui::kFileExisting || chosen == ui::kFileNewName) {
        const int rc = WriteHardwareInfoFile(path, blockText);
        if (rc < 0) {
            char text[256];
            std::snprintf(text, sizeof text, "HW-INFO-FILE not written! (%s)", Ini_ErrorText(rc));
            SetStatusText("HW-INFO-FILE not written!");
            ShowStatusLine(text);
            return;
        }
    }
    ShowStatusTextOnLine();
}

int CC_CBTNGenerateHWInfoFile(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            Acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            WhenLinkFree(GenerateHardwareInfoFile);
            break;
        default:
            break;
    }
    return 0;
}
