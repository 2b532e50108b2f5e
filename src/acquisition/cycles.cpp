#include "cycles.h"

#include "acquisition_state.h"
#include "commands.h"
#include "form.h"
#include "gate.h"
#include "graph_export.h"
#include "help.h"
#include "link.h"
#include "look.h"
#include "measurement_display.h"
#include "measurement_frame.h"
#include "model.h"
#include "page_shows.h"
#include "panels.h"
#include "shared_data.h"
#include "status_line.h"
#include "ui.h"
#include "video_display.h"
#include "main_views.h"

namespace {

void dimForCycle() {
    look::SetDimmed(Panels.main, {form::MAINPANEL_BTNRun, form::MAINPANEL_BTNVideo}, true);
    ShowBusy(Busy::Cycle, true);
}

// RUN and VIDEO wait while the recorder runs.
void showBusy(Busy what, bool on) {
    if (what == Busy::Recording) look::SetDimmed(Panels.main, {form::MAINPANEL_BTNRun, form::MAINPANEL_BTNVideo}, on);
}

// The alternating arrow tells the user that frames keep coming.
void showArrow(int& phase) {
    SetStatusText(phase == 0 ? "Transmission successful  ---> Line Ok!" : "Transmission successful <---  Line Ok!");
    phase ^= 1;
    ShowStatusLineSoon(StatusText);
}

// A failed exchange: the connection settings come to the front in red.
void showLinkFailure(const char* text, bool log) {
    ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, 4);
    SetStatusColours(look::kRed);
    if (log) ShowStatusAndLog(text);
    else ShowStatusLine(text);
    Acquisition.state = kAcqLinkFailed;
}

int thresholdMode() {
    int mode = ParameterFrame.VideoThdMode;
    ui::GetCtrlVal(Panels.optics, form::OPTICSPAGE_DROPvthdmode, &mode);
    return mode;
}

// A loop on the stack: it holds the link from its first turn to its end, so
// whatever callbacks put off meanwhile runs between its turns or after it.
struct CycleScope {
    LinkHold hold;
    CycleScope() { Acquisition.cycleActive = true; }
    ~CycleScope() { Acquisition.cycleActive = false; }
};

// The end of a turn: the requests left for it in their fixed order, then
// what callbacks put off, while the loop goes on.
void endOfTurn() {
    ServeEndOfTurn(PanelLink(), [] { return Acquisition.state == kAcqRunning; });
}

void drawVideo(int mode) {
    const int n = int(proto::kVideoSamples);
    switch (mode) {
        case kThdAutoTrack:
            PlotVideo(VideoSignal, RawOn() ? AutoTrackPreviewLine : ReceivedThresholdLine, ActiveVideoAxis, n);
            break;
        case kThdFix:
            PlotVideo(VideoSignal, ThresholdLine, ActiveVideoAxis, n);
            break;
        case kThdTcLeft:
        case kThdTcRight:
        case kThdTcLeftRight: {
            const std::uint16_t level = UnpackMeasurementFrame(MeasurementFrame).threshold;
            for (std::uint16_t& x : ThresholdLine) x = level;
            PlotVideo(VideoSignal, ThresholdLine, ActiveVideoAxis, n);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void RunCycle() {
    if (Acquisition.cycleActive) return;
    CycleScope scope;
    ShowRollView();
    dimForCycle();
    SetParameterTarget(ParameterTarget::Ram);
    ResetMeasurementStatistics();
    Acquisition.state = kAcqRunning;
    int phase = 0;
    while (Acquisition.state == kAcqRunning) {
        if (GetMeasurementFrame(MeasurementFrame) != 1) {
            showLinkFailure(LinkSettings.CommType == kCommTcp ? "Timeout TCP-Server!" : "Timeout RS232-Line!", true);
            break;
        }
        showArrow(phase);
        ShowMeasurementFrame();
        PlotRollGraph();
        ++Acquisition.turns;
        endOfTurn();
        if (AbortWait == 1) Acquisition.state = kAcqIdle;
    }
    EndCycle();
}

void VideoCycle() {
    if (Acquisition.cycleActive) return;
    CycleScope scope;
    ShowVideoView();
    dimForCycle();
    ResetMeasurementStatistics();
    int phase = 0;
    Acquisition.state = kAcqRunning;
    int previousMode = kThdFix;
    while (Acquisition.state == kAcqRunning) {
        if (GetMeasurementFrame(MeasurementFrame) != 1) {
            showLinkFailure("Timeout RS232-Line!", false);
            break;
        }
        if (GetVideoBlock(0, VideoSignal) != 1) {
            showLinkFailure("Timeout RS232-Line!", false);
            break;
        }
        showArrow(phase);
        ShowMeasurementFrame();
        if (RawOn())
            BinariseVideo(VideoSignal, previousMode == kThdFix ? ThresholdLine : AutoTrackThresholdLine,
                          ModelProfile.videoFullScale, int(proto::kVideoSamples));
        previousMode = thresholdMode();
        drawVideo(previousMode);
        ++Acquisition.turns;
        endOfTurn();
        if (AbortWait == 1) {
            Acquisition.state = kAcqIdle;
            break;
        }
        ui::ProcessSystemEvents();
    }
    EndCycle();
}

void EndCycle() {
    // The last frame is shown as it came, whatever the repaint pace left pending.
    FlushMeasurementDisplay();
    look::SetDimmed(Panels.main, {form::MAINPANEL_BTNVideo, form::MAINPANEL_BTNRun}, false);
    ShowBusy(Busy::Cycle, false);
    const int state = Acquisition.state;
    if (state == kAcqRunning || state == kAcqIdle) ShowStatusLine("Data-Transfer Stopped!");
    else if (state == kAcqLinkFailed) ShowStatusLine("Timeout RS232 Line!");
    if (state == kAcqRunning) Acquisition.state = kAcqIdle;
}

namespace {

void startVideo() {
    SetParameterTarget(ParameterTarget::Ram);
    VideoCycle();
}

void resetNow() {
    DropTurnRequest(TurnRequest::Reset);
    ResetOutputs();
}

}  // namespace

int CC_BTNRun(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            if (Acquisition.cycleActive) break;
            PrepareRollGraph();
            SetStatusColours(look::kBlack);
            break;
        case ui::kEventCommit:
            // A loop still finishing its last turn is not started again inside itself.
            if (!Acquisition.cycleActive) WhenLinkFree(RunCycle);
            break;
        default:
            break;
    }
    return 0;
}

int CC_BTNVideo(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            if (Acquisition.cycleActive) break;
            SetupVideoAxes();
            SetStatusColours(look::kBlack);
            break;
        case ui::kEventCommit:
            if (!Acquisition.cycleActive) WhenLinkFree(startVideo);
            break;
        default:
            break;
    }
    return 0;
}

int CC_BTNStop(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
        case ui::kEventKeyPress:
            Acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            Acquisition.state = kAcqIdle;
            EndCycle();
            break;
        default:
            break;
    }
    return 0;
}

