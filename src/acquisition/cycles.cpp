/*
 * Runs the two measuring loops of the main window and the buttons that start, stop and reset them.
 * RUN fetches a measurement frame each turn, VIDEO a frame and a video block; both show the
 * result, count the turn and then serve what callbacks left for the link. The loops and callbacks
 * share the session's acquisition state: a loop goes on while it is kAcqRunning, and STOP ends it
 * by setting it idle. cycleActive stays set until the loop has left the stack, which is how
 * callbacks tell a stopped loop from a finished one. InstallAcquisitionCallbacks() connects
 * controls, shows, hooks and shortcuts to one feature.
 */
#include "cycles.h"

#include "acquisition_feature.h"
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
#include "panel_window.h"
#include "session.h"
#include "status_line.h"
#include "ui.h"
#include "video_display.h"
#include "main_views.h"
#include "acquisition_shows_for_shell.h"

namespace {

void dimForCycle(AcquisitionFeature& f) {
    // EndCycle() undoes both steps; whatever is dimmed here has to be enabled there.
    look::SetDimmed(f.ctx.window.panels.main, {form::MAINPANEL_BTNRun, form::MAINPANEL_BTNVideo}, true);
    ShowBusy(f.ctx.shows, Busy::Cycle, true);
}

// RUN and VIDEO wait while the recorder runs.
void showBusy(PanelWindow& window, Busy what, bool on) {
    // Other kinds of work are ignored here, because a cycle dims these two buttons itself in
    // dimForCycle().
    if (what == Busy::Recording)
        look::SetDimmed(window.panels.main, {form::MAINPANEL_BTNRun, form::MAINPANEL_BTNVideo}, on);
}

// The alternating arrow tells the user that frames keep coming.
void showArrow(AcquisitionFeature& f, int& phase) {
    Link& link = f.ctx.session.link;
    link.setStatusText(phase == 0 ? "Transmission successful  ---> Line Ok!" : "Transmission successful <---  Line Ok!");
    // Flips between 0 and 1. The caller owns the phase, so each cycle starts with the same arrow.
    phase ^= 1;
    ShowStatusLineSoon(f.ctx.window, link.statusText);
}

// A failed exchange: the connection settings come to the front in red.
void showLinkFailure(AcquisitionFeature& f, const char* text, bool log) {
    Show(f.ctx.shows, &PageShows::connectionPage);
    SetStatusColours(f.ctx.window, look::kRed);
    if (log) ShowStatusAndLog(f.ctx.window, text);
    else ShowStatusLine(f.ctx.window, text);
    // EndCycle() reads this state to choose its status text and leaves it in place, so the failure
    // stays visible to others after the loop has ended.
    f.ctx.session.acquisition.state = kAcqLinkFailed;
}

int thresholdMode(AcquisitionFeature& f) {
    // The session's value is the starting point; the optics page's drop-down then has the last
    // word, so a change there takes effect during a running VIDEO.
    int mode = f.ctx.session.parameters.VideoThdMode;
    ui::GetCtrlVal(f.ctx.window.panels.optics, form::OPTICSPAGE_DROPvthdmode, &mode);
    return mode;
}

// A loop on the stack: it holds the link from its first turn to its end, so
// whatever callbacks put off meanwhile runs between its turns or after it.
struct CycleScope {
    AcquisitionShared& acquisition;
    LinkHold hold;
    explicit CycleScope(SensorSession& session) : acquisition(session.acquisition), hold(session.link) {
        acquisition.cycleActive = true;
    }
    // The body runs before the members are destroyed, so cycleActive is already false when the
    // hold is released. A RUN waiting for the link would otherwise find it true and return at
    // once.
    ~CycleScope() { acquisition.cycleActive = false; }
};

// The end of a turn: the requests left for it in their fixed order, then
// what callbacks put off, while the loop goes on.
void endOfTurn(SensorSession& session) {
    AcquisitionShared& acquisition = session.acquisition;
    // The condition is asked anew through the lambda, so a STOP that arrives while requests are
    // being served is noticed.
    ServeEndOfTurn(session.link, [&acquisition] { return acquisition.state == kAcqRunning; });
}

void drawVideo(AcquisitionFeature& f, int mode) {
    SensorSession& s = f.ctx.session;
    PanelWindow& window = f.ctx.window;
    const double* axis = VideoAxis(f);
    const int n = int(proto::kVideoSamples);
    switch (mode) {
        case kThdAutoTrack:
            // With RAW on, the preview threshold is drawn; otherwise the one received from the
            // sensor.
            PlotVideo(window, s.video, RawOn(window) ? s.autoTrackPreview : s.receivedThreshold, axis, n);
            break;
        case kThdFix:
            PlotVideo(window, s.video, s.threshold, axis, n);
            break;
        case kThdTcLeft:
        case kThdTcRight:
        case kThdTcLeftRight: {
            // In these modes the frame carries a single threshold level, while PlotVideo() takes a
            // value for each pixel, so the level is spread over the whole array.
            const std::uint16_t level = UnpackMeasurementFrame(s.measurement).threshold;
            for (std::uint16_t& x : s.threshold) x = level;
            PlotVideo(window, s.video, s.threshold, axis, n);
            break;
        }
        // An unknown mode draws nothing, and the graph keeps its last plot.
        default:
            break;
    }
}

}  // namespace

