#include "parameter_controls.h"

#include <algorithm>
#include <cstring>

#include "acquisition_state.h"
#include "app.h"
#include "calibration_record.h"
#include "commands.h"
#include "cycles.h"
#include "events.h"
#include "form.h"
#include "graph.h"
#include "help.h"
#include "model.h"
#include "parameter_frame.h"
#include "parameter_view.h"
#include "popup.h"
#include "ui.h"
#include "video_display.h"

namespace {

constexpr int kDarkGreen = 0x008000;
constexpr int kPoints = int(proto::kVideoSamples);

void setDimmed(int panel, int control, bool on) { ui::SetCtrlAttribute(panel, control, ui::kAttrDimmed, on ? 1 : 0); }
void setVisible(int panel, int control, bool on) { ui::SetCtrlAttribute(panel, control, ui::kAttrVisible, on ? 1 : 0); }

// The value of a control; `fallback` when it holds none (an empty drop-down).
int valueOf(int panel, int control, int fallback = 0) {
    int v = fallback;
    if (ui::GetCtrlVal(panel, control, &v) != ui::kOk) return fallback;
    return v;
}

int pixelCount() { return HardwareInfo.pixelCount; }

void fillThresholdLine(int level) { std::fill_n(ThresholdLine, kPoints, std::uint16_t(level)); }

// Threshold line for a mode with one level; AUTO_TRACK and unknown modes leave it as it is.
void recomputeThresholdLine(int mode, unsigned percent) {
    const int level = ThresholdLevel(mode, percent, ModelProfile.videoFullScale, ModelProfile.referenceLeft,
                                     ModelProfile.referenceRight);
    if (level >= 0) fillThresholdLine(level);
}

void plotWithThreshold(const std::uint16_t* threshold) { PlotVideo(VideoSignal, threshold, ActiveVideoAxis, kPoints); }

// The stored curve and, over it, what the slider would store now.
void plotAutoTrackPreview() {
    plotWithThreshold(AutoTrackThresholdLine);
    const int preview =
        ui::PlotXY(Panels.main, form::MAINPANEL_GRAPHVideo, ActiveVideoAxis, AutoTrackPreviewLine, kPoints, kDarkGreen);
    if (preview > 0) ui::SetPlotLineStyle(Panels.main, form::MAINPANEL_GRAPHVideo, preview, ui::kLineDash);
}

void showUpperTolerance(int pixels) {
    ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMtolUpMm, PixelsToMm(pixels));
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMupperMm, PixelsToMm(pixels));
}

void showLowerTolerance(int pixels) {
    ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMtolLoMm, PixelsToMm(pixels));
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMlowerMm, PixelsToMm(pixels));
}

// Writes a corrected value back; an accepted one is left as typed.
int limitField(int panel, int control, int (*limit)(int)) {
    const int typed = valueOf(panel, control);
    const int v = limit(typed);
    if (v != typed) ui::SetCtrlVal(panel, control, v);
    return v;
}

int helpOnly(int panel, int control, int event, const char* text) {
    if (event == ui::kEventRightClick) ShowHelp(panel, control, text);
    return 0;
}

