#include "main_views.h"

#include "form.h"
#include "graph.h"
#include "look.h"
#include "model.h"
#include "page_shows.h"
#include "panels.h"
#include "shared_data.h"
#include "ui.h"

void PlotVideo(const std::uint16_t* video, const std::uint16_t* threshold, const double* xTable, int points) {
    const int main = Panels.main, graph = form::MAINPANEL_GRAPHVideo;
    ui::DeleteGraphPlot(main, graph, -1);
    ui::PlotXY(main, graph, xTable, video, points, look::kRed);
    ui::PlotXY(main, graph, xTable, threshold, points, look::kDarkGreen);
}

void ShowVideoView() {
    look::SetVisible(Panels.main, {form::MAINPANEL_GRAPHRaw, form::MAINPANEL_TOGGButtonZoom, form::MAINPANEL_TEXTrollCaption},
                     false);
    look::SetVisible(Panels.main,
                     {form::MAINPANEL_TOGGButtonRaw, form::MAINPANEL_GRAPHVideo, form::MAINPANEL_TEXTvideoCaption}, true);
}

void ShowRollView() {
    look::SetVisible(Panels.main,
                     {form::MAINPANEL_GRAPHVideo, form::MAINPANEL_TEXTvideoCaption, form::MAINPANEL_TOGGButtonRaw}, false);
    look::SetVisible(Panels.main, {form::MAINPANEL_GRAPHRaw, form::MAINPANEL_TOGGButtonZoom, form::MAINPANEL_TEXTrollCaption},
                     true);
}

void ShowVideoGraph() {
    look::SetVisible(Panels.main, {form::MAINPANEL_GRAPHVideo, form::MAINPANEL_TEXTvideoCaption}, true);
    look::SetVisible(Panels.main, {form::MAINPANEL_GRAPHRaw, form::MAINPANEL_TEXTrollCaption}, false);
}

void ShowMaxMinGroup(bool shown) {
    look::SetVisible(Panels.main,
                     {form::MAINPANEL_NUMvalue, form::MAINPANEL_NUMmax, form::MAINPANEL_NUMmin, form::MAINPANEL_ButtonReset},
                     shown);
}

bool RawOn() {
    int on = 0;
    ui::GetCtrlVal(Panels.main, form::MAINPANEL_TOGGButtonRaw, &on);
    return on != 0;
}

namespace {

void showUpperToleranceMm(double mm) { ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMupperMm, mm); }
void showLowerToleranceMm(double mm) { ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMlowerMm, mm); }

// The trigger modes 3 and up watch for dirt and parts: dark pixels, two LEDs.
void showTriggerDisplay(int mode) {
    const int main = Panels.main;
    if (mode > 0) {
        look::SetVisible(main, form::MAINPANEL_DECOtrigger, true);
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
void showReferenceDisplays(int mode) {
    look::SetDimmed(Panels.main, form::MAINPANEL_NUMrefLeft, !(mode == kThdTcLeft || mode == kThdTcLeftRight));
    look::SetDimmed(Panels.main, form::MAINPANEL_NUMrefRight, !(mode == kThdTcRight || mode == kThdTcLeftRight));
}

void showPixelBarTeach(int teach) { ui::SetGraphCursor(Panels.main, form::MAINPANEL_GRAPHpixelBar, 1, teach, 0.75); }

void showPixelBarMarks(int pixelCount, int evalBegin, int evalEnd) {
    const int main = Panels.main, bar = form::MAINPANEL_GRAPHpixelBar;
    ui::SetAxisRange(main, bar, ui::kAxisX, 1.0, double(pixelCount));
    ui::SetGraphCursor(main, bar, 2, evalBegin, 0.75);
    ui::SetGraphCursor(main, bar, 3, evalEnd, 0.75);
    // The grey bar covers the whole row; earlier bars and windows under it would only pile up.
    ui::DeleteGraphPlot(main, bar, -1);
    ui::PlotRectangle(main, bar, 0.0, 0.0, double(pixelCount), 1.0, look::kGrey, look::kGrey);
}

void showSampleLed(bool lit) { ui::SetCtrlVal(Panels.main, form::MAINPANEL_LEDtrigger, lit ? 1 : 0); }

void showVideoThreshold(const std::uint16_t* threshold, const std::uint16_t* preview) {
    const int points = int(proto::kVideoSamples);
    PlotVideo(VideoSignal, threshold, ActiveVideoAxis, points);
    if (!preview) return;
    // What the slider would store now, dashed over the stored curve.
    const int plot = ui::PlotXY(Panels.main, form::MAINPANEL_GRAPHVideo, ActiveVideoAxis, preview, points, look::kDarkGreen);
    if (plot > 0) ui::SetPlotLineStyle(Panels.main, form::MAINPANEL_GRAPHVideo, plot, ui::kLineDash);
}

}  // namespace

void InstallMainViewShows() {
    PageShows& shows = InstalledPageShows();
    shows.upperToleranceMm = showUpperToleranceMm;
    shows.lowerToleranceMm = showLowerToleranceMm;
    shows.triggerDisplay = showTriggerDisplay;
    shows.referenceDisplays = showReferenceDisplays;
    shows.pixelBarTeach = showPixelBarTeach;
    shows.pixelBarMarks = showPixelBarMarks;
    shows.videoGraph = ShowVideoGraph;
    shows.maxMinGroup = ShowMaxMinGroup;
    shows.sampleLed = showSampleLed;
    shows.videoThreshold = showVideoThreshold;
}
