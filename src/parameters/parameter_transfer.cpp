#include "parameter_transfer.h"

#include <cstdio>
#include <cstring>

#include "app.h"
#include "calibration_record.h"
#include "commands.h"
#include "form.h"
#include "frame.h"
#include "hardware_info_file.h"
#include "help.h"
#include "ini.h"
#include "parameter_controls.h"
#include "parameter_view.h"
#include "popup.h"
#include "ui.h"

namespace {

constexpr const char* kFileFilter = "*.ini";
constexpr const char* kFileTitle = "DURAX-TB-Series Parameter-File";

char g_parameterFilePath[kPathSize] = "";

// The link is free: idle, and no loop still finishing a turn.
bool idle() { return LinkIdle(); }

// The kit's reason goes along so that a failed save is told apart from a cancelled one.
void showSaveFailure(int iniError) {
    char text[256];
    std::snprintf(text, sizeof text, "Parameter saving to file failed! (%s)", Ini_ErrorText(iniError));
    SetStatusText("Parameter saving to file failed!");
    ShowStatusLine(text);
}

// 1 when written; a failure is on the StatusLine.
int writeParameterFileReporting(const char* path) {
    const int rc = WriteParameterFile(path);
    if (rc < 0) showSaveFailure(rc);
    return rc < 0 ? 0 : 1;
}

void saveToFile() {
    BuildParameterFrame();
    const int chosen = ui::FileSelectPopup(App.programDirectory, kDefaultParameterFileName, kFileFilter, kFileTitle, "OK",
                                           true, true, true, g_parameterFilePath, int(sizeof g_parameterFilePath));
    if (chosen == ui::kFileExisting) {
        if (ui::ConfirmPopup("ATTENTION!", "Parameter-File already exists - overwrite ?") == 1) {
            if (writeParameterFileReporting(g_parameterFilePath)) ShowStatusLine("Parameter saved to file!");
        } else {
            ShowStatusLine("Parameter not saved to file!");
        }
    } else if (chosen == ui::kFileNewName) {
        writeParameterFileReporting(g_parameterFilePath);
    } else {
        ShowStatusLine("Parameter saving to file failed!");
    }
}

// 1 when a file was chosen and read (or tried); 0 when the dialog was cancelled.
int loadFromFile() {
    const int chosen = ui::FileSelectPopup(App.programDirectory, kDefaultParameterFileName, kFileFilter, kFileTitle, "Load",
                                           true, true, true, g_parameterFilePath, int(sizeof g_parameterFilePath));
    if (chosen != ui::kFileExisting && chosen != ui::kFileNewName) {
        ShowStatusLine("Parameter not read from file!");
        return 0;
    }
    ReadParameterFile(ParameterFrame, CalibrationRecord, g_parameterFilePath);
    ShowStatusLine("Parameter read from file!");
    return 1;
}

int targetRadio(int panel, int control, int event, ParameterTarget own) {
    if (event != ui::kEventValueChanged) return 0;
    int on = 0;
    ui::GetCtrlVal(panel, control, &on);
    // Switching a target off falls back to RAM, so one button is always on.
    SetParameterTarget(on ? own : ParameterTarget::RAM);
    return 0;
}

}  // namespace

void GetParameterFrame(ParameterTarget target) {
    if (target == ParameterTarget::FILE) {
        SetStatusText("Parameter-frame received from file!");
    } else {
        const std::uint8_t command =
            target == ParameterTarget::EEPROM ? proto::kCmdReadParamEeprom : proto::kCmdReadParamRam;
        BuildRequest(command, 0, nullptr, 0);
        // A short answer would leave part of the frame undefined: it counts as a failed read.
        if (Transceive() != 1 || FrameHeader.dataLength < proto::kParameterFrameSize) {
            SetStatusText("Timeout-RS-232...");
            ShowStatusTextOnLine();
            return;
        }
        UnpackParameterFrame(RxBuffer + proto::kOffData, ParameterFrame);
        SetStatusText("Parameter-frame received! - Line Ok!");
        if (idle() && Acquisition.teachRequest == 0) {
            ShowVideoGraph();
            if (GetVideoBlock(1) == 1) {
                std::memcpy(AutoTrackThresholdLine, ReceivedThresholdLine, sizeof AutoTrackThresholdLine);
            }
        }
    }
    ApplyParameterFrame();
    ShowStatusTextOnLine();
}

