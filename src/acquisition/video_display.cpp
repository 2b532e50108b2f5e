/*
 * Sets the video graph's axes, binarises profiles, redraws the pixel bar graph and handles the
 * evaluation limit fields. The chosen unit is kept in feature.videoMillimetres: ApplyVideoXAxis
 * sets it and VideoAxis reads it, so the axis range and the x table stay in step. The bar graph is
 * rebuilt from the session's measurement and parameter frames on each call, while the field
 * callbacks move its cursors directly in between.
 */
#include "video_display.h"

#include <algorithm>
#include <cmath>

#include "acquisition_feature.h"
#include "acquisition_state.h"
#include "form.h"
#include "graph.h"
#include "help.h"
#include "look.h"
#include "measurement_frame.h"
#include "model.h"
#include "page_shows.h"
#include "panel_window.h"
#include "session.h"
#include "ui.h"

namespace {

using look::kGreen;
using look::kRed;

void bar(int main, double from, double to, double y0, double y1, int color) {
    ui::PlotRectangle(main, form::MAINPANEL_GRAPHpixelBar, from, y0, to, y1, color, color);
}

}  // namespace

// Returns a pointer into the session's own tables, so the caller must not free it or use it after
// the session is gone.
const double* VideoAxis(const AcquisitionFeature& feature) {
    const SensorSession& session = feature.ctx.session;
    return feature.videoMillimetres ? session.pixelAxisMm : session.pixelAxis;
}

void ApplyVideoXAxis(AcquisitionFeature& feature, bool millimetres) {
    const SensorSession& session = feature.ctx.session;
    const int main = feature.ctx.window.panels.main, graph = form::MAINPANEL_GRAPHVideo;
    feature.videoMillimetres = millimetres;
    // Millimetres run from 0 to the working range with one decimal; pixels are numbered from 1 and
    // shown whole.
    if (millimetres) ui::SetAxisRange(main, graph, ui::kAxisX, 0.0, session.profile.workingRangeMm);
    else ui::SetAxisRange(main, graph, ui::kAxisX, 1.0, double(session.hardware.pixelCount));
    ui::SetAxisDecimals(main, graph, ui::kAxisX, millimetres ? 1 : 0);
}

void SetupVideoAxes(AcquisitionFeature& feature) {
    const int main = feature.ctx.window.panels.main;
    ui::SetAxisRange(main, form::MAINPANEL_GRAPHVideo, ui::kAxisY, 1.0, double(feature.ctx.session.profile.videoFullScale));
    const bool mm = feature.ctx.session.acquisition.millimetreMode != 0;
    ApplyVideoXAxis(feature, mm);
    ui::SetCtrlVal(main, form::MAINPANEL_TEXTvideoCaption, mm ? "Linear-image-sensor [mm]" : "Linear-image-sensor [pixel]");
}

void BinariseVideo(std::uint16_t* samples, const std::uint16_t* threshold, unsigned fullScale, int points) {
    // The guard keeps a full scale of 0 from wrapping around to the largest unsigned value; a full
    // scale of 1024 gives 1023.
    const std::uint16_t high = std::uint16_t(fullScale > 0 ? fullScale - 1 : 0);
    // Works in place, so the original profile is lost. A sample equal to its threshold becomes 0.
    for (int i = 0; i < points; ++i) samples[i] = samples[i] > threshold[i] ? high : 0;
}

// The red bars in the upper half (y 0.5 to 1) show the side of an edge with the higher reference,
// or both outer sides; the green bars in the lower half show the tolerance range. h is the upper
// and l the lower half-width. With no edge, no red bar is drawn.
void UpdatePixelBarGraph(AcquisitionFeature& feature, int p, int t, int h, int l) {
    const SensorSession& session = feature.ctx.session;
    const int main = feature.ctx.window.panels.main, graph = form::MAINPANEL_GRAPHpixelBar;
    const int n = session.hardware.pixelCount;
    const ParameterFrameRecord& f = session.parameters;
    const ModelProfileRecord& profile = session.profile;
    const MeasurementValues m = UnpackMeasurementFrame(session.measurement);
    auto bar = [main](double from, double to, double y0, double y1, int color) {
        ::bar(main, from, to, y0, y1, color);
    };

    ui::SetAxisRange(main, graph, ui::kAxisX, 1.0, double(n));
    ui::SetGraphCursor(main, graph, 2, f.EvalBegin, 0.5);
    ui::SetGraphCursor(main, graph, 3, f.EvalEnd, 0.5);
    // Each call adds new rectangles, so the earlier ones have to go first or they would pile up.
    ui::DeleteGraphPlot(main, graph, -1);

    const int rangeEnd = profile.validPixelHigh;
    p = std::min<int>(std::max<int>(p, profile.validPixelLow), profile.validPixelHigh);
    // Second limit after the profile's valid range: the cursor stays on the sensor's row even if
    // the profile reaches past it.
    p = std::min(std::max(p, 1), n);
    ui::SetGraphCursor(main, graph, 1, p, 0.5);

    const int e = m.edgeCount, left = m.leftEdge, right = m.rightEdge;
    // With one edge, the bar runs from it to the right end when the right side has the higher
    // reference, otherwise from pixel 1 to the edge; equal references take the second way.
    const bool leftDarker = m.refLeft < m.refRight;
    if (e == 1) {
        if (leftDarker) bar(left, rangeEnd, 0.5, 1.0, kRed);
        else bar(1, left, 0.5, 1.0, kRed);
    } else if (e >= 2) {
        const bool leftBrighter = m.refLeft > m.refRight;
        // With two or more edges, modes 0 and 1 look only at the left or the right edge; other
        // modes mark everything outside the pair.
        if (f.EvalMode == 0) {
            if (leftBrighter) bar(1, left, 0.5, 1.0, kRed);
            else bar(left, rangeEnd, 0.5, 1.0, kRed);
        } else if (f.EvalMode == 1) {
            if (leftBrighter) bar(1, right, 0.5, 1.0, kRed);
            else bar(right, rangeEnd, 0.5, 1.0, kRed);
        } else {
            bar(1, left, 0.5, 1.0, kRed);
            bar(right, rangeEnd, 0.5, 1.0, kRed);
        }
    }

    if (f.EvalMode == 2) {
        if (e > 0) {
            // Here t is a width centred on p, so its edges are expected at p - t / 2 and p + t /
            // 2, and each takes half of the tolerance. With p 500, t 200, h 20 and l 10 the bars
            // are 390 to 405 and 595 to 610: the wider half always points outward.
            int from = p - t / 2 - h / 2, to = p - t / 2 + l / 2;
            if (from < 0) from = 1;
            if (to > n - 1) to = n;
            bar(from, to, 0.0, 0.5, kGreen);
            bar(p + t / 2 - l / 2, p + t / 2 + h / 2, 0.0, 0.5, kGreen);
        }
    } else {
        // In the other modes t is a position, so the range does not follow p: t 3000, l 40 and h
        // 60 give 2960 to 3060.
        int from = t - l, to = t + h;
        if (from < 0) from = 1;
        if (to > n - 1) to = n;
        bar(from, to, 0.0, 0.5, kGreen);
    }
}

