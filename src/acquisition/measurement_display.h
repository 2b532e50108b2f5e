// One measurement frame on the window: indicators, LEDs, tolerance colours,
// the roll graph with its automatic zoom, and the MM/PIXEL, ZOOM and max/min
// controls.
//
// Every frame updates the computed values and the roll history; the widgets
// and graphs are written at most about 60 times a second (and at once by
// FlushMeasurementDisplay), so any frame rate leaves the window responsive.
#pragma once

#include <cstdint>
#include <functional>

#include "events.h"
#include "measurement_frame.h"
#include "statistics.h"

class AcquisitionFeature;
struct PanelWindow;

inline constexpr int kRollTraces = 6;
inline constexpr int kRollSamples = 100;
inline constexpr int kRollHistorySize = kRollTraces * kRollSamples;

// What the newest frame makes the window show; written out at the next repaint.
struct ShownFrame {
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

// M-VALUE since RUN, VIDEO or RESET, in pixels, with the tolerance window of
// the newest frame for Cp and Cpk (none while the sensor sets it itself).
struct ShownStatistics {
    SampleStatistics sample;
    bool changed = true;  // the strip is waiting to be written
};

struct RollAxis {
    double low = 0, high = 1;
    bool millimetres = false;
    bool plot = false;  // the history changed since the last flush
};

struct MeasurementDisplay {
    // `flush` writes what waits to the window.
    explicit MeasurementDisplay(std::function<void()> flush);

    ShownFrame shown;
    RollAxis roll;
    ShownStatistics stats;
    // The last 100 samples of the six traces, interleaved, oldest first:
    // upper limit, lower limit, teach value, measurement value, extreme B, extreme A.
    double rollHistory[kRollHistorySize] = {};
    ui::Pacer pacer;
};

void ShowMeasurementFrame(AcquisitionFeature& feature);
// Starts the statistics of M-VALUE afresh (RUN, VIDEO and RESET do).
void ResetMeasurementStatistics(AcquisitionFeature& feature);
void PlotRollGraph(AcquisitionFeature& feature);
// Writes what the last frames computed to the window now.
void FlushMeasurementDisplay(AcquisitionFeature& feature);
// Roll graph with 6 traces, 101 points per screen, in its colours.
void PrepareRollGraph(PanelWindow& window);
// The MM/PIXEL switch position applied: millimetre mode, active video x
// table, graph axes, video caption and the decimals of the max/min group.
void ApplyDisplayUnits(AcquisitionFeature& feature);

// ---- the rules, apart from the window ----

// Evaluated position by evaluation mode: left edge, right edge, or the middle
// of both (1 when an edge is missing).
int EvaluatedPosition(int evalMode, int leftEdge, int rightEdge);

// Two LEDs from a word: 1 first, 2 second, 3 both, anything else none.
void LedPair(unsigned word, bool* first, bool* second);

// Frames per second from the sensor's cycle time in microseconds, and the
// decimals to show it with: 0 above 10/s, else 1. A cycle time of 0 gives 0.
double FrameRate(std::uint32_t cycleMicros, int* decimals);

// The roll graph's zoom window around the teach value t for the value v,
// before it is limited to the pixel row.
struct ZoomRange {
    int low;
    int high;
};
ZoomRange RollZoomWindow(int t, int v, int upper, int lower);

// The two extreme traces (A, B) by analog output mode.
void ExtremeTraces(int analogMode, int value, int maximum, int minimum, int pixelCount, int* a, int* b);

int CC_BINSWmillimeter(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_TOGGButtonZoom(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DECOmaxmin1(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_GRAPHRaw(int panel, int control, int event, void* data, int eventData1, int eventData2);
