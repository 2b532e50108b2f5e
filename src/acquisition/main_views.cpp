/*
 * Switches the main window between its video and roll graphs and draws the displays that other
 * features control. Those features do not call the drawing functions directly:
 * InstallMainViewShows puts a lambda for each into the shared page shows, and the destructor of
 * AcquisitionFeature takes them out again. The view switches only change visibility, which also
 * decides what the graph export saves.
 */
#include "main_views.h"

#include "acquisition_feature.h"
#include "form.h"
#include "graph.h"
#include "look.h"
#include "model.h"
#include "page_shows.h"
#include "panel_window.h"
#include "session.h"
#include "ui.h"

// All three arrays must hold at least points values. The old plots go first, or curves would pile
// up with each frame. The drawing order matters too: videoCsv takes the first plot as the signal
// and the second as the threshold.
void PlotVideo(PanelWindow& window, const std::uint16_t* video, const std::uint16_t* threshold, const double* xTable,
               int points) {
    const int main = window.panels.main, graph = form::MAINPANEL_GRAPHVideo;
    ui::DeleteGraphPlot(main, graph, -1);
    ui::PlotXY(main, graph, xTable, video, points, look::kRed);
    ui::PlotXY(main, graph, xTable, threshold, points, look::kDarkGreen);
}

void ShowVideoView(PanelWindow& window) {
    const int main = window.panels.main;
    look::SetVisible(main, {form::MAINPANEL_GRAPHRaw, form::MAINPANEL_TOGGButtonZoom, form::MAINPANEL_TEXTrollCaption},
                     false);
    look::SetVisible(main,
                     {form::MAINPANEL_TOGGButtonRaw, form::MAINPANEL_GRAPHVideo, form::MAINPANEL_TEXTvideoCaption}, true);
}

void ShowRollView(PanelWindow& window) {
    const int main = window.panels.main;
    look::SetVisible(main,
                     {form::MAINPANEL_GRAPHVideo, form::MAINPANEL_TEXTvideoCaption, form::MAINPANEL_TOGGButtonRaw}, false);
    look::SetVisible(main, {form::MAINPANEL_GRAPHRaw, form::MAINPANEL_TOGGButtonZoom, form::MAINPANEL_TEXTrollCaption},
                     true);
}

// Leaves the RAW and ZOOM toggles as they are, unlike ShowVideoView, which swaps them along with
// the graphs.
void ShowVideoGraph(PanelWindow& window) {
    const int main = window.panels.main;
    look::SetVisible(main, {form::MAINPANEL_GRAPHVideo, form::MAINPANEL_TEXTvideoCaption}, true);
    look::SetVisible(main, {form::MAINPANEL_GRAPHRaw, form::MAINPANEL_TEXTrollCaption}, false);
}

// MAINPANEL_DECOmaxmin1 is not part of the group; CC_DECOmaxmin1 keeps it visible by itself when
// the group is hidden.
void ShowMaxMinGroup(PanelWindow& window, bool shown) {
    const int main = window.panels.main;
    look::SetVisible(main,
                     {form::MAINPANEL_NUMvalue, form::MAINPANEL_NUMmax, form::MAINPANEL_NUMmin, form::MAINPANEL_ButtonReset},
                     shown);
}

bool RawOn(PanelWindow& window) {
    int on = 0;
    ui::GetCtrlVal(window.panels.main, form::MAINPANEL_TOGGButtonRaw, &on);
    return on != 0;
}