int LimitEvalBegin(int v, int firstValid, int lastValid, bool* corrected) {
    *corrected = true;
    if (v < firstValid) return firstValid;
    // One below the last valid pixel leaves room for an end after it: with valid pixels 10 to
    // 5000, 5200 becomes 4999 and 4 becomes 10.
    if (v > lastValid) return lastValid - 1;
    *corrected = false;
    return v;
}

int LimitEvalEnd(int v, int firstValid, int lastValid, bool* corrected) {
    *corrected = true;
    if (v > lastValid) return lastValid;
    // Mirror of LimitEvalBegin: with the same limits, 5 becomes 11, so a corrected end stays above
    // the first valid pixel.
    if (v < firstValid) return firstValid + 1;
    *corrected = false;
    return v;
}

int CC_TOGGButtonRaw(int, int, int event, void* data, int eventData1, int) {
    // The RAW toggle has no help text.
    if (event == ui::kEventValueChanged && eventData1 != 0) {
        SensorSession& session = static_cast<AcquisitionFeature*>(data)->ctx.session;
        const unsigned fullScale = session.profile.videoFullScale;
        for (std::size_t i = 0; i < proto::kVideoSamples; ++i) {
            // The settings are percentages of full scale, giving a flat line across all samples.
            // Multiplying before the integer division matters: 1000 * 45 / 100 is 450, while 45 /
            // 100 alone would be 0.
            session.threshold[i] = std::uint16_t(fullScale * session.parameters.VideoThdFix / 100u);
            session.autoTrackPreview[i] = std::uint16_t(fullScale * session.parameters.VideoThdAuto / 100u);
        }
    }
    return 0;
}

namespace {

// Shared by both limit fields; begin selects the rule, the parameter and the cursor. Only a commit
// is acted on, so half-typed numbers are not corrected.
int edgeField(AcquisitionFeature& feature, int panel, int control, int event, bool begin) {
    if (HelpOnRightClick(feature.ctx.window, panel, control, event)) return 0;
    SensorSession& session = feature.ctx.session;
    if (event != ui::kEventCommit) return 0;
    int v = 0;
    ui::GetCtrlVal(panel, control, &v);
    const int first = session.hardware.firstValidPixel, last = session.hardware.lastValidPixel;
    bool corrected = false;
    v = begin ? LimitEvalBegin(v, first, last, &corrected) : LimitEvalEnd(v, first, last, &corrected);
    // A value inside the limits reaches the frame with the next SEND.
    if (corrected) (begin ? session.parameters.EvalBegin : session.parameters.EvalEnd) = std::uint16_t(v);
    // Written back so that the field and the cursor show the same, possibly corrected, value.
    // Cursors 2 and 3 are the ones UpdatePixelBarGraph places from the parameter frame.
    ui::SetCtrlVal(panel, control, v);
    ui::SetGraphCursor(feature.ctx.window.panels.main, form::MAINPANEL_GRAPHpixelBar, begin ? 2 : 3, v, 1.0);
    return 0;
}

}  // namespace

int CC_NEDITEdgeLeft(int panel, int control, int event, void* data, int, int) {
    return edgeField(*static_cast<AcquisitionFeature*>(data), panel, control, event, true);
}

int CC_NEDITEdgeRight(int panel, int control, int event, void* data, int, int) {
    return edgeField(*static_cast<AcquisitionFeature*>(data), panel, control, event, false);
}

int CC_GRAPHVideo(int panel, int control, int event, void* data, int, int) {
    HelpOnRightClick(static_cast<AcquisitionFeature*>(data)->ctx.window, panel, control, event);
    return 0;
}
