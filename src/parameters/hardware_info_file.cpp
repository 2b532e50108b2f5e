#include "hardware_info_file.h"

#include <cstdio>
#include <cstring>

#include "acquisition_state.h"
#include "app_texts.h"
#include "commands.h"
#include "firmware_text.h"
#include "gate.h"
#include "hardware_info_writer.h"
#include "help.h"
#include "ini.h"
#include "link.h"
#include "parameter_frame.h"
#include "popup.h"
#include "shared_data.h"
#include "status_line.h"
#include "ui.h"

int WriteHardwareInfoFile(const char* path, const char* blockText) {
    char version[128];
    std::snprintf(version, sizeof version, "%s %s", App.productName, App.buildText);
    return WriteHardwareInfoFileOf(path, version, FirmwareText.raw, blockText, ParameterFrame, CalibrationRecord);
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
