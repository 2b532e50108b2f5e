#include "parameter_transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app_texts.h"
#include "commands.h"
#include "form.h"
#include "gate.h"
#include "hardware_info_file.h"
#include "help.h"
#include "ini.h"
#include "link.h"
#include "look.h"
#include "page_shows.h"
#include "panels.h"
#include "parameter_controls.h"
#include "parameter_frame.h"
#include "parameter_view.h"
#include "popup.h"
#include "shared_data.h"
#include "status_line.h"
#include "ui.h"

namespace {

constexpr const char* kFileFilter = "*.ini";
constexpr const char* kFileTitle = "DURAX-TB-Series Parameter-File";

char g_parameterFilePath[kPathSize] = "";

bool idle() { return Acquisition.state == kAcqIdle; }

// What became of a file operation. It may run between two frames of RUN or
// VIDEO, whose next frame would cover it at once: it stays for a while.
void showFileOutcome(const std::string& text) { ShowStatusLineHeld(text.c_str(), kStatusHoldSeconds); }

// A failed file operation: the short text in StatusText, the reason on the StatusLine.
void showFileFailure(const char* text, const std::string& reason) {
    SetStatusText(text);
    showFileOutcome(std::string(text) + " (" + reason + ")");
}

// Writes the file and says so on the StatusLine: saved, or failed and why.
void writeParameterFileReporting(const char* path) {
    errno = 0;
    const int rc = WriteParameterFile(path);
    const int systemError = errno;
    if (rc < 0) {
        showFileFailure("Parameter saving to file failed!", IniFailureReason(rc, systemError));
        return;
    }
    SetStatusText("Parameter saved to file!");
    showFileOutcome(StatusText);
}

void saveToFile() {
    BuildParameterFrame();
    const int chosen = ui::FileSelectPopup(App.filesDirectory, kDefaultParameterFileName, kFileFilter, kFileTitle, "OK",
                                           true, true, true, g_parameterFilePath, int(sizeof g_parameterFilePath));
    if (chosen == ui::kFileExisting) {
        if (ui::ConfirmPopup("ATTENTION!", "Parameter-File already exists - overwrite ?") == 1)
            writeParameterFileReporting(g_parameterFilePath);
        else
            showFileOutcome("Parameter not saved to file!");
    } else if (chosen == ui::kFileNewName) {
        writeParameterFileReporting(g_parameterFilePath);
    } else if (chosen == ui::kFileCancelled) {
        // The user changed their mind: nothing failed.
        showFileOutcome("Parameter not saved to file!");
    } else {
        showFileFailure("Parameter saving to file failed!", ui::LastErrorText());
    }
}

// 1 when a file was chosen and read; 0 when the dialog was cancelled or the
// file could not be read (the StatusLine says which, and why).
int loadFromFile() {
    const int chosen = ui::FileSelectPopup(App.filesDirectory, kDefaultParameterFileName, kFileFilter, kFileTitle, "Load",
                                           true, true, true, g_parameterFilePath, int(sizeof g_parameterFilePath));
    if (chosen == ui::kFileCancelled) {
        showFileOutcome("Parameter not read from file!");
        return 0;
    }
    if (chosen != ui::kFileExisting && chosen != ui::kFileNewName) {
        showFileFailure("Parameter file not read!", ui::LastErrorText());
        return 0;
    }
    errno = 0;
    const int rc = ReadParameterFile(ParameterFrame, CalibrationRecord, g_parameterFilePath);
    const int systemError = errno;
    if (rc < 0) {
        // Nothing was taken from it: the window keeps what it shows.
        showFileFailure("Parameter file not read!", IniFailureReason(rc, systemError));
        return 0;
    }
    showFileOutcome("Parameter read from file!");
    return 1;
}

int targetRadio(int panel, int control, int event, ParameterTarget own) {
    if (event != ui::kEventValueChanged) return 0;
    int on = 0;
    ui::GetCtrlVal(panel, control, &on);
    // Switching a target off falls back to RAM, so one button is always on.
    SetParameterTarget(on ? own : ParameterTarget::Ram);
    return 0;
}

// Work that talks to the sensor or opens a dialog: run through the gate.
void sendNow() {
    DropTurnRequest(TurnRequest::Send);
    SendParameterFrame(Acquisition.parameterTarget);
}

void getNow() {
    DropTurnRequest(TurnRequest::Get);
    GetParameterFrame(Acquisition.parameterTarget);
}

// What a running loop does for SEND and GET between its turns: the target
// is the one set when the turn ends.
void sendAtEndOfTurn() { SendParameterFrame(Acquisition.parameterTarget); }
void getAtEndOfTurn() { GetParameterFrame(Acquisition.parameterTarget); }

// GET with the FILE target: the file is read at once; applying it waits for
// the loop when one runs.
void getFromFile() {
    if (!loadFromFile()) return;
    if (idle()) getNow();
    else AtEndOfTurn(TurnRequest::Get, getAtEndOfTurn);
}

}  // namespace

