#include "hardware_info_file.h"

#include <cstdio>
#include <cstring>

#include "acquisition_state.h"
#include "app.h"
#include "commands.h"
#include "frame.h"
#include "help.h"
#include "ini.h"
#include "parameter_frame.h"
#include "popup.h"
#include "ui.h"

namespace {

constexpr const char* kGeneralSection = "GENERAL INFO";
constexpr const char* kHardwareSection = "HARDWARE INFO";

std::uint8_t g_hardwareBlock[proto::kHardwareBlockSize];

// 0, or the first negative result of the INI kit.
int writeFile(const char* path, const char* blockText) {
    char version[sizeof App.productName + sizeof App.buildText + 2];
    std::snprintf(version, sizeof version, "%s %s", App.productName, App.buildText);
    // The raw text as the sensor sent it, bounded whatever the buffer holds.
    char firmware[kFirmwareTextSize + 1];
    const std::size_t length = strnlen(App.rawFirmwareText, kFirmwareTextSize);
    std::memcpy(firmware, App.rawFirmwareText, length);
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

}  // namespace

void GenerateHardwareInfoFile() {
    BuildRequest(proto::kCmdHardwareBlock, ServiceCode, nullptr, 0);
    if (Transceive() != 1 || FrameHeader.dataLength < proto::kHardwareBlockSize) {
        SetStatusText("Transmission error [GENERATE HW-INFO-FILE]!");
        ShowStatusTextOnLine();
        return;
    }
    SetStatusText("Transmission [HW-INFO-FILE] successful!");
    std::memcpy(g_hardwareBlock, RxBuffer + proto::kOffData, sizeof g_hardwareBlock);
    char blockText[kHardwareBlockTextSize];
    FormatHardwareBlockText(g_hardwareBlock, blockText);

    char path[kPathSize] = "";
    const int chosen = ui::FileSelectPopup(App.programDirectory, kDefaultHardwareInfoFileName, "*.ini",
                                           "Generate Hardware Info File", "OK", false, true, true, path, int(sizeof path));
    if (chosen == ui::kFileExisting || chosen == ui::kFileNewName) {
        const int rc = writeFile(path, blockText);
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
    switch (event) {
        case ui::kEventRightClick:
            ShowHelp(panel, control,
                     "GENERATE HARDWARE INFO:\nGenerate a hardware-specific info-file of sensor settings: firwmware "
                     "version, parameter settings, calibration data.");
            break;
        case ui::kEventLeftClick:
            Acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            GenerateHardwareInfoFile();
            break;
        default:
            break;
    }
    return 0;
}
