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
#include "panel_context.h"
#include "panel_window.h"
#include "panels.h"
#include "parameter_controls.h"
#include "parameter_frame.h"
#include "parameter_view.h"
#include "parameters_feature.h"
#include "popup.h"
#include "session.h"
#include "shared_data.h"
#include "status_line.h"
#include "ui.h"
#include "parameter_shows_for_shell.h"

namespace {

constexpr const char* kFileFilter = "*.ini";
constexpr const char* kFileTitle = "DURAX-TB-Series Parameter-File";

ParametersFeature& featureOf(void* data) { return *static_cast<ParametersFeature*>(data); }

bool idle(const PanelContext& ctx) { return ctx.session.acquisition.state == kAcqIdle; }

// What became of a file operation. It may run between two frames of RUN or
// VIDEO, whose next frame would cover it at once: it stays for a while.
void showFileOutcome(PanelContext& ctx, const std::string& text) {
    ShowStatusLineHeld(ctx.window, text.c_str(), kStatusHoldSeconds);
}

// A failed file operation: the short text in the link's status text, the reason on the StatusLine.
void showFileFailure(PanelContext& ctx, const char* text, const std::string& reason) {
    ctx.session.link.setStatusText(text);
    showFileOutcome(ctx, std::string(text) + " (" + reason + ")");
}

// Writes the file and says so on the StatusLine: saved, or failed and why.
void writeParameterFileReporting(PanelContext& ctx, const char* path) {
    errno = 0;
    const int rc = WriteParameterFile(ctx.session, path);
    const int systemError = errno;
    if (rc < 0) {
        showFileFailure(ctx, "Parameter saving to file failed!", IniFailureReason(rc, systemError));
        return;
    }
    ctx.session.link.setStatusText("Parameter saved to file!");
    showFileOutcome(ctx, ctx.session.link.statusText);
}

void saveToFile(ParametersFeature& feature) {
    PanelContext& ctx = feature.ctx;
    char* const path = feature.parameterFilePath;
    BuildParameterFrame(ctx);
    const int chosen = ui::FileSelectPopup(ctx.window.texts.filesDirectory, kDefaultParameterFileName, kFileFilter,
                                           kFileTitle, "OK", true, true, true, path, int(sizeof feature.parameterFilePath));
    if (chosen == ui::kFileExisting) {
        if (ui::ConfirmPopup("ATTENTION!", "Parameter-File already exists - overwrite ?") == 1)
            writeParameterFileReporting(ctx, path);
        else
            showFileOutcome(ctx, "Parameter not saved to file!");
    } else if (chosen == ui::kFileNewName) {
        writeParameterFileReporting(ctx, path);
    } else if (chosen == ui::kFileCancelled) {
        // The user changed their mind: nothing failed.
        showFileOutcome(ctx, "Parameter not saved to file!");
    } else {
        showFileFailure(ctx, "Parameter saving to file failed!", ui::LastErrorText());
    }
}

// 1 when a file was chosen and read; 0 when the dialog was cancelled or the
// file could not be read (the StatusLine says which, and why).
int loadFromFile(ParametersFeature& feature) {
    PanelContext& ctx = feature.ctx;
    char* const path = feature.parameterFilePath;
    const int chosen = ui::FileSelectPopup(ctx.window.texts.filesDirectory, kDefaultParameterFileName, kFileFilter,
                                           kFileTitle, "Load", true, true, true, path,
                                           int(sizeof feature.parameterFilePath));
    if (chosen == ui::kFileCancelled) {
        showFileOutcome(ctx, "Parameter not read from file!");
        return 0;
    }
    if (chosen != ui::kFileExisting && chosen != ui::kFileNewName) {
        showFileFailure(ctx, "Parameter file not read!", ui::LastErrorText());
        return 0;
    }
    errno = 0;
    const int rc = ReadParameterFile(ctx.session.parameters, ctx.session.calibration, path);
    const int systemError = errno;
    if (rc < 0) {
        // Nothing was taken from it: the window keeps what it shows.
        showFileFailure(ctx, "Parameter file not read!", IniFailureReason(rc, systemError));
        return 0;
    }
    showFileOutcome(ctx, "Parameter read from file!");
    return 1;
}

int targetRadio(void* data, int panel, int control, int event, ParameterTarget own) {
    if (event != ui::kEventValueChanged) return 0;
    int on = 0;
    ui::GetCtrlVal(panel, control, &on);
    // Switching a target off falls back to RAM, so one button is always on.
    SetParameterTarget(featureOf(data).ctx, on ? own : ParameterTarget::Ram);
    return 0;
}

// Work that talks to the sensor or opens a dialog: run through the gate.
void sendNow(ParametersFeature& feature) {
    PanelContext& ctx = feature.ctx;
    DropTurnRequest(ctx.session.link, TurnRequest::Send);
    SendParameterFrame(ctx, ctx.session.acquisition.parameterTarget);
}

void getNow(ParametersFeature& feature) {
    PanelContext& ctx = feature.ctx;
    DropTurnRequest(ctx.session.link, TurnRequest::Get);
    GetParameterFrame(ctx, ctx.session.acquisition.parameterTarget);
}

// What a running loop does for SEND and GET between its turns: the target
// is the one set when the turn ends.
void sendAtEndOfTurn(PanelContext& ctx) {
    AtEndOfTurn(ctx.session.link, TurnRequest::Send,
                [&ctx] { SendParameterFrame(ctx, ctx.session.acquisition.parameterTarget); });
}

void getAtEndOfTurn(PanelContext& ctx) {
    AtEndOfTurn(ctx.session.link, TurnRequest::Get,
                [&ctx] { GetParameterFrame(ctx, ctx.session.acquisition.parameterTarget); });
}

// GET with the FILE target: the file is read at once; applying it waits for
// the loop when one runs.
void getFromFile(ParametersFeature& feature) {
    if (!loadFromFile(feature)) return;
    if (idle(feature.ctx)) getNow(feature);
    else getAtEndOfTurn(feature.ctx);
}

}  // namespace

