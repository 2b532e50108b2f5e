// Graphs and strip charts (QCustomPlot controls of the form).
//
// Drawing calls only change the graph's content and mark it for a redraw; the
// graph is redrawn once on the next turn of the event loop, however many calls
// came before. RefreshGraph draws at once.
#pragma once

#include <cstdint>
#include <vector>

#include "uistatus.h"

namespace ui {

enum GraphAxis : int { kAxisX = 0, kAxisY = 1 };

// XY plots: a connected line in colour 0xRRGGBB. Returns a plot handle (> 0)
// or a negative Status.
int PlotXY(int panel, int control, const double* x, const double* y, int count, int color);
int PlotXY(int panel, int control, const double* x, const std::uint16_t* y, int count, int color);
int PlotXY(int panel, int control, const std::uint16_t* x, const std::uint16_t* y, int count, int color);
// y against its index 0 .. count-1.
int PlotY(int panel, int control, const double* y, int count, int color);
int PlotY(int panel, int control, const std::uint16_t* y, int count, int color);
// A rectangle between two corners, framed in lineColor and filled with fillColor.
int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, int lineColor,
                  int fillColor);
// Removes one plot or rectangle, or all of them with plotHandle -1. Cursors stay.
int DeleteGraphPlot(int panel, int control, int plotHandle);
int SetTraceColor(int panel, int control, int plotHandle, int color);
enum LineStyle : int { kLineSolid = 0, kLineDash = 1, kLineDot = 2 };
int SetPlotLineStyle(int panel, int control, int plotHandle, int style);
int GetNumGraphPlots(int panel, int control, int* count);
// Copies up to maxCount points of a plot; *count gets the plot's number of points.
int GetPlotData(int panel, int control, int plotHandle, double* x, double* y, int maxCount, int* count);
// Copies up to maxCount handles of the graph's plots and rectangles, oldest
// first; *count gets how many it holds.
int GetGraphPlotHandles(int panel, int control, int* handles, int maxCount, int* count);

// Axes.
int SetAxisRange(int panel, int control, int axis, double min, double max);  // manual scaling
int SetAxisAutoscale(int panel, int control, int axis);                       // fit to the plots
int GetAxisRange(int panel, int control, int axis, double* min, double* max);
int SetAxisCaption(int panel, int control, int axis, const char* caption);
int GetAxisCaption(int panel, int control, int axis, char* buffer, int size);
int SetAxisDecimals(int panel, int control, int axis, int decimals);  // fixed-point tick labels

// Cursors, numbered from 1: a crosshair through (x, y), kept by DeleteGraphPlot.
int SetGraphCursor(int panel, int control, int cursor, double x, double y);
int GetGraphCursor(int panel, int control, int cursor, double* x, double* y);
int SetCursorColor(int panel, int control, int cursor, int color);

// Strip charts: `traces` traces of the last `points` samples each, the newest
// at the right. The form's dynamic properties `traces` and `points` give the
// start values (1 and 100 without them).
int SetStripChartTraces(int panel, int control, int traces);  // a new count clears the chart
int SetStripChartPoints(int panel, int control, int points);  // keeps the newest samples
int GetStripChartSize(int panel, int control, int* traces, int* points);
// Appends count / traces samples; values are interleaved trace by trace
// (trace 1 .. trace n of the first sample, then of the next). count must be a
// multiple of the trace count.
int PlotStripChart(int panel, int control, const double* values, int count);
int ClearStripChart(int panel, int control);
int SetStripChartTraceColor(int panel, int control, int trace, int color);  // trace from 1
// Copies up to maxCount kept samples of a trace (oldest first); *count gets how many are kept.
int GetStripChartData(int panel, int control, int trace, double* values, int maxCount, int* count);

// Draws the graph now instead of on the next turn of the event loop.
int RefreshGraph(int panel, int control);
// Does the drawing a change of the graph waits for now, as that drawing would
// (nothing when none waits): a display that writes its graphs at its own pace
// gets them shown with the rest of what it wrote, in one repaint of the window.
int DrawPendingGraph(int panel, int control);

// A graph as it looked at one moment, drawn by QCustomPlot's own savers as
// PNG and as PDF at once, so that it can be written later, after a file
// dialog, while the graph itself goes on changing.
class GraphPicture {
public:
    GraphPicture();
    ~GraphPicture();
    GraphPicture(const GraphPicture&) = delete;
    GraphPicture& operator=(const GraphPicture&) = delete;

    // Draws the graph as it is now (pending data included), at its size on screen.
    int Capture(int panel, int control);
    bool Empty() const;
    void Clear();
    // Writes the picture to `path` (local 8-bit bytes): PDF when the name
    // ends in ".pdf" (any case), PNG otherwise. All or nothing: a file that
    // cannot be written is left as it was (kErrFile, reason in LastErrorText()).
    int Save(const char* path) const;

private:
    struct Images;
    Images* images_;
};

namespace testing {
// How many times the graph has been drawn since it was created.
int GraphRedrawCount(int panel, int control);
// Handles of the plots and rectangles the graph holds, oldest first.
std::vector<int> GraphPlotHandles(int panel, int control);
}  // namespace testing

}  // namespace ui