void RunCycle(AcquisitionFeature& f) {
    SensorSession& session = f.ctx.session;
    AcquisitionShared& acquisition = session.acquisition;
    Link& link = session.link;
    // Callbacks run inside the loop at the end of a turn, so RUN can be asked for from within
    // itself. A second loop would share the link and the measurement buffer with the first.
    if (acquisition.cycleActive) return;
    CycleScope scope(session);
    ShowRollView(f.ctx.window);
    dimForCycle(f);
    SetParameterTarget(f.ctx, ParameterTarget::Ram);
    ResetMeasurementStatistics(f);
    // Set after the preparations and just before the loop. From here on, any callback that changes
    // the state ends the loop at its next check.
    acquisition.state = kAcqRunning;
    int phase = 0;
    while (acquisition.state == kAcqRunning) {
        // Only a return of 1 is a complete frame. Anything else ends RUN, with the text chosen by
        // the kind of connection.
        if (GetMeasurementFrame(link, session.measurement) != 1) {
            showLinkFailure(f, link.settings.CommType == kCommTcp ? "Timeout TCP-Server!" : "Timeout RS232-Line!", true);
            break;
        }
        showArrow(f, phase);
        ShowMeasurementFrame(f);
        PlotRollGraph(f);
        // Only turns whose frame arrived and was shown are counted, and starting a cycle does not
        // reset the count.
        ++acquisition.turns;
        endOfTurn(session);
        // An aborted wait is treated like STOP: the state turns idle and the loop condition ends
        // the cycle.
        if (link.abortWait == 1) acquisition.state = kAcqIdle;
    }
    EndCycle(f);
}

void VideoCycle(AcquisitionFeature& f) {
    SensorSession& session = f.ctx.session;
    AcquisitionShared& acquisition = session.acquisition;
    Link& link = session.link;
    if (acquisition.cycleActive) return;
    CycleScope scope(session);
    ShowVideoView(f.ctx.window);
    dimForCycle(f);
    ResetMeasurementStatistics(f);
    int phase = 0;
    acquisition.state = kAcqRunning;
    // The drop-down is first read after the first binarisation, so the first turn works with the
    // fixed threshold.
    int previousMode = kThdFix;
    while (acquisition.state == kAcqRunning) {
        if (GetMeasurementFrame(link, session.measurement) != 1) {
            showLinkFailure(f, "Timeout RS232-Line!", false);
            break;
        }
        // The frame comes before the video block in each turn, and a failure of either ends the
        // cycle before anything of that turn is shown.
        if (GetVideoBlock(link, 0, session.video) != 1) {
            showLinkFailure(f, "Timeout RS232-Line!", false);
            break;
        }
        showArrow(f, phase);
        ShowMeasurementFrame(f);
        if (RawOn(f.ctx.window))
            BinariseVideo(session.video, previousMode == kThdFix ? session.threshold : session.autoTrackThreshold,
                          session.profile.videoFullScale, int(proto::kVideoSamples));
        // Read after the binarisation above, which therefore uses the mode of the turn before: on
        // a change from fixed to auto-track, one more turn uses session.threshold and the next one
        // autoTrackThreshold.
        previousMode = thresholdMode(f);
        drawVideo(f, previousMode);
        ++acquisition.turns;
        endOfTurn(session);
        if (link.abortWait == 1) {
            acquisition.state = kAcqIdle;
            break;
        }
        // Gives the window its events before the state is checked again, so a STOP pressed during
        // the turn can end the loop here.
        ui::ProcessSystemEvents();
    }
    EndCycle(f);
}

void EndCycle(AcquisitionFeature& f) {
    AcquisitionShared& acquisition = f.ctx.session.acquisition;
    // The last frame is shown as it came, whatever the repaint pace left pending.
    FlushMeasurementDisplay(f);
    // Also reached from CC_BTNStop while the loop may still be finishing its turn. The buttons are
    // then enabled early, and the cycleActive checks in their callbacks keep a second loop from
    // starting.
    look::SetDimmed(f.ctx.window.panels.main, {form::MAINPANEL_BTNVideo, form::MAINPANEL_BTNRun}, false);
    ShowBusy(f.ctx.shows, Busy::Cycle, false);
    const int state = acquisition.state;
    if (state == kAcqRunning || state == kAcqIdle) ShowStatusLine(f.ctx.window, "Data-Transfer Stopped!");
    else if (state == kAcqLinkFailed) ShowStatusLine(f.ctx.window, "Timeout RS232 Line!");
    // Only a running state is turned idle; a failed link or a completed recording stays as it is.
    if (state == kAcqRunning) acquisition.state = kAcqIdle;
}