void GetParameterFrame(PanelContext& ctx, ParameterTarget target) {
    SensorSession& s = ctx.session;
    Link& link = s.link;
    if (target == ParameterTarget::File) {
        link.setStatusText("Parameter-frame received from file!");
    } else {
        if (ReadParameterFrame(link, target == ParameterTarget::Eeprom, &s.parameters) != 1) {
            link.setStatusText("Timeout-RS-232...");
            link.showStatusOnLine();
            return;
        }
        link.setStatusText("Parameter-frame received! - Line Ok!");
        // A loop serving this request holds the link all the same: what
        // counts is whether it is still running.
        if (idle(ctx) && !TurnRequestWaiting(link, TurnRequest::Teach)) {
            Show(ctx.shows, &PageShows::videoGraph);
            if (FetchThresholdCurve(s) == 1)
                std::memcpy(s.autoTrackThreshold, s.receivedThreshold, sizeof s.autoTrackThreshold);
        }
    }
    ApplyParameterFrame(ctx);
    if (target == ParameterTarget::File) showFileOutcome(ctx, link.statusText);
    else link.showStatusOnLine();
}

void SendParameterFrame(PanelContext& ctx, ParameterTarget target) {
    Link& link = ctx.session.link;
    const bool ok = WriteParameterFrame(link, target == ParameterTarget::Eeprom, ctx.session.parameters) == 1;
    link.setStatusText(ok ? "Transmission successful - Line Ok!" : "Transmission error [SEND]!");
    link.showStatusOnLine();
}

