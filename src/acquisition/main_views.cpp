#include "main_views.h"

#include "form.h"
#include "graph.h"
#include "look.h"
#include "panels.h"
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
