/*
 * Holds the PC-side reactions to edits on the evaluation and optics pages. The control library
 * calls a callback with the ParametersFeature as data; the callback limits or derives values,
 * updates neighbouring controls and passes the result to other displays through the PageShows
 * hooks. Sensor work never runs straight from an event: it goes through WhenLinkFree, or is queued
 * with AtEndOfTurn while a loop runs. Limits and threshold lines are measured against the
 * session's parameter frame and profile, so a teach has to update the frame before later edits are
 * limited correctly.
 */
#include "parameter_controls.h"

#include <algorithm>
#include <cstring>

#include "acquisition_state.h"
#include "commands.h"
#include "events.h"
#include "form.h"
#include "gate.h"
#include "graph.h"
#include "help.h"
#include "look.h"
#include "model.h"
#include "page_shows.h"
#include "panel_context.h"
#include "panel_window.h"
#include "panels.h"
#include "parameter_frame.h"
#include "parameter_shows_from_acquisition.h"
#include "parameter_view.h"
#include "parameters_feature.h"
#include "popup.h"
#include "session.h"
#include "shared_data.h"
#include "ui.h"
#include "values.h"

namespace {

// Length of the threshold and preview curves as an int, the type the fill and the preview loop
// count with.
constexpr int kPoints = int(proto::kVideoSamples);

using look::SetDimmed;

// Valid only for the pointer that InstallParameterControlCallbacks registered; the cast from void*
// checks nothing.
ParametersFeature& featureOf(void* data) { return *static_cast<ParametersFeature*>(data); }

// Writes the same level to each point, so a single-level mode can be plotted the same way as a
// curve.
void fillThresholdLine(SensorSession& s, int level) { std::fill_n(s.threshold, kPoints, std::uint16_t(level)); }

// Threshold line for a mode with one level; AUTO_TRACK and unknown modes leave it as it is.
void recomputeThresholdLine(SensorSession& s, int mode, unsigned percent) {
    // A level of -1 means the mode has no single level. Without the test below, the cast to 16
    // bits would turn it into 65535 across the whole line.
    const int level = ThresholdLevel(mode, percent, s.profile.videoFullScale, s.profile.referenceLeft,
                                     s.profile.referenceRight);
    if (level >= 0) fillThresholdLine(s, level);
}

// Passes null as the second curve, so the graph gets one threshold line and no preview.
void plotWithThreshold(PanelContext& ctx, const std::uint16_t* threshold) {
    Show(ctx.shows, &PageShows::videoThreshold, threshold, nullptr);
}

// The stored curve and, over it, what the slider would store now.
void plotAutoTrackPreview(PanelContext& ctx) {
    Show(ctx.shows, &PageShows::videoThreshold, ctx.session.autoTrackThreshold, ctx.session.autoTrackPreview);
}

// Starts from 0, so the toggle counts as off if the read leaves the variable untouched.
bool rawOn(PanelContext& ctx) {
    int on = 0;
    ui::GetCtrlVal(ctx.window.panels.main, form::MAINPANEL_TOGGButtonRaw, &on);
    return on != 0;
}

// Goes through the session's calibration, so the millimetre values shown from here share one
// scale.
double mmOf(PanelContext& ctx, int pixels) { return PixelsToMm(ctx.session.calibration, pixels); }

// Shows one pixel value in two places, the page's millimetre field and the upperToleranceMm hook.
// Callers pass the limited value, not the typed one.
void showUpperTolerance(PanelContext& ctx, int pixels) {
    ui::SetCtrlVal(ctx.window.panels.eval, form::EVALPAGE_NUMtolUpMm, mmOf(ctx, pixels));
    Show(ctx.shows, &PageShows::upperToleranceMm, mmOf(ctx, pixels));
}

void showLowerTolerance(PanelContext& ctx, int pixels) {
    ui::SetCtrlVal(ctx.window.panels.eval, form::EVALPAGE_NUMtolLoMm, mmOf(ctx, pixels));
    Show(ctx.shows, &PageShows::lowerToleranceMm, mmOf(ctx, pixels));
}

// Writes a corrected value back; an accepted one is left as typed.
template <typename Limit>
int limitField(int panel, int control, Limit limit) {
    const int typed = IntValue(panel, control);
    const int v = limit(typed);
    if (v != typed) ui::SetCtrlVal(panel, control, v);
    // Returns the limited value so that the caller's millimetres match what the field now holds.
    return v;
}

// Ends each control callback here, including those with work of their own, so a right click
// reaches the help whatever else the event did. The result is 0 in each case.
int helpOnly(void* data, int panel, int control, int event) {
    HelpOnRightClick(featureOf(data).ctx.window, panel, control, event);
    return 0;
}

// The store-threshold button's work, run through the gate once no loop holds
// the link: confirmation, store, read-back.
void storeThreshold(ParametersFeature& feature) {
    PanelContext& ctx = feature.ctx;
    SensorSession& s = ctx.session;
    const PanelHandles& panels = ctx.window.panels;
    Show(ctx.shows, &PageShows::videoGraph);
    // An answer other than 1 leaves the curves, the frame and the sensor as they were; only the
    // graph page has been brought up.
    if (ui::ConfirmPopup("ATTENTION!", "Laser-Light measureing section must be uncovered!") != 1) return;
    // The preview becomes the session's curve first and is replaced below by the one the sensor
    // reports. If that read-back fails, the preview copy stays.
    std::memcpy(s.autoTrackThreshold, s.autoTrackPreview, sizeof s.autoTrackThreshold);
    const int percent = IntValue(panels.optics, form::OPTICSPAGE_SLIDEVideoThreshold);
    const bool ram = IntValue(panels.optics, form::OPTICSPAGE_BINSWTarget, 1) == 1;
    // Keeps the frame in step with the value being sent, because ApplyThresholdMode sets the
    // slider from VideoThdAuto when AUTO_TRACK is selected.
    s.parameters.VideoThdAuto = std::uint16_t(percent);
    if (ram) SaveThresholdToRam(s.link, std::uint16_t(percent));
    else SaveThresholdToEeprom(s.link, std::uint16_t(percent));
    // The sensor takes a moment to build the new curve.
    ui::DelayWithEventProcessing(0.2);
    // Must come after the delay above. On failure the function ends without redrawing the
    // threshold line.
    if (FetchThresholdCurve(s) != 1) return;
    std::memcpy(s.autoTrackThreshold, s.receivedThreshold, sizeof s.autoTrackThreshold);
    plotWithThreshold(ctx, s.autoTrackThreshold);
}

void teachNow(ParametersFeature& feature) {
    TeachAndApply(feature.ctx);
    // The left click that began this press has already queued a teach. Dropping the request here
    // keeps the next loop from teaching a second time.
    DropTurnRequest(feature.ctx.session.link, TurnRequest::Teach);
}

// The teach a running loop does between two of its turns.
void teachAtEndOfTurn(ParametersFeature& feature) {
    PanelContext& ctx = feature.ctx;
    // The lambda may run after this function has returned. It refers to the feature's context, not
    // to a local object, so the feature has to outlive the request.
    AtEndOfTurn(ctx.session.link, TurnRequest::Teach, [&ctx] { TeachAndApply(ctx); });
}

}  // namespace

