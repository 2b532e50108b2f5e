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
#include "panels.h"
#include "parameter_frame.h"
#include "parameter_view.h"
#include "popup.h"
#include "shared_data.h"
#include "ui.h"
#include "values.h"

namespace {

constexpr int kPoints = int(proto::kVideoSamples);

using look::SetDimmed;

int pixelCount() { return HardwareInfo.pixelCount; }

void fillThresholdLine(int level) { std::fill_n(ThresholdLine, kPoints, std::uint16_t(level)); }

// Threshold line for a mode with one level; AUTO_TRACK and unknown modes leave it as it is.
void recomputeThresholdLine(int mode, unsigned percent) {
    const int level = ThresholdLevel(mode, percent, ModelProfile.videoFullScale, ModelProfile.referenceLeft,
                                     ModelProfile.referenceRight);
    if (level >= 0) fillThresholdLine(level);
}

void plotWithThreshold(const std::uint16_t* threshold) { Show(&PageShows::videoThreshold, threshold, nullptr); }

// The stored curve and, over it, what the slider would store now.
void plotAutoTrackPreview() { Show(&PageShows::videoThreshold, AutoTrackThresholdLine, AutoTrackPreviewLine); }

bool rawOn() {
    int on = 0;
    ui::GetCtrlVal(Panels.main, form::MAINPANEL_TOGGButtonRaw, &on);
    return on != 0;
}

void showUpperTolerance(int pixels) {
    ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMtolUpMm, PixelsToMm(pixels));
    Show(&PageShows::upperToleranceMm, PixelsToMm(pixels));
}

void showLowerTolerance(int pixels) {
    ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMtolLoMm, PixelsToMm(pixels));
    Show(&PageShows::lowerToleranceMm, PixelsToMm(pixels));
}

// Writes a corrected value back; an accepted one is left as typed.
int limitField(int panel, int control, int (*limit)(int)) {
    const int typed = IntValue(panel, control);
    const int v = limit(typed);
    if (v != typed) ui::SetCtrlVal(panel, control, v);
    return v;
}

int helpOnly(int panel, int control, int event) {
    HelpOnRightClick(panel, control, event);
    return 0;
}

// The store-threshold button's work, run through the gate once no loop holds
// the link: confirmation, store, read-back.
void storeThreshold() {
    Show(&PageShows::videoGraph);
    if (ui::ConfirmPopup("ATTENTION!", "Laser-Light measureing section must be uncovered!") != 1) return;
    std::memcpy(AutoTrackThresholdLine, AutoTrackPreviewLine, sizeof AutoTrackThresholdLine);
    const int percent = IntValue(Panels.optics, form::OPTICSPAGE_SLIDEVideoThreshold);
    const bool ram = IntValue(Panels.optics, form::OPTICSPAGE_BINSWTarget, 1) == 1;
    ParameterFrame.VideoThdAuto = std::uint16_t(percent);
    if (ram) SaveThresholdToRam(std::uint16_t(percent));
    else SaveThresholdToEeprom(std::uint16_t(percent));
    // The sensor takes a moment to build the new curve.
    ui::DelayWithEventProcessing(0.2);
    if (FetchThresholdCurve() != 1) return;
    std::memcpy(AutoTrackThresholdLine, ReceivedThresholdLine, sizeof AutoTrackThresholdLine);
    plotWithThreshold(AutoTrackThresholdLine);
}

void teachNow() {
    TeachAndApply();
    DropTurnRequest(TurnRequest::Teach);
}

}  // namespace

int LimitUpperTolerance(int tolerance, int teach, int pixels) {
    if (teach + tolerance > pixels) tolerance = std::max(0, pixels - teach - 1);
    return tolerance;
}

int LimitLowerTolerance(int tolerance, int teach) {
    if (tolerance > teach) tolerance = std::max(0, teach - 1);
    return tolerance;
}

int LimitTeachValue(int value, int pixels) {
    if (value > pixels) value = pixels - 1;
    if (value < 1) value = 1;
    return value;
}

void ComputeAutoTrackPreview(const std::uint16_t* video, unsigned percent, std::uint16_t* preview, int points) {
    for (int i = 0; i < points; ++i)
        preview[i] = std::uint16_t(std::min(unsigned(video[i]) * percent / 100u, 0xFFFFu));
}

int TeachAndApply() {
    std::uint16_t teach = 0;
    if (TeachSetpoint(&teach) != 0) return -1;
    ParameterFrame.TeachValue = teach;
    ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NEDITTeach, int(teach));
    ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMteachMm, PixelsToMm(teach));
    Show(&PageShows::pixelBarTeach, int(teach));
    return 0;
}

