/*
 * Gives the shell a set of functions to call when the main window's acquisition controls must
 * change, without the shell knowing those controls. InstallAcquisitionShowsForShell() stores
 * lambdas in the context's PageShows, and each passes its arguments to a helper here or straight
 * to the ui layer. The lambdas hold references to the panel handles or the feature, so they must
 * not be called once those are gone. The handles are read when a lambda runs, not when it is
 * installed.
 */
#include "acquisition_shows_for_shell.h"

#include "acquisition_feature.h"
#include "form.h"
#include "graph.h"
#include "look.h"
#include "model_table.h"
#include "page_shows.h"
#include "panel_window.h"
#include "session.h"
#include "ui.h"
#include "video_display.h"

namespace {

using model_table::Change;

// On enables, Off dims, Keep leaves the control as it is.
void setEnabled(int panel, int control, Change c) {
    if (c != Change::Keep) ui::SetCtrlAttribute(panel, control, ui::kAttrDimmed, c == Change::On ? 0 : 1);
}

void setPrecision(int panel, int control, int decimals) {
    // A negative number of decimals means the model plan leaves the control's precision as it is.
    if (decimals >= 0) ui::SetCtrlAttribute(panel, control, ui::kAttrPrecision, decimals);
}

void showModel(int main, const model_table::ModelPlan& plan) {
    setPrecision(main, form::MAINPANEL_NUMmmValue, plan.resultDecimals);
    setPrecision(main, form::MAINPANEL_NUMupperMm, plan.toleranceDecimals);
    setPrecision(main, form::MAINPANEL_NUMlowerMm, plan.toleranceDecimals);
    for (int c : {form::MAINPANEL_NUMtrigPix, form::MAINPANEL_LEDtrigger, form::MAINPANEL_DECOtrigger})
        setEnabled(main, c, plan.triggerDisplayControls);
    // The LED's plan is a plain bool with no Keep, so every model plan sets it one way or the
    // other.
    setEnabled(main, form::MAINPANEL_LEDout1, plan.outputLed1Enabled ? Change::On : Change::Off);
}

// The bar before any frame: the pixel scale, the teach and evaluation marks
// and the tolerance band around the teach value.
void showPixelBarStart(int main, int pixelCount, int teach, int evalBegin, int evalEnd, int lower, int upper) {
    const int bar = form::MAINPANEL_GRAPHpixelBar;
    ui::DeleteGraphPlot(main, bar, -1);
    ui::SetAxisRange(main, bar, ui::kAxisX, 0.0, double(pixelCount));
    ui::SetAxisRange(main, bar, ui::kAxisY, 0.0, 1.0);
    ui::SetGraphCursor(main, bar, 1, teach, 1.0);
    ui::SetGraphCursor(main, bar, 2, evalBegin, 1.0);
    ui::SetGraphCursor(main, bar, 3, evalEnd, 1.0);
    // lower and upper are distances from the teach value, not positions: teach 1000, lower 50 and
    // upper 80 draw a band from 950 to 1080. It fills the bottom quarter of the 0 to 1 axis.
    ui::PlotRectangle(main, bar, double(teach) - lower, 0.0, double(teach) + upper, 0.25, look::kGreen, look::kGreen);
}

// RUN and VIDEO talk to the sensor; without a link STOP has nothing to stop,
// without an identified sensor RESET has no max/min to reset.
void showAbsent(int main, SensorAbsence why, bool on) {
    look::SetDimmed(main, {form::MAINPANEL_BTNVideo, form::MAINPANEL_BTNRun}, on);
    // NoLink dims STOP; any other reason falls to RESET. RUN and VIDEO above follow both reasons.
    look::SetDimmed(main, why == SensorAbsence::NoLink ? form::MAINPANEL_BTNStop : form::MAINPANEL_ButtonReset, on);
}

}  // namespace

void InstallAcquisitionShowsForShell(AcquisitionFeature& feature) {
    const PanelHandles& panels = feature.ctx.window.panels;
    PageShows& shows = feature.ctx.shows;
    shows.acquisitionModel = [&panels](const model_table::ModelPlan& plan) { showModel(panels.main, plan); };
    shows.pixelBarStart = [&panels](int pixelCount, int teach, int evalBegin, int evalEnd, int lower, int upper) {
        showPixelBarStart(panels.main, pixelCount, teach, evalBegin, evalEnd, lower, upper);
    };
    shows.millimetreSwitch = [&feature](bool millimetres) {
        // The switch, the shared mode and the video graph's axis change together, so that what the
        // window shows agrees with the units the cycles work in.
        ui::SetCtrlVal(feature.ctx.window.panels.main, form::MAINPANEL_BINSWmillimeter, millimetres ? 1 : 0);
        feature.ctx.session.acquisition.millimetreMode = millimetres ? 1 : 0;
        ApplyVideoXAxis(feature, millimetres);
    };
    shows.stopFocus = [&panels] { ui::SetActiveCtrl(panels.main, form::MAINPANEL_BTNStop); };
    shows.acquisitionAbsent = [&panels](SensorAbsence why, bool on) { showAbsent(panels.main, why, on); };
}