// A sum equal to the pixel count passes. With teach 1000 and 1024 pixels, a tolerance of 24 stays,
// while 100 gives 1124 and is cut to 1024 - 1000 - 1 = 23. Negative tolerances pass unchanged.
int LimitUpperTolerance(int tolerance, int teach, int pixels) {
    if (teach + tolerance > pixels) tolerance = std::max(0, pixels - teach - 1);
    return tolerance;
}

// A tolerance equal to the teach value passes. With teach 50, a tolerance of 60 becomes 49; with
// teach 0 any positive tolerance becomes 0.
int LimitLowerTolerance(int tolerance, int teach) {
    if (tolerance > teach) tolerance = std::max(0, teach - 1);
    return tolerance;
}

// The order matters: the lower bound comes last, so the result is at least 1 even for a tiny pixel
// count. With 1024 pixels, 2000 becomes 1023, 1024 stays and -5 becomes 1.
int LimitTeachValue(int value, int pixels) {
    if (value > pixels) value = pixels - 1;
    if (value < 1) value = 1;
    return value;
}

// Multiplies before dividing to keep the precision: 2000 at 70 percent gives 1400. The cap matters
// above 100 percent, where 50000 at 150 would give 75000 and wrap in 16 bits; it becomes 65535.
// Both buffers must hold `points` values.
void ComputeAutoTrackPreview(const std::uint16_t* video, unsigned percent, std::uint16_t* preview, int points) {
    for (int i = 0; i < points; ++i)
        preview[i] = std::uint16_t(std::min(unsigned(video[i]) * percent / 100u, 0xFFFFu));
}

