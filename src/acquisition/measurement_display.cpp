/*
 * Turns measurement frames into the numbers, LEDs, statistics and roll graph of the main window.
 * Storing and drawing are separate: ShowMeasurementFrame and PlotRollGraph only fill the feature's
 * display state, set a flag and ask the pacer for a repaint. The pacer then calls flush, which
 * draws the flagged parts and clears the flags. Frames that arrive between two repaints thus share
 * one: the indicators show the latest, while the statistics and the roll history have taken in
 * each. ApplyDisplayUnits sets the millimetre mode that these steps read.
 */
#include "measurement_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "acquisition_feature.h"
#include "acquisition_state.h"
#include "events.h"
#include "form.h"
#include "graph.h"
#include "help.h"
#include "look.h"
#include "measurement_frame.h"
#include "model.h"
#include "page_shows.h"
#include "panel_window.h"
#include "session.h"
#include "statistics.h"
#include "status_line.h"
#include "ui.h"
#include "video_display.h"
#include "main_views.h"

namespace {

using look::kBlack;
using look::kDarkGreen;
using look::kRed;
constexpr double kRepaintInterval = 1.0 / 60.0;

void setInt(int panel, int control, int v) { ui::SetCtrlVal(panel, control, v); }
void setReal(int panel, int control, double v) { ui::SetCtrlVal(panel, control, v); }

// Takes its values from the stored frame and not from the session, so all indicators of one
// repaint belong to the same measurement.
void writeIndicators(AcquisitionFeature& feature) {
    const ShownFrame& s = feature.display.shown;
    const int main = feature.ctx.window.panels.main;
    setInt(main, form::MAINPANEL_NUMeLeft, s.m.leftEdge);
    setInt(main, form::MAINPANEL_NUMeRight, s.m.rightEdge);
    setInt(main, form::MAINPANEL_NUMmValue, s.m.value);
    setInt(main, form::MAINPANEL_NUMtrigPix, s.m.darkPixels);
    setInt(main, form::MAINPANEL_NUMrefLeft, s.m.refLeft);
    setInt(main, form::MAINPANEL_NUMrefRight, s.m.refRight);
    setReal(main, form::MAINPANEL_NUMvalue, s.value);
    setReal(main, form::MAINPANEL_NUMmax, s.maximum);
    setReal(main, form::MAINPANEL_NUMmin, s.minimum);
    // FrameRate switches between 0 and 1 decimals, so the precision has to be written along with
    // the rate.
    ui::SetCtrlAttribute(main, form::MAINPANEL_NUMrate, ui::kAttrPrecision, s.rateDecimals);
    setReal(main, form::MAINPANEL_NUMrate, s.rate);
    setInt(main, form::MAINPANEL_LEDout0, s.out0);
    setInt(main, form::MAINPANEL_LEDout1, s.out1);
    setInt(main, form::MAINPANEL_LEDdirt, s.dirt);
    setInt(main, form::MAINPANEL_LEDpart, s.part);
    // With the trigger off, the LED and the background are left alone, which leaves the LED to the
    // sampleLed show.
    if (s.triggerShown) {
        ui::SetCtrlAttribute(main, form::MAINPANEL_NUMtrigPix, ui::kAttrTextBgColor, s.triggerLit ? look::kSilver : look::kLightGrey);
        setInt(main, form::MAINPANEL_LEDtrigger, s.triggerLit);
    }
    setReal(main, form::MAINPANEL_NUMmmValue, s.valueMm);
    setReal(main, form::MAINPANEL_NUMupperMm, s.upperMm);
    setReal(main, form::MAINPANEL_NUMlowerMm, s.lowerMm);
    Show(feature.ctx.shows, &PageShows::evaluationLive, s.m.teach, s.upperMm, s.lowerMm, s.teachMm);
    const int colour = s.outOfTolerance ? kRed : kDarkGreen;
    ui::SetCtrlAttribute(main, form::MAINPANEL_NUMmValue, ui::kAttrTextBgColor, colour);
    ui::SetCtrlAttribute(main, form::MAINPANEL_NUMmmValue, ui::kAttrTextBgColor, colour);

    // Calibration capture: a checked step takes the live value.
    Show(feature.ctx.shows, &PageShows::calibrationStepsPixel, s.m.value);

    UpdatePixelBarGraph(feature, s.position, s.teach, s.upper, s.lower);
}

// The sample is kept in pixels and scaled only here, so a change of unit converts the figures
// already collected. A umSlopeX16384 of 163840 means 10 um per pixel and a scale of 0.01 mm.
void writeStatistics(AcquisitionFeature& feature) {
    const SensorSession& session = feature.ctx.session;
    const ShownStatistics& st = feature.display.stats;
    const bool mm = session.acquisition.millimetreMode != 0;
    const double scale = mm ? session.calibration.umSlopeX16384 / 16384.0 / 1000.0 : 1.0;
    const Capability c = st.sample.CapabilityNow();
    const StatisticsTexts t = FormatStatistics(st.sample.values, c, scale, mm ? int(session.profile.mmDecimals) : 0);
    const int main = feature.ctx.window.panels.main;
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

void writeRollGraph(AcquisitionFeature& feature) {
    const RollAxis& roll = feature.display.roll;
    const int main = feature.ctx.window.panels.main, graph = form::MAINPANEL_GRAPHRaw;
    ui::SetStripChartPoints(main, graph, kRollSamples + 1);
    // rollCsv looks for "[mm]" in this caption to learn the unit of the samples; a change to the
    // text must keep that mark.
    ui::SetAxisCaption(main, graph, ui::kAxisY, roll.millimetres ? "Measurement-Value [mm]" : "Measurement-Value [pixel]");
    ui::SetAxisDecimals(main, graph, ui::kAxisY, roll.millimetres ? 2 : 0);
    ui::SetAxisRange(main, graph, ui::kAxisY, roll.low, roll.high);
    // The whole history is drawn anew each time instead of appending one sample, so samples stored
    // between two repaints are not lost.
    ui::ClearStripChart(main, graph);
    ui::PlotStripChart(main, graph, feature.display.rollHistory, kRollHistorySize);
}

void flush(AcquisitionFeature& feature) {
    MeasurementDisplay& d = feature.display;
    // Without a main panel the flags stay set, and what is pending is drawn by the first flush
    // that finds one.
    if (feature.ctx.window.panels.main <= 0) return;
    if (d.shown.frame) writeIndicators(feature);
    if (d.roll.plot) writeRollGraph(feature);
    if (d.stats.changed) writeStatistics(feature);
    // The graphs are shown in the same repaint as the indicators.
    ui::DrawPendingGraph(feature.ctx.window.panels.main, form::MAINPANEL_GRAPHRaw);
    ui::DrawPendingGraph(feature.ctx.window.panels.main, form::MAINPANEL_GRAPHpixelBar);
    d.shown.frame = false;
    d.roll.plot = false;
    d.stats.changed = false;
    FlushStatusLineSoon(feature.ctx.window);
}

}  // namespace

MeasurementDisplay::MeasurementDisplay(std::function<void()> flush) : pacer(kRepaintInterval, std::move(flush)) {}

// The pacer's callback keeps the address of this feature, so the object must not be moved or
// copied to another place.
AcquisitionFeature::AcquisitionFeature(PanelContext& context)
    : ctx(context), display([this] { flush(*this); }) {}

// The shows and hooks belong to the context, which must still exist here. Setting them to null
// keeps the other features from calling lambdas that refer to a destroyed feature; the list goes
// beyond what InstallMainViewShows installs.
AcquisitionFeature::~AcquisitionFeature() {
    PageShows& s = ctx.shows;
    auto clear = [](auto&... shows) { ((shows = nullptr), ...); };
    clear(s.upperToleranceMm, s.lowerToleranceMm, s.triggerDisplay, s.referenceDisplays, s.pixelBarTeach,
          s.pixelBarMarks, s.videoGraph, s.maxMinGroup, s.sampleLed, s.videoThreshold, s.acquisitionBusy,
          s.acquisitionModel, s.pixelBarStart, s.millimetreSwitch, s.stopFocus, s.acquisitionAbsent);
    clear(ctx.hooks.runCycle, ctx.hooks.showFrame);
}

// Modes other than 0 and 1 take the middle, rounded down: edges 100 and 205 give 152. If one edge
// is 0 the result is 1, so 0 and 200 do not pass for a part centred at 100.
int EvaluatedPosition(int evalMode, int leftEdge, int rightEdge) {
    if (evalMode == 0) return leftEdge;
    if (evalMode == 1) return rightEdge;
    if (leftEdge == 0 || rightEdge == 0) return 1;
    return (leftEdge + rightEdge) / 2;
}

// Compares whole values rather than testing bits: 1 lights the first, 2 the second, 3 both, and
// any other word, such as 5, neither.
void LedPair(unsigned word, bool* first, bool* second) {
    *first = word == 1 || word == 3;
    *second = word == 2 || word == 3;
}

// A cycle of 250 us gives 4000 without decimals, one of 400000 us gives 2.5 with one. Exactly 10
// still counts as slow and keeps its decimal.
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

// Each side reaches 40 pixels from the teach value t, or twice the half width once that is 40 or
// more. A value v outside moves its side further out: with t = 500 and lower = 10, low is 460, and
// v = 450 makes it 390. The result can lie outside the sensor row; PlotRollGraph limits it.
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

// An extreme that the mode does not use takes the measured value, so its trace lies on the
// measurement trace. An unknown mode puts the traces at the two ends of the row. In mode 2 with
// 2048 pixels, a minimum of 2047 is drawn at 1.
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

// Stores the frame for the next repaint and draws nothing itself. The session's measurement,
// parameters and calibration must already belong together, because the limits and millimetre
// values are worked out from all three.
void ShowMeasurementFrame(AcquisitionFeature& feature) {
    SensorSession& session = feature.ctx.session;
    const ParameterFrameRecord& f = session.parameters;
    const int n = session.hardware.pixelCount;
    ShownFrame& s = feature.display.shown;
    s.m = UnpackMeasurementFrame(session.measurement);
    const MeasurementValues& m = s.m;
    // Also updates the profile, so code that reads the references there gets those of the latest
    // frame.
    session.profile.referenceLeft = m.refLeft;
    session.profile.referenceRight = m.refRight;

    // The slope is a fixed-point number: 32768 means 2 um per pixel, so in millimetre mode a value
    // of 500 is shown as 1.0.
    const double umPerPixel = session.calibration.umSlopeX16384 / 16384.0;
    const double scale = session.acquisition.millimetreMode ? umPerPixel / 1000.0 : 1.0;
    s.value = m.value * scale;
    s.maximum = m.maximum * scale;
    s.minimum = m.minimum * scale;
    s.rate = FrameRate(m.cycleTime, &s.rateDecimals);

    // Limited to the row for the pixel bar and the teach display in millimetres: 0 becomes 1. The
    // tolerance window below is still computed from the teach value as received.
    s.teach = std::min(std::max(int(m.teach), 1), n);
    LedPair(m.outputs, &s.out0, &s.out1);
    LedPair(m.dirtPart, &s.dirt, &s.part);
    s.triggerShown = f.IntTriggerMode > 0;
    // Strictly more: a count equal to TriggerPixel leaves the LED dark.
    s.triggerLit = m.darkPixels > f.TriggerPixel;

    s.position = EvaluatedPosition(f.EvalMode, m.leftEdge, m.rightEdge);
    const ToleranceWindow window = ToleranceWindowOf(f, m.teach, n);
    // These are distances from the teach value, not positions, and so are upperMm and lowerMm
    // below. The positions, window.upper and window.lower, serve the tolerance check.
    s.upper = window.upperHalfWidth;
    s.lower = window.lowerHalfWidth;

    // The frame brings this value in micrometres, so it does not depend on the slope that the
    // limits below are converted with.
    s.valueMm = m.valueUm / 1000.0;
    s.upperMm = PixelsToMm(session.calibration, s.upper);
    s.lowerMm = PixelsToMm(session.calibration, s.lower);
    s.teachMm = PixelsToMm(session.calibration, s.teach);
    // The limits themselves are within tolerance: with a window of 480 to 520, 520 is shown green
    // and 521 red.
    s.outOfTolerance = m.value > window.upper || m.value < window.lower;
    s.frame = true;

    ShownStatistics& st = feature.display.stats;
    // Added here and not at the repaint, so frames that share a repaint still count one by one.
    st.sample.Add(m.value, window);
    st.changed = true;
    feature.display.pacer.Request();
}

// Asks for a repaint itself, so the emptied figures appear even when no further frame comes.
void ResetMeasurementStatistics(AcquisitionFeature& feature) {
    feature.display.stats.sample.Reset();
    feature.display.stats.changed = true;
    feature.display.pacer.Request();
}

// Unpacks the session's measurement itself, so it does not need ShowMeasurementFrame to have run
// first. Each call adds one sample of kRollTraces values at the end of the history, even if
// several calls share one repaint.
void PlotRollGraph(AcquisitionFeature& feature) {
    const SensorSession& session = feature.ctx.session;
    MeasurementDisplay& d = feature.display;
    double* history = d.rollHistory;
    const MeasurementValues m = UnpackMeasurementFrame(session.measurement);
    const int n = session.hardware.pixelCount;
    const int v = m.value;
    int a = 0, b = 0;
    ExtremeTraces(session.parameters.AnalogOutMode, v, m.maximum, m.minimum, n, &a, &b);
    const ToleranceWindow window = ToleranceWindowOf(session.parameters, m.teach, n);
    const int t = window.teach;
    ZoomRange z = RollZoomWindow(t, v, window.upperHalfWidth, window.lowerHalfWidth);

    // Drops the oldest sample and frees the last place for the new one. Source and target overlap,
    // which memmove allows and memcpy does not.
    std::memmove(history, history + kRollTraces, sizeof(double) * (kRollHistorySize - kRollTraces));
    const int upperLimit = window.upper, lowerLimit = window.lower;
    z.high = std::min(z.high, n - 1);
    z.low = std::max(z.low, 1);

    // This order fixes the trace numbers: the colours in PrepareRollGraph and the column names in
    // RollGraphCsv rely on it.
    double sample[kRollTraces] = {double(upperLimit), double(lowerLimit), double(t), double(v), double(b), double(a)};
    double fullScale = n, low = z.low, high = z.high;
    d.roll.millimetres = session.acquisition.millimetreMode != 0;
    // The history holds values in the unit shown, so the sample is converted before it is copied
    // in. The zoom limits are widened to whole millimetres: at 0.01 mm per pixel, 460 to 540
    // becomes 4 to 6.
    if (d.roll.millimetres) {
        const double k = session.profile.mmPerPixel;
        for (double& x : sample) x *= k;
        fullScale = std::ceil(session.profile.workingRangeMm);
        low = std::trunc(k * z.low);
        high = std::ceil(k * z.high);
    }
    std::memcpy(history + kRollHistorySize - kRollTraces, sample, sizeof sample);

    // The toggle is read with each sample; switched off, the axis runs from 0 to the full row or
    // to the working range rounded up.
    int zoom = 0;
    ui::GetCtrlVal(feature.ctx.window.panels.main, form::MAINPANEL_TOGGButtonZoom, &zoom);
    if (zoom) {
        d.roll.low = low;
        // An empty window cannot be drawn: keep at least one unit.
        d.roll.high = high > low ? high : low + 1;
    } else {
        d.roll.low = 0;
        d.roll.high = fullScale;
    }
    d.roll.plot = true;
    d.pacer.Request();
}

void FlushMeasurementDisplay(AcquisitionFeature& feature) { feature.display.pacer.Flush(); }

// Trace numbers start at 1. The two limits are green, the teach value is black, and the
// measurement and both extremes share red.
void PrepareRollGraph(PanelWindow& window) {
    const int main = window.panels.main, graph = form::MAINPANEL_GRAPHRaw;
    int traces = 0, points = 0;
    ui::GetStripChartSize(main, graph, &traces, &points);
    // A new trace count clears the chart: keep the history when it is right already.
    if (traces != kRollTraces) ui::SetStripChartTraces(main, graph, kRollTraces);
    ui::SetStripChartPoints(main, graph, kRollSamples + 1);
    const int colours[kRollTraces] = {kDarkGreen, kDarkGreen, kBlack, kRed, kRed, kRed};
    for (int i = 0; i < kRollTraces; ++i) ui::SetStripChartTraceColor(main, graph, i + 1, colours[i]);
}

void ApplyDisplayUnits(AcquisitionFeature& feature) {
    const int main = feature.ctx.window.panels.main;
    int mm = 0;
    ui::GetCtrlVal(main, form::MAINPANEL_BINSWmillimeter, &mm);
    const ModelProfileRecord& p = feature.ctx.session.profile;
    // Set before the repaint is requested, because writeStatistics reads it when it draws.
    feature.ctx.session.acquisition.millimetreMode = mm == 1 ? 1 : 0;
    ApplyVideoXAxis(feature, mm == 1);
    // Holds only until the next roll plot is drawn: writeRollGraph then sets the range stored by
    // PlotRollGraph.
    ui::SetAxisRange(main, form::MAINPANEL_GRAPHRaw, ui::kAxisY, 1.0,
                     mm == 1 ? std::ceil(p.workingRangeMm) : double(p.videoFullScale));
    ui::SetCtrlVal(main, form::MAINPANEL_TEXTvideoCaption,
                   mm == 1 ? "Linear-image-sensor [mm]" : "linear-image-sensor [pixel]");
    const int decimals = mm == 1 ? int(p.mmDecimals) : 0;
    for (int c : {form::MAINPANEL_NUMvalue, form::MAINPANEL_NUMmax, form::MAINPANEL_NUMmin})
        ui::SetCtrlAttribute(main, c, ui::kAttrPrecision, decimals);
    // The statistics follow the unit at once, also while no frame comes.
    feature.display.stats.changed = true;
    feature.display.pacer.Request();
}

int CC_BINSWmillimeter(int panel, int control, int event, void* data, int, int) {
    auto& feature = *static_cast<AcquisitionFeature*>(data);
    SensorSession& session = feature.ctx.session;
    if (HelpOnRightClick(feature.ctx.window, panel, control, event)) return 0;
    if (event == ui::kEventValueChanged) {
        ApplyDisplayUnits(feature);
        // While idle, no new frame redraws the video graph, so the stored curves are plotted again
        // here. This must follow ApplyDisplayUnits, which sets up the x axis for the new unit.
        if (session.acquisition.state == kAcqIdle) {
            int mode = 0;
            ui::GetCtrlVal(feature.ctx.window.panels.optics, form::OPTICSPAGE_DROPvthdmode, &mode);
            PlotVideo(feature.ctx.window, session.video, mode == 0 ? session.threshold : session.receivedThreshold,
                      VideoAxis(feature), int(proto::kVideoSamples));
        }
    }
    return 0;
}

// A click needs no work here: PlotRollGraph reads the toggle, so the new range appears with the
// next plotted sample.
int CC_TOGGButtonZoom(int panel, int control, int event, void* data, int, int) {
    HelpOnRightClick(static_cast<AcquisitionFeature*>(data)->ctx.window, panel, control, event);
    return 0;
}

int CC_DECOmaxmin1(int, int, int event, void* data, int, int) {
    if (event != ui::kEventLeftDoubleClick) return 0;
    auto& feature = *static_cast<AcquisitionFeature*>(data);
    AcquisitionShared& acquisition = feature.ctx.session.acquisition;
    const bool show = acquisition.maxMinDisplay == 0;
    ShowMaxMinGroup(feature.ctx.window, show);
    // The decoration is shown in both cases, so there is still something to double-click when the
    // group is hidden.
    look::SetVisible(feature.ctx.window.panels.main, form::MAINPANEL_DECOmaxmin1, true);
    acquisition.maxMinDisplay = show ? 1 : 0;
    return 0;
}

int CC_GRAPHRaw(int panel, int control, int event, void* data, int, int) {
    HelpOnRightClick(static_cast<AcquisitionFeature*>(data)->ctx.window, panel, control, event);
    return 0;
}
