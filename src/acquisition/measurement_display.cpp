#include "measurement_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition_state.h"
#include "events.h"
#include "form.h"
#include "graph.h"
#include "help.h"
#include "look.h"
#include "measurement_frame.h"
#include "model.h"
#include "panels.h"
#include "shared_data.h"
#include "statistics.h"
#include "status_line.h"
#include "ui.h"
#include "video_display.h"
#include "main_views.h"

double RollHistory[kRollHistorySize];

namespace {

using look::kBlack;
using look::kDarkGreen;
using look::kRed;
constexpr double kRepaintInterval = 1.0 / 60.0;

// What the newest frame makes the window show; written out by flush().
struct Shown {
    MeasurementValues m{};
    double value = 0, maximum = 0, minimum = 0;
    double rate = 0;
    int rateDecimals = 1;
    bool out0 = false, out1 = false, dirt = false, part = false;
    bool triggerShown = false, triggerLit = false;
    int position = 1, teach = 1, upper = 0, lower = 0;
    double valueMm = 0, upperMm = 0, lowerMm = 0, teachMm = 0;
    bool outOfTolerance = false;
    bool frame = false;  // a frame is waiting to be written
};

// M-VALUE since RUN, VIDEO or RESET, in pixels; the tolerance window of the
// newest frame for Cp and Cpk (none while the sensor sets it itself).
struct Statistics {
    RunningStatistics values;
    double lower = 0, upper = 0;
    bool twoSided = false;
    bool changed = true;  // the strip is waiting to be written
};

struct RollAxis {
    double low = 0, high = 1;
    bool millimetres = false;
    bool plot = false;  // the history changed since the last flush
};

Shown g_shown;
RollAxis g_roll;
Statistics g_stats;

void flush();
ui::Pacer& pacer() {
    static ui::Pacer p(kRepaintInterval, flush);
    return p;
}

void setInt(int panel, int control, int v) { ui::SetCtrlVal(panel, control, v); }
void setReal(int panel, int control, double v) { ui::SetCtrlVal(panel, control, v); }

int clampTeach(int teach, int n) { return std::min(std::max(teach, 1), n); }

// Half-widths of the tolerance window; none while the sensor's button and
// potentiometer set it.
void halfWidths(int* upper, int* lower) {
    const ParameterFrameRecord& f = ParameterFrame;
    const bool fixed = f.HardwareMode == 1 || f.HardwareMode == 3;
    *upper = fixed ? 0 : f.UpperTolerance;
    *lower = fixed ? 0 : f.LowerTolerance;
}

void writeIndicators() {
    const Shown& s = g_shown;
    const int main = Panels.main;
    setInt(main, form::MAINPANEL_NUMeLeft, s.m.leftEdge);
    setInt(main, form::MAINPANEL_NUMeRight, s.m.rightEdge);
    setInt(main, form::MAINPANEL_NUMmValue, s.m.value);
    setInt(main, form::MAINPANEL_NUMtrigPix, s.m.darkPixels);
    setInt(main, form::MAINPANEL_NUMrefLeft, s.m.refLeft);
    setInt(main, form::MAINPANEL_NUMrefRight, s.m.refRight);
    setReal(main, form::MAINPANEL_NUMvalue, s.value);
    setReal(main, form::MAINPANEL_NUMmax, s.maximum);
    setReal(main, form::MAINPANEL_NUMmin, s.minimum);
    ui::SetCtrlAttribute(main, form::MAINPANEL_NUMrate, ui::kAttrPrecision, s.rateDecimals);
    setReal(main, form::MAINPANEL_NUMrate, s.rate);
    setInt(Panels.eval, form::EVALPAGE_NEDITTeach, s.m.teach);
    setInt(main, form::MAINPANEL_LEDout0, s.out0);
    setInt(main, form::MAINPANEL_LEDout1, s.out1);
    setInt(main, form::MAINPANEL_LEDdirt, s.dirt);
    setInt(main, form::MAINPANEL_LEDpart, s.part);
    if (s.triggerShown) {
        ui::SetCtrlAttribute(main, form::MAINPANEL_NUMtrigPix, ui::kAttrTextBgColor, s.triggerLit ? look::kSilver : look::kLightGrey);
        setInt(main, form::MAINPANEL_LEDtrigger, s.triggerLit);
    }
    setReal(main, form::MAINPANEL_NUMmmValue, s.valueMm);
    setReal(main, form::MAINPANEL_NUMupperMm, s.upperMm);
    setReal(main, form::MAINPANEL_NUMlowerMm, s.lowerMm);
    setReal(Panels.eval, form::EVALPAGE_NUMtolUpMm, s.upperMm);
    setReal(Panels.eval, form::EVALPAGE_NUMtolLoMm, s.lowerMm);
    setReal(Panels.eval, form::EVALPAGE_NUMteachMm, s.teachMm);
    const int colour = s.outOfTolerance ? kRed : kDarkGreen;
    ui::SetCtrlAttribute(main, form::MAINPANEL_NUMmValue, ui::kAttrTextBgColor, colour);
    ui::SetCtrlAttribute(main, form::MAINPANEL_NUMmmValue, ui::kAttrTextBgColor, colour);

    // Calibration capture: a checked step takes the live value.
    int step = 0;
    if (ui::GetCtrlVal(Panels.calibSteps, form::CALIBSTEPSPAGE_CheckStep1, &step) == ui::kOk && step)
        setInt(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMpixel1, s.m.value);
    if (ui::GetCtrlVal(Panels.calibSteps, form::CALIBSTEPSPAGE_CheckStep2, &step) == ui::kOk && step)
        setInt(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMpixel2, s.m.value);

    UpdatePixelBarGraph(s.position, s.teach, s.upper, s.lower);
}

void writeStatistics() {
    const Statistics& st = g_stats;
    const bool mm = Acquisition.millimetreMode != 0;
    const double scale = mm ? CalibrationRecord.umSlopeX16384 / 16384.0 / 1000.0 : 1.0;
    const Capability c = st.twoSided ? CapabilityOf(st.values, st.lower, st.upper) : Capability{};
    const StatisticsTexts t = FormatStatistics(st.values, c, scale, mm ? int(ModelProfile.mmDecimals) : 0);
    const int main = Panels.main;
    const struct {
        int control;
        const char* text;
    } figures[] = {
        {form::MAINPANEL_TEXTstatN, t.n},         {form::MAINPANEL_TEXTstatMean, t.mean},
        {form::MAINPANEL_TEXTstatSigma, t.sigma}, {form::MAINPANEL_TEXTstatMin, t.minimum},
        {form::MAINPANEL_TEXTstatMax, t.maximum}, {form::MAINPANEL_TEXTstatCp, t.cp},
        {form::MAINPANEL_TEXTstatCpk, t.cpk},     {form::MAINPANEL_TEXTstatUnit, mm ? "[mm]" : "[pixel]"},
    };
    for (const auto& f : figures) ui::SetCtrlValUtf8(main, f.control, f.text);
}

void writeRollGraph() {
    const int main = Panels.main, graph = form::MAINPANEL_GRAPHRaw;
    ui::SetStripChartPoints(main, graph, kRollSamples + 1);
    ui::SetAxisCaption(main, graph, ui::kAxisY, g_roll.millimetres ? "Measurement-Value [mm]" : "Measurement-Value [pixel]");
    ui::SetAxisDecimals(main, graph, ui::kAxisY, g_roll.millimetres ? 2 : 0);
    ui::SetAxisRange(main, graph, ui::kAxisY, g_roll.low, g_roll.high);
    ui::ClearStripChart(main, graph);
    ui::PlotStripChart(main, graph, RollHistory, kRollHistorySize);
}

void flush() {
    if (Panels.main <= 0) return;
    if (g_shown.frame) writeIndicators();
    if (g_roll.plot) writeRollGraph();
    if (g_stats.changed) writeStatistics();
    g_shown.frame = false;
    g_roll.plot = false;
    g_stats.changed = false;
    FlushStatusLineSoon();
}

}  // namespace