// Runs once no cycle owns the link: the curve goes to the sensor and is read back.
void storeThresholdNow() {
    std::memcpy(AutoTrackThresholdLine, AutoTrackPreviewLine, sizeof AutoTrackThresholdLine);
    const int percent = valueOf(Panels.optics, form::OPTICSPAGE_SLIDEVideoThreshold);
    const bool ram = valueOf(Panels.optics, form::OPTICSPAGE_BINSWTarget, 1) == 1;
    ParameterFrame.VideoThdAuto = std::uint16_t(percent);
    if (ram) SaveThresholdToRam(std::uint16_t(percent));
    else SaveThresholdToEeprom(std::uint16_t(percent));
    // The sensor takes a moment to build the new curve.
    ui::DelayWithEventProcessing(0.2);
    if (GetVideoBlock(1) != 1) return;
    std::memcpy(AutoTrackThresholdLine, ReceivedThresholdLine, sizeof AutoTrackThresholdLine);
    plotWithThreshold(AutoTrackThresholdLine);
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

void ApplyTriggerCoupling(int mode) {
    const int main = Panels.main, eval = Panels.eval;
    const int outMode = form::EVALPAGE_DROPoutmode;
    if (mode > 0) {
        if (ModelProfile.outputClass == 1) {
            // Two outputs: the trigger needs OUT0, so the output mode follows it.
            ui::SetCtrlVal(eval, outMode, mode < 3 ? 3 : 4);
            setDimmed(eval, outMode, true);
        } else {
            setDimmed(eval, outMode, false);
        }
        setDimmed(eval, form::EVALPAGE_NUMtrgPix, false);
        setVisible(main, form::MAINPANEL_DECOtrigger, true);
        const bool dirtPart = mode >= 3;
        ui::SetCtrlAttribute(main, form::MAINPANEL_NUMtrigPix, ui::kAttrLabelText, dirtPart ? "DARK-PIX" : "TRIGG-PIX");
        setVisible(main, form::MAINPANEL_NUMtrigPix, true);
        setVisible(main, form::MAINPANEL_LEDtrigger, !dirtPart);
        setVisible(main, form::MAINPANEL_LEDdirt, dirtPart);
        setVisible(main, form::MAINPANEL_LEDpart, dirtPart);
        return;
    }
    ui::SetCtrlVal(eval, outMode, 0);
    setDimmed(eval, outMode, false);
    setDimmed(eval, form::EVALPAGE_NUMtrgPix, true);
    ui::SetCtrlAttribute(main, form::MAINPANEL_NUMtrigPix, ui::kAttrLabelText, "TRIGG-PIX");
    for (int c : {form::MAINPANEL_NUMtrigPix, form::MAINPANEL_LEDtrigger, form::MAINPANEL_LEDdirt, form::MAINPANEL_LEDpart})
        setVisible(main, c, false);
}

void ApplyThresholdMode(int mode, bool rawPreview) {
    const ParameterFrameRecord& f = ParameterFrame;
    const int optics = Panels.optics, slider = form::OPTICSPAGE_SLIDEVideoThreshold;
    if (mode == kThdAutoTrack) {
        setDimmed(optics, form::OPTICSPAGE_CBTNSaveThreshold, false);
        ui::SetCtrlVal(optics, slider, int(f.VideoThdAuto));
        plotWithThreshold(rawPreview ? AutoTrackPreviewLine : AutoTrackThresholdLine);
    } else {
        setDimmed(optics, form::OPTICSPAGE_CBTNSaveThreshold, true);
        recomputeThresholdLine(mode, f.VideoThdFix);
        ui::SetCtrlVal(optics, slider, int(f.VideoThdFix));
        plotWithThreshold(ThresholdLine);
    }
    setDimmed(Panels.main, form::MAINPANEL_NUMrefLeft, !(mode == kThdTcLeft || mode == kThdTcLeftRight));
    setDimmed(Panels.main, form::MAINPANEL_NUMrefRight, !(mode == kThdTcRight || mode == kThdTcLeftRight));
}

int CC_DROPevalmode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "EVALUATION-MODE:\nDrop-down element to select an evaluation mode at the sensor.");
}

int CC_DROPintrgMode(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventValueChanged) ApplyTriggerCoupling(valueOf(panel, control));
    return helpOnly(panel, control, event,
                    "INTERNAL-TRIGG-MODE:\nDrop-down element to select an internal trigger mode at the sensor.");
}

int CC_NUMtrgPix(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "MIN-TRIGGER-PIXEL:\nNumerical input to set the minimum number of dark-pixel for the "
                    "internal-trigger event at the sensor.");
}

int CC_DROPpolarity(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "POLARITY:\nDrop-down element to change the polarity (0V,+24VDC) of the digital outputs "
                    "OUT0,OUT1,(OUT2) of the sensor.");
}

int CC_DROPoutmode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "OUT-MODE:\nDrop-down element to select a working mode\nfor the digital outputs "
                    "OUT0,OUT1,(OUT2),\nof the sensor.");
}

int CC_DROPaverage(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "AVERAGE:\nNumber N of line-scans which are stored\nin a ring-buffer. On each main-loop-cycle\n"
                    "a mean-value is calculated out of the ring-buffer.\nThe switching frequency is reduced by 1/N .\n");
}

int CC_DROPanaMode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "ANALOG-OUT:\nDrop-down element to preset the mode of the \n analog out. The analog-output is "
                    "connected to /pin8/red/ of the 8-pole socket.");
}

int CC_DROPzoomMode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "ZOOM-MODE:\nDrop-down element to preset the zoom mode of the analog output.");
}

int CC_NEDITToleranceUP(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventValueChanged)
        showUpperTolerance(limitField(panel, control, [](int t) {
            return LimitUpperTolerance(t, ParameterFrame.TeachValue, pixelCount());
        }));
    return helpOnly(panel, control, event,
                    "TOLERANCE-HIGH:\nNumerical input field to preset the upper\ntolerance limit in [pixel] at the "
                    "hardware.");
}

int CC_NEDITToleranceLO(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventValueChanged)
        showLowerTolerance(
            limitField(panel, control, [](int t) { return LimitLowerTolerance(t, ParameterFrame.TeachValue); }));
    return helpOnly(panel, control, event,
                    "TOLERANCE-LOW:\nNumerical input field to preset the lower tolerance limit in [pixel] at the "
                    "sensor.");
}

int CC_NEDITTeach(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventCommit) {
        const int v = limitField(panel, control, [](int t) { return LimitTeachValue(t, pixelCount()); });
        ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMteachMm, PixelsToMm(v));
    }
    return helpOnly(panel, control, event,
                    "TEACH-VALUE [Pixel]:\nEdit-field to preset the pixel-position of the setpoint value == teach "
                    "value.");
}