int CC_ButtonReset(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    if (event != ui::kEventCommit) return 0;
    // The panel's own statistics start again at the press; the sensor's
    // extremes when its command gets through.
    ResetMeasurementStatistics();
    if (Acquisition.state == kAcqIdle) WhenLinkFree(resetNow);
    else AtEndOfTurn(TurnRequest::Reset, [] { ResetOutputs(); });
    return 0;
}

void InstallAcquisitionCallbacks() {
    const int main = Panels.main;
    const struct {
        int control;
        ui::CtrlCallback callback;
    } bindings[] = {
        {form::MAINPANEL_BTNRun, CC_BTNRun},
        {form::MAINPANEL_BTNVideo, CC_BTNVideo},
        {form::MAINPANEL_BTNStop, CC_BTNStop},
        {form::MAINPANEL_ButtonReset, CC_ButtonReset},
        {form::MAINPANEL_BINSWmillimeter, CC_BINSWmillimeter},
        {form::MAINPANEL_TOGGButtonZoom, CC_TOGGButtonZoom},
        {form::MAINPANEL_DECOmaxmin1, CC_DECOmaxmin1},
        {form::MAINPANEL_GRAPHRaw, CC_GRAPHRaw},
        {form::MAINPANEL_GRAPHVideo, CC_GRAPHVideo},
        {form::MAINPANEL_TOGGButtonRaw, CC_TOGGButtonRaw},
        {form::MAINPANEL_NEDITEdgeLeft, CC_NEDITEdgeLeft},
        {form::MAINPANEL_NEDITEdgeRight, CC_NEDITEdgeRight},
    };
    for (const auto& b : bindings) ui::InstallCtrlCallback(main, b.control, b.callback, nullptr);
    InstalledPageShows().acquisitionBusy = showBusy;
    InstallMainViewShows();

    const struct {
        int control;
        const char* key;
        const char* hover;
    } keys[] = {
        {form::MAINPANEL_BTNRun, "F5", "Measurement values (F5)"},
        {form::MAINPANEL_BTNVideo, "F6", "Video profile (F6)"},
        {form::MAINPANEL_BTNStop, "F8", "Stop (F8 or Esc)"},
        {form::MAINPANEL_BTNStop, "Esc", nullptr},
    };
    for (const auto& k : keys) {
        ui::SetCtrlShortcut(main, k.control, k.key);
        if (k.hover) ui::SetCtrlAttribute(main, k.control, ui::kAttrHoverText, k.hover);
    }
    InstallGraphExport();
}