int EvaluatedPosition(int evalMode, int leftEdge, int rightEdge) {
    if (evalMode == 0) return leftEdge;
    if (evalMode == 1) return rightEdge;
    if (leftEdge == 0 || rightEdge == 0) return 1;
    return (leftEdge + rightEdge) / 2;
}

void LedPair(unsigned word, bool* first, bool* second) {
    *first = word == 1 || word == 3;
    *second = word == 2 || word == 3;
}

double FrameRate(std::uint32_t cycleMicros, int* decimals) {
    // No cycle time, no rate: 0 rather than a division by zero.
    const double r = cycleMicros == 0 ? 0.0 : 1000000.0 / double(cycleMicros);
    if (r > 10) {
        *decimals = 0;
        return std::round(r);
    }
    *decimals = 1;
    return r;
}

ZoomRange RollZoomWindow(int t, int v, int upper, int lower) {
    ZoomRange z{};
    if (lower < 40) {
        z.low = t - 40;
        if (v < z.low) z.low = v - 60;
    } else {
        z.low = t - 2 * lower;
        if (v < z.low) z.low = v - 100;
    }
    if (upper < 40) {
        z.high = t + 40;
        if (v > z.high) z.high = v + 60;
    } else {
        z.high = t + 2 * upper;
        if (v > z.high) z.high = v + 100;
    }
    return z;
}