int CC_BTNSend(int panel, int control, int event, void* data, int, int) {
    ParametersFeature& feature = featureOf(data);
    PanelContext& ctx = feature.ctx;
    if (HelpOnRightClick(ctx.window, panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            ShowStatusLine(ctx.window, "Transmit parameter-frame ...");
            break;
        case ui::kEventCommit:
            if (ctx.session.acquisition.parameterTarget == ParameterTarget::File) {
                WhenLinkFree(feature, saveToFile);
                break;
            }
            BuildParameterFrame(ctx);
            // A running loop sends it between two of its turns.
            if (idle(ctx)) WhenLinkFree(feature, sendNow);
            else sendAtEndOfTurn(ctx);
            break;
        default:
            break;
    }
    return 0;
}

int CC_BTNGet(int panel, int control, int event, void* data, int, int) {
    ParametersFeature& feature = featureOf(data);
    PanelContext& ctx = feature.ctx;
    if (HelpOnRightClick(ctx.window, panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            ShowStatusLine(ctx.window, "Waiting for parameter-frame ...");
            break;
        case ui::kEventCommit:
            if (ctx.session.acquisition.parameterTarget == ParameterTarget::File) WhenLinkFree(feature, getFromFile);
            else if (idle(ctx)) WhenLinkFree(feature, getNow);
            else getAtEndOfTurn(ctx);
            break;
        default:
            break;
    }
    return 0;
}

namespace {

// What other features have this feature show on its controls.
void showTargetButtons(const PanelHandles& panels, ParameterTarget target) {
    ui::SetCtrlVal(panels.main, form::MAINPANEL_RBTRam, target == ParameterTarget::Ram ? 1 : 0);
    ui::SetCtrlVal(panels.main, form::MAINPANEL_RBTEeprom, target == ParameterTarget::Eeprom ? 1 : 0);
    ui::SetCtrlVal(panels.main, form::MAINPANEL_RBTFile, target == ParameterTarget::File ? 1 : 0);
}

void showEvaluationEnd(const PanelHandles& panels, int pixel) {
    ui::SetCtrlVal(panels.main, form::MAINPANEL_NEDITEdgeRight, pixel);
}

void showBusy(const PanelContext& ctx, Busy what, bool on) {
    const PanelHandles& panels = ctx.window.panels;
    switch (what) {
        case Busy::Cycle:
            // GET waits for the loop to end; a fixed threshold has nothing to save.
            look::SetDimmed(panels.main, form::MAINPANEL_BTNGet, on);
            if (on) {
                look::SetDimmed(panels.optics, form::OPTICSPAGE_CBTNSaveThreshold, true);
            } else {
                look::SetDimmed(panels.eval, form::EVALPAGE_ButtonTeach, false);
                int mode = ctx.session.parameters.VideoThdMode;
                ui::GetCtrlVal(panels.optics, form::OPTICSPAGE_DROPvthdmode, &mode);
                look::SetDimmed(panels.optics, form::OPTICSPAGE_CBTNSaveThreshold, mode == kThdFix);
            }
            break;
        case Busy::Recording:
            look::SetDimmed(panels.eval, form::EVALPAGE_ButtonTeach, on);
            break;
        case Busy::CalibrationEdit:
            look::SetDimmed(panels.main, {form::MAINPANEL_BTNSend, form::MAINPANEL_BTNGet}, on);
            break;
    }
}

}  // namespace

int CC_RBTRam(int panel, int control, int event, void* data, int, int) {
    return targetRadio(data, panel, control, event, ParameterTarget::Ram);
}

int CC_RBTEeprom(int panel, int control, int event, void* data, int, int) {
    return targetRadio(data, panel, control, event, ParameterTarget::Eeprom);
}

int CC_RBTFile(int panel, int control, int event, void* data, int, int) {
    return targetRadio(data, panel, control, event, ParameterTarget::File);
}

void InstallParameterCallbacks(ParametersFeature& feature) {
    InstallParameterShowsForShell(feature.ctx);
    PanelContext& ctx = feature.ctx;
    const PanelHandles& panels = ctx.window.panels;
    const struct {
        int control;
        ui::CtrlCallback callback;
    } mainPanel[] = {
        {form::MAINPANEL_BTNSend, CC_BTNSend},   {form::MAINPANEL_BTNGet, CC_BTNGet},
        {form::MAINPANEL_RBTRam, CC_RBTRam},     {form::MAINPANEL_RBTEeprom, CC_RBTEeprom},
        {form::MAINPANEL_RBTFile, CC_RBTFile},
    };
    for (const auto& b : mainPanel) ui::InstallCtrlCallback(panels.main, b.control, b.callback, &feature);
    ui::InstallCtrlCallback(panels.connect, form::CONNECTPAGE_CBTNGenerateHWInfoFile, CC_CBTNGenerateHWInfoFile,
                            &feature);
    InstallParameterControlCallbacks(feature);
    PageShows& shows = ctx.shows;
    shows.parameterTarget = [&panels](ParameterTarget target) { showTargetButtons(panels, target); };
    shows.evaluationEnd = [&panels](int pixel) { showEvaluationEnd(panels, pixel); };
    shows.parametersBusy = [&ctx](Busy what, bool on) { showBusy(ctx, what, on); };
}