int TeachAndApply(PanelContext& ctx) {
    SensorSession& s = ctx.session;
    std::uint16_t teach = 0;
    // A failed teach returns before the frame or a display changes, so the old set-point stays in
    // force on the PC side.
    if (TeachSetpoint(s.link, &teach) != 0) return -1;
    // The tolerance callbacks limit against this frame value, so it has to follow the sensor at
    // once.
    s.parameters.TeachValue = teach;
    ui::SetCtrlVal(ctx.window.panels.eval, form::EVALPAGE_NEDITTeach, int(teach));
    ui::SetCtrlVal(ctx.window.panels.eval, form::EVALPAGE_NUMteachMm, mmOf(ctx, teach));
    Show(ctx.shows, &PageShows::pixelBarTeach, int(teach));
    return 0;
}

// Mode 0 means no internal trigger: the output mode goes back to 0 and is released, and the
// trigger pixel is dimmed. For example, on a two-output model mode 2 forces output mode 3 and mode
// 3 forces 4; on other models the chosen output mode is left alone.
void ApplyTriggerCoupling(PanelContext& ctx, int mode) {
    const int eval = ctx.window.panels.eval;
    const int outMode = form::EVALPAGE_DROPoutmode;
    if (mode > 0) {
        if (ctx.session.profile.outputClass == 1) {
            // Two outputs: the trigger needs OUT0, so the output mode follows it.
            ui::SetCtrlVal(eval, outMode, mode < 3 ? 3 : 4);
            SetDimmed(eval, outMode, true);
        } else {
            SetDimmed(eval, outMode, false);
        }
        SetDimmed(eval, form::EVALPAGE_NUMtrgPix, false);
    } else {
        ui::SetCtrlVal(eval, outMode, 0);
        SetDimmed(eval, outMode, false);
        SetDimmed(eval, form::EVALPAGE_NUMtrgPix, true);
    }
    Show(ctx.shows, &PageShows::triggerDisplay, mode);
}

// The slider serves two stored percentages, VideoThdAuto in AUTO_TRACK and VideoThdFix otherwise,
// so a mode change has to reload it. The auto-track curve is plotted as stored, whereas a
// single-level line is recomputed first, or the graph would show the level of the previous mode.
void ApplyThresholdMode(PanelContext& ctx, int mode, bool rawPreview) {
    SensorSession& s = ctx.session;
    const ParameterFrameRecord& f = s.parameters;
    const int optics = ctx.window.panels.optics, slider = form::OPTICSPAGE_SLIDEVideoThreshold;
    if (mode == kThdAutoTrack) {
        SetDimmed(optics, form::OPTICSPAGE_CBTNSaveThreshold, false);
        ui::SetCtrlVal(optics, slider, int(f.VideoThdAuto));
        plotWithThreshold(ctx, rawPreview ? s.autoTrackPreview : s.autoTrackThreshold);
    } else {
        SetDimmed(optics, form::OPTICSPAGE_CBTNSaveThreshold, true);
        recomputeThresholdLine(s, mode, f.VideoThdFix);
        ui::SetCtrlVal(optics, slider, int(f.VideoThdFix));
        plotWithThreshold(ctx, s.threshold);
    }
    Show(ctx.shows, &PageShows::referenceDisplays, mode);
}