void ExtremeTraces(int analogMode, int value, int maximum, int minimum, int pixelCount, int* a, int* b) {
    switch (analogMode) {
        case 0: *a = value; *b = value; break;
        case 1: *a = maximum; *b = value; break;
        // A minimum at the end of the row means none has been seen yet.
        case 2: *a = value; *b = minimum == pixelCount - 1 ? 1 : minimum; break;
        case 3: *a = maximum; *b = minimum; break;
        default: *a = 1; *b = pixelCount - 1; break;
    }
}

void ShowMeasurementFrame() {
    const ParameterFrameRecord& f = ParameterFrame;
    const int n = HardwareInfo.pixelCount;
    Shown& s = g_shown;
    s.m = UnpackMeasurementFrame(MeasurementFrame);
    const MeasurementValues& m = s.m;
    ModelProfile.referenceLeft = m.refLeft;
    ModelProfile.referenceRight = m.refRight;

    const double umPerPixel = CalibrationRecord.umSlopeX16384 / 16384.0;
    const double scale = Acquisition.millimetreMode ? umPerPixel / 1000.0 : 1.0;
    s.value = m.value * scale;
    s.maximum = m.maximum * scale;
    s.minimum = m.minimum * scale;
    s.rate = FrameRate(m.cycleTime, &s.rateDecimals);

    s.teach = clampTeach(m.teach, n);
    LedPair(m.outputs, &s.out0, &s.out1);
    LedPair(m.dirtPart, &s.dirt, &s.part);
    s.triggerShown = f.IntTriggerMode > 0;
    s.triggerLit = m.darkPixels > f.TriggerPixel;

    s.position = EvaluatedPosition(f.EvalMode, m.leftEdge, m.rightEdge);
    halfWidths(&s.upper, &s.lower);
    const int upperLimit = std::min(s.teach + s.upper, n - 1);
    const int lowerLimit = std::max(s.teach - s.lower, 1);

    s.valueMm = m.valueUm / 1000.0;
    s.upperMm = PixelsToMm(s.upper);
    s.lowerMm = PixelsToMm(s.lower);
    s.teachMm = PixelsToMm(s.teach);
    s.outOfTolerance = m.value > upperLimit || m.value < lowerLimit;
    s.frame = true;

    Statistics& st = g_stats;
    st.values.Add(m.value);
    st.lower = lowerLimit;
    st.upper = upperLimit;
    st.twoSided = s.upper > 0 || s.lower > 0;
    st.changed = true;
    pacer().Request();
}

void ResetMeasurementStatistics() {
    g_stats.values.Reset();
    g_stats.changed = true;
    pacer().Request();
}