void ApplyTriggerCoupling(int mode) {
    const int eval = Panels.eval;
    const int outMode = form::EVALPAGE_DROPoutmode;
    if (mode > 0) {
        if (ModelProfile.outputClass == 1) {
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
    Show(&PageShows::triggerDisplay, mode);
}

void ApplyThresholdMode(int mode, bool rawPreview) {
    const ParameterFrameRecord& f = ParameterFrame;
    const int optics = Panels.optics, slider = form::OPTICSPAGE_SLIDEVideoThreshold;
    if (mode == kThdAutoTrack) {
        SetDimmed(optics, form::OPTICSPAGE_CBTNSaveThreshold, false);
        ui::SetCtrlVal(optics, slider, int(f.VideoThdAuto));
        plotWithThreshold(rawPreview ? AutoTrackPreviewLine : AutoTrackThresholdLine);
    } else {
        SetDimmed(optics, form::OPTICSPAGE_CBTNSaveThreshold, true);
        recomputeThresholdLine(mode, f.VideoThdFix);
        ui::SetCtrlVal(optics, slider, int(f.VideoThdFix));
        plotWithThreshold(ThresholdLine);
    }
    Show(&PageShows::referenceDisplays, mode);
}

int CC_DROPevalmode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROPintrgMode(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventValueChanged) ApplyTriggerCoupling(IntValue(panel, control));
    return helpOnly(panel, control, event);
}

int CC_NUMtrgPix(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROPpolarity(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROPoutmode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROPaverage(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROPanaMode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROPzoomMode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_NEDITToleranceUP(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventValueChanged)
        showUpperTolerance(limitField(panel, control, [](int t) {
            return LimitUpperTolerance(t, ParameterFrame.TeachValue, pixelCount());
        }));
    return helpOnly(panel, control, event);
}

int CC_NEDITToleranceLO(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventValueChanged)
        showLowerTolerance(
            limitField(panel, control, [](int t) { return LimitLowerTolerance(t, ParameterFrame.TeachValue); }));
    return helpOnly(panel, control, event);
}

int CC_NEDITTeach(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventCommit) {
        const int v = limitField(panel, control, [](int t) { return LimitTeachValue(t, pixelCount()); });
        ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMteachMm, PixelsToMm(v));
    }
    return helpOnly(panel, control, event);
}

int CC_ButtonTeach(int panel, int control, int event, void*, int, int) {
    switch (event) {
        case ui::kEventLeftClick:
            // A press that is not released over the button leaves the teach to the next cycle.
            AtEndOfTurn(TurnRequest::Teach, TeachAndApply);
            break;
        case ui::kEventCommit:
            if (Acquisition.state == kAcqIdle) WhenLinkFree(teachNow);
            else AtEndOfTurn(TurnRequest::Teach, TeachAndApply);
            break;
        default:
            break;
    }
    return helpOnly(panel, control, event);
}

int CC_SLIDEpower(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_SLIDEVideoThreshold(int panel, int control, int event, void*, int, int) {
    const int mode = IntValue(Panels.optics, form::OPTICSPAGE_DROPvthdmode);
    if (event == ui::kEventLeftClick && mode != kThdFix) {
        // The tracking and correction modes need the video graph to themselves.
        Acquisition.state = kAcqIdle;
    } else if (event == ui::kEventCommit) {
        Show(&PageShows::videoGraph);
        const int percent = IntValue(panel, control);
        if (mode == kThdAutoTrack) {
            ComputeAutoTrackPreview(VideoSignal, unsigned(percent), AutoTrackPreviewLine, kPoints);
            plotAutoTrackPreview();
        } else {
            recomputeThresholdLine(mode, unsigned(percent));
            plotWithThreshold(ThresholdLine);
        }
    }
    return helpOnly(panel, control, event);
}

int CC_DROPvthdmode(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventCommit) ApplyThresholdMode(IntValue(panel, control), rawOn());
    return helpOnly(panel, control, event);
}

int CC_CBTNSaveThreshold(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventCommit) {
        // A running loop ends first: the store never comes between its exchanges,
        // and its confirmation never opens inside one of their waits.
        EndRunningCycle();
        WhenLinkFree(storeThreshold);
    }
    return helpOnly(panel, control, event);
}

int CC_BINSWTarget(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROP_Trig0Mode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROP_Trig1Mode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROP_FilterType(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event);
}

int CC_DROPopMode(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventValueChanged) {
        if (const char* line = ResolutionLine(HardwareInfo.typeCode, IntValue(panel, control)))
            Show(&PageShows::resolutionLine, line);
    }
    return helpOnly(panel, control, event);
}

int CC_DROPhardware(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventCommit) {
        ShowToleranceFields(IntValue(panel, control));
    }
    return helpOnly(panel, control, event);
}

void InstallParameterControlCallbacks() {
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
    for (const auto& b : bindings) ui::InstallCtrlCallback(Panels.*b.panel, b.control, b.callback, nullptr);
}