namespace {

// The pointer is the &feature that InstallAcquisitionCallbacks() registers; a callback of this
// file installed with other data would be cast wrongly.
AcquisitionFeature& featureOf(void* data) { return *static_cast<AcquisitionFeature*>(data); }

void startVideo(AcquisitionFeature& f) {
    SetParameterTarget(f.ctx, ParameterTarget::Ram);
    VideoCycle(f);
}

void resetNow(AcquisitionFeature& f) {
    // A reset still queued for the end of a turn is dropped first, since the one sent here serves
    // it too.
    DropTurnRequest(f.ctx.session.link, TurnRequest::Reset);
    ResetOutputs(f.ctx.session.link);
}

}  // namespace

int CC_BTNRun(int panel, int control, int event, void* data, int, int) {
    AcquisitionFeature& f = featureOf(data);
    if (HelpOnRightClick(f.ctx.window, panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            // The click arrives before the commit. While a loop is still finishing, the graph is
            // left alone, as that loop still draws into it.
            if (f.ctx.session.acquisition.cycleActive) break;
            PrepareRollGraph(f.ctx.window);
            SetStatusColours(f.ctx.window, look::kBlack);
            break;
        case ui::kEventCommit:
            // A loop still finishing its last turn is not started again inside itself.
            if (!f.ctx.session.acquisition.cycleActive)
                WhenLinkFree(f.ctx.session.link, GateWork{[&f] { RunCycle(f); }, &f.work.run});
            break;
        default:
            break;
    }
    return 0;
}

int CC_BTNVideo(int panel, int control, int event, void* data, int, int) {
    AcquisitionFeature& f = featureOf(data);
    if (HelpOnRightClick(f.ctx.window, panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            if (f.ctx.session.acquisition.cycleActive) break;
            SetupVideoAxes(f);
            SetStatusColours(f.ctx.window, look::kBlack);
            break;
        case ui::kEventCommit:
            if (!f.ctx.session.acquisition.cycleActive)
                WhenLinkFree(f.ctx.session.link, GateWork{[&f] { startVideo(f); }, &f.work.video});
            break;
        default:
            break;
    }
    return 0;
}

int CC_BTNStop(int panel, int control, int event, void* data, int, int) {
    AcquisitionFeature& f = featureOf(data);
    if (HelpOnRightClick(f.ctx.window, panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
        case ui::kEventKeyPress:
            // The press alone stops the loop: it finishes its current turn and then finds the
            // state idle, without waiting for the commit.
            f.ctx.session.acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            f.ctx.session.acquisition.state = kAcqIdle;
            // If the loop is still on the stack, it calls EndCycle() again when it leaves. The
            // second call only repeats the same settings.
            EndCycle(f);
            break;
        default:
            break;
    }
    return 0;
}

int CC_ButtonReset(int panel, int control, int event, void* data, int, int) {
    AcquisitionFeature& f = featureOf(data);
    if (HelpOnRightClick(f.ctx.window, panel, control, event)) return 0;
    if (event != ui::kEventCommit) return 0;
    // The panel's own statistics start again at the press; the sensor's
    // extremes when its command gets through.
    ResetMeasurementStatistics(f);
    Link& link = f.ctx.session.link;
    // When idle, the gate runs resetNow() once the link is free, which covers a loop still
    // finishing its last turn after STOP. During a cycle the command waits as a request for the
    // end of the turn, so it does not cut into an exchange.
    if (f.ctx.session.acquisition.state == kAcqIdle) WhenLinkFree(link, GateWork{[&f] { resetNow(f); }, &f.work.reset});
    else AtEndOfTurn(link, TurnRequest::Reset, [&link] { ResetOutputs(link); });
    return 0;
}

void InstallAcquisitionCallbacks(AcquisitionFeature& feature) {
    InstallAcquisitionShowsForShell(feature);
    PanelWindow& window = feature.ctx.window;
    const int main = window.panels.main;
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
    // Every callback in the table gets the feature as its data; featureOf() depends on that.
    for (const auto& b : bindings) ui::InstallCtrlCallback(main, b.control, b.callback, &feature);
    feature.ctx.shows.acquisitionBusy = [&window](Busy what, bool on) { showBusy(window, what, on); };
    InstallMainViewShows(feature);
    // What the acquisition does for the others: start RUN, show the newest frame.
    feature.ctx.hooks.runCycle = [&feature] { RunCycle(feature); };
    feature.ctx.hooks.showFrame = [&feature] { ShowMeasurementFrame(feature); };
    // A new window's video graph draws against the pixels until the MM/PIXEL switch says otherwise.
    feature.videoMillimetres = false;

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
        // The Esc row has no hover text, so STOP keeps the one from its F8 row, which names both
        // keys.
        if (k.hover) ui::SetCtrlAttribute(main, k.control, ui::kAttrHoverText, k.hover);
    }
    InstallGraphExport(feature);
}