namespace {

void showUpperToleranceMm(int main, double mm) { ui::SetCtrlVal(main, form::MAINPANEL_NUMupperMm, mm); }
void showLowerToleranceMm(int main, double mm) { ui::SetCtrlVal(main, form::MAINPANEL_NUMlowerMm, mm); }

// The trigger modes 3 and up watch for dirt and parts: dark pixels, two LEDs.
void showTriggerDisplay(int main, int mode) {
    if (mode > 0) {
        look::SetVisible(main, form::MAINPANEL_DECOtrigger, true);
        // Mode 2 gives "TRIGG-PIX" with the single trigger LED; mode 3 gives "DARK-PIX" with the
        // dirt and part LEDs in its place.
        const bool dirtPart = mode >= 3;
        ui::SetCtrlAttribute(main, form::MAINPANEL_NUMtrigPix, ui::kAttrLabelText, dirtPart ? "DARK-PIX" : "TRIGG-PIX");
        look::SetVisible(main, form::MAINPANEL_NUMtrigPix, true);
        look::SetVisible(main, form::MAINPANEL_LEDtrigger, !dirtPart);
        look::SetVisible(main, form::MAINPANEL_LEDdirt, dirtPart);
        look::SetVisible(main, form::MAINPANEL_LEDpart, dirtPart);
        return;
    }
    ui::SetCtrlAttribute(main, form::MAINPANEL_NUMtrigPix, ui::kAttrLabelText, "TRIGG-PIX");
    for (int c : {form::MAINPANEL_NUMtrigPix, form::MAINPANEL_LEDtrigger, form::MAINPANEL_LEDdirt, form::MAINPANEL_LEDpart})
        look::SetVisible(main, c, false);
}

// A reference display counts only in the threshold modes that track its side.
void showReferenceDisplays(int main, int mode) {
    // The last argument says dimmed, hence the negation. In kThdTcLeft only the right display is
    // dimmed, in kThdTcLeftRight neither, and in modes outside these three both are.
    look::SetDimmed(main, form::MAINPANEL_NUMrefLeft, !(mode == kThdTcLeft || mode == kThdTcLeftRight));
    look::SetDimmed(main, form::MAINPANEL_NUMrefRight, !(mode == kThdTcRight || mode == kThdTcLeftRight));
}

// Cursor 1 is kept for the teach position; showPixelBarMarks moves cursors 2 and 3, so the two
// functions can be called in either order.
void showPixelBarTeach(int main, int teach) { ui::SetGraphCursor(main, form::MAINPANEL_GRAPHpixelBar, 1, teach, 0.75); }

void showPixelBarMarks(int main, int pixelCount, int evalBegin, int evalEnd) {
    const int bar = form::MAINPANEL_GRAPHpixelBar;
    // The axis starts at 1 and the bar below at 0, so the bar fills the visible row from its left
    // end.
    ui::SetAxisRange(main, bar, ui::kAxisX, 1.0, double(pixelCount));
    ui::SetGraphCursor(main, bar, 2, evalBegin, 0.75);
    ui::SetGraphCursor(main, bar, 3, evalEnd, 0.75);
    // The grey bar covers the whole row; earlier bars and windows under it would only pile up.
    ui::DeleteGraphPlot(main, bar, -1);
    ui::PlotRectangle(main, bar, 0.0, 0.0, double(pixelCount), 1.0, look::kGrey, look::kGrey);
}

// Sets the value only; whether the LED can be seen is up to showTriggerDisplay. While a trigger
// mode is on, the next repaint of a frame writes the same LED again.
void showSampleLed(int main, bool lit) { ui::SetCtrlVal(main, form::MAINPANEL_LEDtrigger, lit ? 1 : 0); }

// Redraws the session's stored video with the given threshold, so it needs no new frame. The
// preview may be null, the threshold may not; each must hold kVideoSamples values.
void showVideoThreshold(AcquisitionFeature& feature, const std::uint16_t* threshold, const std::uint16_t* preview) {
    const int points = int(proto::kVideoSamples);
    const int main = feature.ctx.window.panels.main;
    const double* axis = VideoAxis(feature);
    PlotVideo(feature.ctx.window, feature.ctx.session.video, threshold, axis, points);
    if (!preview) return;
    // What the slider would store now, dashed over the stored curve.
    const int plot = ui::PlotXY(main, form::MAINPANEL_GRAPHVideo, axis, preview, points, look::kDarkGreen);
    // Only a positive result is a plot handle; after a failed plot there is nothing to style.
    if (plot > 0) ui::SetPlotLineStyle(main, form::MAINPANEL_GRAPHVideo, plot, ui::kLineDash);
}

}  // namespace

// The lambdas hold the window and the feature by reference, so they may be called only while the
// feature exists.
void InstallMainViewShows(AcquisitionFeature& feature) {
    PageShows& shows = feature.ctx.shows;
    PanelWindow& window = feature.ctx.window;
    // The handle is read when shown: the panels may be loaded again.
    auto main = [&window] { return window.panels.main; };
    shows.upperToleranceMm = [main](double mm) { showUpperToleranceMm(main(), mm); };
    shows.lowerToleranceMm = [main](double mm) { showLowerToleranceMm(main(), mm); };
    shows.triggerDisplay = [main](int mode) { showTriggerDisplay(main(), mode); };
    shows.referenceDisplays = [main](int mode) { showReferenceDisplays(main(), mode); };
    shows.pixelBarTeach = [main](int teach) { showPixelBarTeach(main(), teach); };
    shows.pixelBarMarks = [main](int n, int begin, int end) { showPixelBarMarks(main(), n, begin, end); };
    shows.videoGraph = [&window] { ShowVideoGraph(window); };
    shows.maxMinGroup = [&window](bool shown) { ShowMaxMinGroup(window, shown); };
    shows.sampleLed = [main](bool lit) { showSampleLed(main(), lit); };
    // Captures the whole feature, since this show also needs the session's video and the x axis
    // that fits the current unit.
    shows.videoThreshold = [&feature](const std::uint16_t* threshold, const std::uint16_t* preview) {
        showVideoThreshold(feature, threshold, preview);
    };
}
