#include "hardware_info_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

namespace {

void showNotWritten(const std::string& reason) {
    SetStatusText("HW-INFO-FILE not written!");
    ShowStatusLine(("HW-INFO-FILE not written! (" + reason + ")").c_str());
}

}  // namespace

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
    if (chosen == ui::kFileCancelled) {
        // The block came, but no file was asked for: the transfer's success would read as a written file.
        SetStatusText("HW-INFO-FILE not written!");
        ShowStatusTextOnLine();
        return;
    }
    if (chosen != ui::kFileExisting && chosen != ui::kFileNewName) {
        showNotWritten(ui::LastErrorText());
        return;
    }
    errno = 0;
    const int rc = WriteHardwareInfoFile(path, blockText);
    const int systemError = errno;
    if (rc < 0) {
        showNotWritten(IniFailureReason(rc, systemError));
        return;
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