// An edit here changes no other control, so only the help is handled; the same holds for the other
// callbacks that just forward to helpOnly.
int CC_DROPevalmode(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

// Applies the coupling as soon as the selection changes, so the output mode and trigger pixel
// fields never wait for a send.
int CC_DROPintrgMode(int panel, int control, int event, void* data, int, int) {
    if (event == ui::kEventValueChanged) ApplyTriggerCoupling(featureOf(data).ctx, IntValue(panel, control));
    return helpOnly(data, panel, control, event);
}

int CC_NUMtrgPix(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_DROPpolarity(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_DROPoutmode(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_DROPaverage(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_DROPanaMode(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_DROPzoomMode(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_NEDITToleranceUP(int panel, int control, int event, void* data, int, int) {
    if (event == ui::kEventValueChanged) {
        PanelContext& ctx = featureOf(data).ctx;
        const SensorSession& s = ctx.session;
        // Limits against the teach value in the frame, not the text in the teach field.
        showUpperTolerance(ctx, limitField(panel, control, [&s](int t) {
            return LimitUpperTolerance(t, s.parameters.TeachValue, s.hardware.pixelCount);
        }));
    }
    return helpOnly(data, panel, control, event);
}

int CC_NEDITToleranceLO(int panel, int control, int event, void* data, int, int) {
    if (event == ui::kEventValueChanged) {
        PanelContext& ctx = featureOf(data).ctx;
        const SensorSession& s = ctx.session;
        showLowerTolerance(
            ctx, limitField(panel, control, [&s](int t) { return LimitLowerTolerance(t, s.parameters.TeachValue); }));
    }
    return helpOnly(data, panel, control, event);
}

// Acts on commit, unlike the tolerance fields. Only the field and its millimetres follow; the
// frame's TeachValue, which the tolerance limits use, is not changed here.
int CC_NEDITTeach(int panel, int control, int event, void* data, int, int) {
    if (event == ui::kEventCommit) {
        PanelContext& ctx = featureOf(data).ctx;
        const SensorSession& s = ctx.session;
        const int v = limitField(panel, control, [&s](int t) { return LimitTeachValue(t, s.hardware.pixelCount); });
        ui::SetCtrlVal(ctx.window.panels.eval, form::EVALPAGE_NUMteachMm, mmOf(ctx, v));
    }
    return helpOnly(data, panel, control, event);
}

int CC_ButtonTeach(int panel, int control, int event, void* data, int, int) {
    ParametersFeature& feature = featureOf(data);
    switch (event) {
        case ui::kEventLeftClick:
            // A press that is not released over the button leaves the teach to the next cycle.
            teachAtEndOfTurn(feature);
            break;
        case ui::kEventCommit:
            // When idle, the teach runs through the gate. Otherwise the loop owns the link, and
            // the teach has to wait for the gap between two turns.
            if (feature.ctx.session.acquisition.state == kAcqIdle) WhenLinkFree(feature, teachNow);
            else teachAtEndOfTurn(feature);
            break;
        default:
            break;
    }
    return helpOnly(data, panel, control, event);
}

int CC_SLIDEpower(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_SLIDEVideoThreshold(int panel, int control, int event, void* data, int, int) {
    PanelContext& ctx = featureOf(data).ctx;
    SensorSession& s = ctx.session;
    // Reads the mode from the drop-down rather than the frame, so the slider follows a mode that
    // has been chosen but not yet sent.
    const int mode = IntValue(ctx.window.panels.optics, form::OPTICSPAGE_DROPvthdmode);
    if (event == ui::kEventLeftClick && mode != kThdFix) {
        // The tracking and correction modes need the video graph to themselves.
        s.acquisition.state = kAcqIdle;
    } else if (event == ui::kEventCommit) {
        Show(ctx.shows, &PageShows::videoGraph);
        const int percent = IntValue(panel, control);
        if (mode == kThdAutoTrack) {
            // Scales the last video received. The result stays a preview, and the stored curve is
            // untouched until storeThreshold copies it.
            ComputeAutoTrackPreview(s.video, unsigned(percent), s.autoTrackPreview, kPoints);
            plotAutoTrackPreview(ctx);
        } else {
            // Uses the slider's percentage, not the frame's VideoThdFix, so the line moves while
            // the frame keeps its value.
            recomputeThresholdLine(s, mode, unsigned(percent));
            plotWithThreshold(ctx, s.threshold);
        }
    }
    return helpOnly(data, panel, control, event);
}

int CC_DROPvthdmode(int panel, int control, int event, void* data, int, int) {
    if (event == ui::kEventCommit) {
        PanelContext& ctx = featureOf(data).ctx;
        // With the raw toggle on, AUTO_TRACK shows the preview in place of the stored curve.
        ApplyThresholdMode(ctx, IntValue(panel, control), rawOn(ctx));
    }
    return helpOnly(data, panel, control, event);
}

int CC_CBTNSaveThreshold(int panel, int control, int event, void* data, int, int) {
    if (event == ui::kEventCommit) {
        // A running loop ends first: the store never comes between its exchanges,
        // and its confirmation never opens inside one of their waits.
        ParametersFeature& feature = featureOf(data);
        EndRunningCycle(feature.ctx.session);
        WhenLinkFree(feature, storeThreshold);
    }
    return helpOnly(data, panel, control, event);
}

// Flipping the switch stores nothing; storeThreshold reads its position when it runs.
int CC_BINSWTarget(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_DROP_Trig0Mode(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_DROP_Trig1Mode(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_DROP_FilterType(int panel, int control, int event, void* data, int, int) {
    return helpOnly(data, panel, control, event);
}

int CC_DROPopMode(int panel, int control, int event, void* data, int, int) {
    if (event == ui::kEventValueChanged) {
        const PanelContext& ctx = featureOf(data).ctx;
        // A null line means the text does not depend on the mode for this type, so the one shown
        // stays.
        if (const char* line = ResolutionLine(ctx.session.hardware.typeCode, IntValue(panel, control)))
            Show(ctx.shows, &PageShows::resolutionLine, line);
    }
    return helpOnly(data, panel, control, event);
}

int CC_DROPhardware(int panel, int control, int event, void* data, int, int) {
    if (event == ui::kEventCommit) {
        ShowToleranceFields(featureOf(data).ctx, IntValue(panel, control));
    }
    return helpOnly(data, panel, control, event);
}

void InstallParameterControlCallbacks(ParametersFeature& feature) {
    InstallParameterShowsFromAcquisition(feature.ctx);
    const PanelHandles& panels = feature.ctx.window.panels;
    // Names each panel by a member pointer, so one table covers both pages. A control added to
    // either page needs a row here, or its callback is never called.
    const struct {
        int PanelHandles::*panel;
        int control;
        ui::CtrlCallback callback;
    } bindings[] = {
        {&PanelHandles::eval, form::EVALPAGE_DROPevalmode, CC_DROPevalmode},
        {&PanelHandles::eval, form::EVALPAGE_DROPintrgMode, CC_DROPintrgMode},
        {&PanelHandles::eval, form::EVALPAGE_NUMtrgPix, CC_NUMtrgPix},
        {&PanelHandles::eval, form::EVALPAGE_DROPpolarity, CC_DROPpolarity},
        {&PanelHandles::eval, form::EVALPAGE_DROPoutmode, CC_DROPoutmode},
        {&PanelHandles::eval, form::EVALPAGE_DROPaverage, CC_DROPaverage},
        {&PanelHandles::eval, form::EVALPAGE_DROPanaMode, CC_DROPanaMode},
        {&PanelHandles::eval, form::EVALPAGE_DROPzoomMode, CC_DROPzoomMode},
        {&PanelHandles::eval, form::EVALPAGE_NEDITToleranceUP, CC_NEDITToleranceUP},
        {&PanelHandles::eval, form::EVALPAGE_NEDITToleranceLO, CC_NEDITToleranceLO},
        {&PanelHandles::eval, form::EVALPAGE_NEDITTeach, CC_NEDITTeach},
        {&PanelHandles::eval, form::EVALPAGE_ButtonTeach, CC_ButtonTeach},
        {&PanelHandles::optics, form::OPTICSPAGE_SLIDEpower, CC_SLIDEpower},
        {&PanelHandles::optics, form::OPTICSPAGE_SLIDEVideoThreshold, CC_SLIDEVideoThreshold},
        {&PanelHandles::optics, form::OPTICSPAGE_DROPvthdmode, CC_DROPvthdmode},
        {&PanelHandles::optics, form::OPTICSPAGE_CBTNSaveThreshold, CC_CBTNSaveThreshold},
        {&PanelHandles::optics, form::OPTICSPAGE_BINSWTarget, CC_BINSWTarget},
        {&PanelHandles::optics, form::OPTICSPAGE_DROP_Trig0Mode, CC_DROP_Trig0Mode},
        {&PanelHandles::optics, form::OPTICSPAGE_DROP_Trig1Mode, CC_DROP_Trig1Mode},
        {&PanelHandles::optics, form::OPTICSPAGE_DROP_FilterType, CC_DROP_FilterType},
        {&PanelHandles::optics, form::OPTICSPAGE_DROPopMode, CC_DROPopMode},
        {&PanelHandles::optics, form::OPTICSPAGE_DROPhardware, CC_DROPhardware},
    };
    // Registers the address of `feature`, which therefore has to stay valid as long as the
    // controls can raise events.
    for (const auto& b : bindings) ui::InstallCtrlCallback(panels.*b.panel, b.control, b.callback, &feature);
}