void PlotRollGraph() {
    const MeasurementValues m = UnpackMeasurementFrame(MeasurementFrame);
    const int n = HardwareInfo.pixelCount;
    const int v = m.value;
    int a = 0, b = 0;
    ExtremeTraces(ParameterFrame.AnalogOutMode, v, m.maximum, m.minimum, n, &a, &b);
    const int t = clampTeach(m.teach, n);
    int upper = 0, lower = 0;
    halfWidths(&upper, &lower);
    int upperLimit = t + upper, lowerLimit = t - lower;
    ZoomRange z = RollZoomWindow(t, v, upper, lower);

    std::memmove(RollHistory, RollHistory + kRollTraces, sizeof(double) * (kRollHistorySize - kRollTraces));
    upperLimit = std::min(upperLimit, n - 1);
    lowerLimit = std::max(lowerLimit, 1);
    z.high = std::min(z.high, n - 1);
    z.low = std::max(z.low, 1);

    double sample[kRollTraces] = {double(upperLimit), double(lowerLimit), double(t), double(v), double(b), double(a)};
    double fullScale = n, low = z.low, high = z.high;
    g_roll.millimetres = Acquisition.millimetreMode != 0;
    if (g_roll.millimetres) {
        const double k = ModelProfile.mmPerPixel;
        for (double& x : sample) x *= k;
        fullScale = std::ceil(ModelProfile.workingRangeMm);
        low = std::trunc(k * z.low);
        high = std::ceil(k * z.high);
    }
    std::memcpy(RollHistory + kRollHistorySize - kRollTraces, sample, sizeof sample);

    int zoom = 0;
    ui::GetCtrlVal(Panels.main, form::MAINPANEL_TOGGButtonZoom, &zoom);
    if (zoom) {
        g_roll.low = low;
        // An empty window cannot be drawn: keep at least one unit.
        g_roll.high = high > low ? high : low + 1;
    } else {
        g_roll.low = 0;
        g_roll.high = fullScale;
    }
    g_roll.plot = true;
    pacer().Request();
}

void FlushMeasurementDisplay() { pacer().Flush(); }

void PrepareRollGraph() {
    const int main = Panels.main, graph = form::MAINPANEL_GRAPHRaw;
    int traces = 0, points = 0;
    ui::GetStripChartSize(main, graph, &traces, &points);
    // A new trace count clears the chart: keep the history when it is right already.
    if (traces != kRollTraces) ui::SetStripChartTraces(main, graph, kRollTraces);
    ui::SetStripChartPoints(main, graph, kRollSamples + 1);
    const int colours[kRollTraces] = {kDarkGreen, kDarkGreen, kBlack, kRed, kRed, kRed};
    for (int i = 0; i < kRollTraces; ++i) ui::SetStripChartTraceColor(main, graph, i + 1, colours[i]);
}

void ApplyDisplayUnits() {
    const int main = Panels.main;
    int mm = 0;
    ui::GetCtrlVal(main, form::MAINPANEL_BINSWmillimeter, &mm);
    const ModelProfileRecord& p = ModelProfile;
    Acquisition.millimetreMode = mm == 1 ? 1 : 0;
    ApplyVideoXAxis(mm == 1);
    ui::SetAxisRange(main, form::MAINPANEL_GRAPHRaw, ui::kAxisY, 1.0,
                     mm == 1 ? std::ceil(p.workingRangeMm) : double(p.videoFullScale));
    ui::SetCtrlVal(main, form::MAINPANEL_TEXTvideoCaption,
                   mm == 1 ? "Linear-image-sensor [mm]" : "linear-image-sensor [pixel]");
    const int decimals = mm == 1 ? int(p.mmDecimals) : 0;
    for (int c : {form::MAINPANEL_NUMvalue, form::MAINPANEL_NUMmax, form::MAINPANEL_NUMmin})
        ui::SetCtrlAttribute(main, c, ui::kAttrPrecision, decimals);
    // The statistics follow the unit at once, also while no frame comes.
    g_stats.changed = true;
    pacer().Request();
}

int CC_BINSWmillimeter(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    if (event == ui::kEventValueChanged) {
        ApplyDisplayUnits();
        if (Acquisition.state == kAcqIdle) {
            int mode = 0;
            ui::GetCtrlVal(Panels.optics, form::OPTICSPAGE_DROPvthdmode, &mode);
            PlotVideo(VideoSignal, mode == 0 ? ThresholdLine : ReceivedThresholdLine, ActiveVideoAxis,
                      int(proto::kVideoSamples));
        }
    }
    return 0;
}

int CC_TOGGButtonZoom(int panel, int control, int event, void*, int, int) {
    HelpOnRightClick(panel, control, event);
    return 0;
}

int CC_DECOmaxmin1(int, int, int event, void*, int, int) {
    if (event != ui::kEventLeftDoubleClick) return 0;
    const bool show = Acquisition.maxMinDisplay == 0;
    ShowMaxMinGroup(show);
    look::SetVisible(Panels.main, form::MAINPANEL_DECOmaxmin1, true);
    Acquisition.maxMinDisplay = show ? 1 : 0;
    return 0;
}

int CC_GRAPHRaw(int panel, int control, int event, void*, int, int) {
    HelpOnRightClick(panel, control, event);
    return 0;
}