void GetParameterFrame(ParameterTarget target) {
    if (target == ParameterTarget::File) {
        SetStatusText("Parameter-frame received from file!");
    } else {
        if (ReadParameterFrame(target == ParameterTarget::Eeprom, &ParameterFrame) != 1) {
            SetStatusText("Timeout-RS-232...");
            ShowStatusTextOnLine();
            return;
        }
        SetStatusText("Parameter-frame received! - Line Ok!");
        // A loop serving this request holds the link all the same: what
        // counts is whether it is still running.
        if (idle() && !TurnRequestWaiting(TurnRequest::Teach)) {
            Show(&PageShows::videoGraph);
            if (FetchThresholdCurve() == 1)
                std::memcpy(AutoTrackThresholdLine, ReceivedThresholdLine, sizeof AutoTrackThresholdLine);
        }
    }
    ApplyParameterFrame();
    if (target == ParameterTarget::File) showFileOutcome(StatusText);
    else ShowStatusTextOnLine();
}

void SendParameterFrame(ParameterTarget target) {
    const bool ok = WriteParameterFrame(target == ParameterTarget::Eeprom, ParameterFrame) == 1;
    SetStatusText(ok ? "Transmission successful - Line Ok!" : "Transmission error [SEND]!");
    ShowStatusTextOnLine();
}

int CC_BTNSend(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            ShowStatusLine("Transmit parameter-frame ...");
            break;
        case ui::kEventCommit:
            if (Acquisition.parameterTarget == ParameterTarget::File) {
                WhenLinkFree(saveToFile);
                break;
            }
            BuildParameterFrame();
            // A running loop sends it between two of its turns.
            if (idle()) WhenLinkFree(sendNow);
            else AtEndOfTurn(TurnRequest::Send, sendAtEndOfTurn);
            break;
        default:
            break;
    }
    return 0;
}

int CC_BTNGet(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            ShowStatusLine("Waiting for parameter-frame ...");
            break;
        case ui::kEventCommit:
            if (Acquisition.parameterTarget == ParameterTarget::File) WhenLinkFree(getFromFile);
            else if (idle()) WhenLinkFree(getNow);
            else AtEndOfTurn(TurnRequest::Get, getAtEndOfTurn);
            break;
        default:
            break;
    }
    return 0;
}

namespace {

// What other features have this feature show on its controls.
void showTargetButtons(ParameterTarget target) {
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_RBTRam, target == ParameterTarget::Ram ? 1 : 0);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_RBTEeprom, target == ParameterTarget::Eeprom ? 1 : 0);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_RBTFile, target == ParameterTarget::File ? 1 : 0);
}

void showEvaluationEnd(int pixel) { ui::SetCtrlVal(Panels.main, form::MAINPANEL_NEDITEdgeRight, pixel); }

void showBusy(Busy what, bool on) {
    switch (what) {
        case Busy::Cycle:
            // GET waits for the loop to end; a fixed threshold has nothing to save.
            look::SetDimmed(Panels.main, form::MAINPANEL_BTNGet, on);
            if (on) {
                look::SetDimmed(Panels.optics, form::OPTICSPAGE_CBTNSaveThreshold, true);
            } else {
                look::SetDimmed(Panels.eval, form::EVALPAGE_ButtonTeach, false);
                int mode = ParameterFrame.VideoThdMode;
                ui::GetCtrlVal(Panels.optics, form::OPTICSPAGE_DROPvthdmode, &mode);
                look::SetDimmed(Panels.optics, form::OPTICSPAGE_CBTNSaveThreshold, mode == kThdFix);
            }
            break;
        case Busy::Recording:
            look::SetDimmed(Panels.eval, form::EVALPAGE_ButtonTeach, on);
            break;
        case Busy::CalibrationEdit:
            look::SetDimmed(Panels.main, {form::MAINPANEL_BTNSend, form::MAINPANEL_BTNGet}, on);
            break;
    }
}

}  // namespace

int CC_RBTRam(int panel, int control, int event, void*, int, int) {
    return targetRadio(panel, control, event, ParameterTarget::Ram);
}

int CC_RBTEeprom(int panel, int control, int event, void*, int, int) {
    return targetRadio(panel, control, event, ParameterTarget::Eeprom);
}

int CC_RBTFile(int panel, int control, int event, void*, int, int) {
    return targetRadio(panel, control, event, ParameterTarget::File);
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
    PageShows& shows = InstalledPageShows();
    shows.parameterTarget = showTargetButtons;
    shows.evaluationEnd = showEvaluationEnd;
    shows.parametersBusy = showBusy;
}