void SendParameterFrame(ParameterTarget target) {
    std::uint8_t data[proto::kParameterFrameSize];
    PackParameterFrame(ParameterFrame, data);
    const std::uint8_t command =
        target == ParameterTarget::EEPROM ? proto::kCmdStoreParamEeprom : proto::kCmdStoreParamRam;
    BuildRequest(command, 0, data, std::uint16_t(sizeof data));
    SetStatusText(Transceive() == 1 ? "Transmission successful - Line Ok!" : "Transmission error [SEND]!");
    ShowStatusTextOnLine();
}

void SetParameterTarget(ParameterTarget target) {
    Acquisition.parameterTarget = target;
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_RBTRam, target == ParameterTarget::RAM ? 1 : 0);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_RBTEeprom, target == ParameterTarget::EEPROM ? 1 : 0);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_RBTFile, target == ParameterTarget::FILE ? 1 : 0);
}

int CC_BTNSend(int panel, int control, int event, void*, int, int) {
    switch (event) {
        case ui::kEventRightClick:
            ShowHelp(panel, control, "SEND-BUTTON:\nSend parameter-frame to EEPROM- or\nRAM-memory of the sensor!");
            break;
        case ui::kEventLeftClick:
            ShowStatusLine("Transmit parameter-frame ...");
            break;
        case ui::kEventCommit:
            if (Acquisition.parameterTarget == ParameterTarget::FILE) {
                saveToFile();
                break;
            }
            BuildParameterFrame();
            if (idle()) {
                SendParameterFrame(Acquisition.parameterTarget);
                Acquisition.sendRequest = 0;
            } else {
                // The running cycle sends it between two of its turns.
                Acquisition.sendRequest = 1;
            }
            break;
        default:
            break;
    }
    return 0;
}

int CC_BTNGet(int panel, int control, int event, void*, int, int) {
    switch (event) {
        case ui::kEventRightClick:
            ShowHelp(panel, control, "GET-BUTTON:\nGet parameter-frame of sensor\nfrom EEPROM- or RAM-memory ...");
            break;
        case ui::kEventLeftClick:
            ShowStatusLine("Waiting for parameter-frame ...");
            break;
        case ui::kEventCommit:
            if (Acquisition.parameterTarget == ParameterTarget::FILE && !loadFromFile()) break;
            if (idle()) {
                GetParameterFrame(Acquisition.parameterTarget);
                Acquisition.getRequest = 0;
            } else {
                Acquisition.getRequest = 1;
            }
            break;
        default:
            break;
    }
    return 0;
}

int CC_RBTRam(int panel, int control, int event, void*, int, int) {
    return targetRadio(panel, control, event, ParameterTarget::RAM);
}

int CC_RBTEeprom(int panel, int control, int event, void*, int, int) {
    return targetRadio(panel, control, event, ParameterTarget::EEPROM);
}

int CC_RBTFile(int panel, int control, int event, void*, int, int) {
    return targetRadio(panel, control, event, ParameterTarget::FILE);
}

void InstallParameterCallbacks() {
    const struct {
        int control;
        ui::CtrlCallback callback;
    } mainPanel[] = {
        {form::MAINPANEL_BTNSend, CC_BTNSend},   {form::MAINPANEL_BTNGet, CC_BTNGet},
        {form::MAINPANEL_RBTRam, CC_RBTRam},     {form::MAINPANEL_RBTEeprom, CC_RBTEeprom},
        {form::MAINPANEL_RBTFile, CC_RBTFile},
    };
    for (const auto& b : mainPanel) ui::InstallCtrlCallback(Panels.main, b.control, b.callback, nullptr);
    ui::InstallCtrlCallback(Panels.connect, form::CONNECTPAGE_CBTNGenerateHWInfoFile, CC_CBTNGenerateHWInfoFile, nullptr);
    InstallParameterControlCallbacks();
}