int CC_ButtonTeach(int panel, int control, int event, void*, int, int) {
    switch (event) {
        case ui::kEventLeftClick:
            // A press that is not released over the button leaves the teach to the next cycle.
            Acquisition.teachRequest = 1;
            break;
        case ui::kEventCommit:
            if (LinkIdle()) {
                TeachSetpoint();
                Acquisition.teachRequest = 0;
            } else {
                Acquisition.teachRequest = 1;
            }
            break;
        default:
            break;
    }
    return helpOnly(panel, control, event,
                    "TEACH-BUTTON:\nStart teach procedure at sensor.\nThe actual pixel-position == teach value");
}

int CC_SLIDEpower(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "POWER:\nWith this slider, the power of the light-\nsource at the transmitter unit can be set.");
}

int CC_SLIDEVideoThreshold(int panel, int control, int event, void*, int, int) {
    const int mode = valueOf(Panels.optics, form::OPTICSPAGE_DROPvthdmode);
    if (event == ui::kEventLeftClick && mode != kThdFix) {
        // The tracking and correction modes need the video graph to themselves.
        Acquisition.state = kAcqIdle;
    } else if (event == ui::kEventCommit) {
        ShowVideoGraph();
        const int percent = valueOf(panel, control);
        if (mode == kThdAutoTrack) {
            ComputeAutoTrackPreview(VideoSignal, unsigned(percent), AutoTrackPreviewLine, kPoints);
            plotAutoTrackPreview();
        } else {
            recomputeThresholdLine(mode, unsigned(percent));
            plotWithThreshold(ThresholdLine);
        }
    }
    return helpOnly(panel, control, event,
                    "V-THD:\nWith this slider, the video-threshold for the calculation of the edges can be set. It "
                    "is displayed by the green horiz. line!");
}

int CC_DROPvthdmode(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventCommit) ApplyThresholdMode(valueOf(panel, control), RawOn());
    return helpOnly(panel, control, event,
                    "VIDEO-THRESHOLD-MODE:\nFIX_VTHD:   Horizontal video-threshold is used. \nAUTO_TRACK: Video-thd "
                    "is tracked to intensity profile.\nTC_LEFT: Video-thd correction - use first-begin pixels "
                    "\nTC_RIGHT: Video-thd correction - use right-end pixels.");
}

int CC_CBTNSaveThreshold(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventCommit) {
        ShowVideoGraph();
        if (ui::ConfirmPopup("ATTENTION!", "Laser-Light measureing section must be uncovered!") == 1)
            RunWhenLinkFree(storeThresholdNow);
    }
    return helpOnly(panel, control, event,
                    "REFRESH VIDEO-THD:\nWith this button the actual video-threshold is stored to the EEPROM of "
                    "the sensor.\nATTENTION: LIGHT-MEASURING SECTION MUST BE FREE !");
}

int CC_BINSWTarget(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "TARGET SWITCH\nSelect storage location for video-threshold.\nRAM:    store in volatile RAM "
                    "memory.\nEEPROM: store in nonvolatile EEPROM.");
}

int CC_DROP_Trig0Mode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "EXT-IN0-TRIG-MODE:\nSelect a working-mode at DURAX-sensor for the external IN0 digital input "
                    "<pin3> wire of the 8-pole. female connector.");
}

int CC_DROP_Trig1Mode(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "EXT-IN1-TRIG-MODE:\nSelect a working-mode at DURAX-sensor for the external IN1 digital input "
                    "<pin4> wire of the 8-pole. female connector.");
}

int CC_DROP_FilterType(int panel, int control, int event, void*, int, int) {
    return helpOnly(panel, control, event,
                    "SMOOTH-VIDEO-SIGNAL:\nActivate/Deactivate digital filtering of the video-signal. A moving "
                    "average of n-th order is applied to the video-data.");
}

int CC_DROPopMode(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventValueChanged) {
        if (const char* line = ResolutionLine(HardwareInfo.typeCode, valueOf(panel, control)))
            ui::ReplaceTextBoxLine(Panels.calib, form::CALIBPAGE_TEXTcalibInfo, 3, line);
    }
    return helpOnly(panel, control, event,
                    "CCD-OPERATION-MODE:\nWith this binary-switch the operation mode of the ccd-cmos "
                    "linear-sensor-array is set.");
}

int CC_DROPhardware(int panel, int control, int event, void*, int, int) {
    if (event == ui::kEventCommit) {
        const int mode = valueOf(panel, control);
        const bool locked = mode == 1 || mode == 3;
        setDimmed(Panels.eval, form::EVALPAGE_NEDITToleranceUP, locked);
        setDimmed(Panels.eval, form::EVALPAGE_NEDITToleranceLO, locked);
    }
    return helpOnly(panel, control, event,
                    "HARDWARE OPERATION-MODE:\nDrop-down element to enable or disable harware components e.g. the "
                    "button or potentiometer at the sensor-housing.");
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
