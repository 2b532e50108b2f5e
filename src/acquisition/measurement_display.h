// One measurement frame on the window: indicators, LEDs, tolerance colours,
// the roll graph with its automatic zoom, and the MM/PIXEL, ZOOM and max/min
// controls.
//
// Every frame updates the computed values and the roll history; the widgets
// and graphs are written at most about 60 times a second (and at once by
// FlushMeasurementDisplay), so any frame rate leaves the window responsive.
#pragma once

#include <cstdint>

inline constexpr int kRollTraces = 6;
inline constexpr int kRollSamples = 100;
inline constexpr int kRollHistorySize = kRollTraces * kRollSamples;

// The last 100 samples of the six traces, interleaved, oldest first:
// upper limit, lower limit, teach value, measurement value, extreme B, extreme A.
extern double RollHistory[kRollHistorySize];

void ShowMeasurementFrame();
// Starts the statistics of M-VALUE afresh (RUN, VIDEO and RESET do).
void ResetMeasurementStatistics();
void PlotRollGraph();
// Writes what the last frames computed to the window now.
void FlushMeasurementDisplay();
// Roll graph with 6 traces, 101 points per screen, in its colours.
void PrepareRollGraph();
// The MM/PIXEL switch position applied: millimetre mode, active video x
// table, graph axes, video caption and the decimals of the max/min group.
void ApplyDisplayUnits();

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
