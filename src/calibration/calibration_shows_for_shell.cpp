/*
 * Installs two callbacks in the context's shows: one puts a model's texts and numbers on the
 * calibration pages, the other dims or restores the save and discard buttons. Both read the
 * window's panel handles when called, not when installed.
 */
#include "calibration_shows_for_shell.h"

#include "form.h"
#include "look.h"
#include "model_table.h"
#include "page_shows.h"
#include "panel_context.h"
#include "panel_window.h"
#include "ui.h"

namespace {

void showModel(const PanelHandles& panels, const model_table::ModelPlan& plan, int serialNumber, int orderNumber) {
    // A plan without info lines leaves the four lines on the page as they are; the two numbers are
    // set in either case.
    if (plan.hasInfoLines)
        for (int i = 0; i < 4; ++i)
            ui::ReplaceTextBoxLine(panels.calib, form::CALIBPAGE_TEXTcalibInfo, i, plan.infoLines[i]);
    ui::SetCtrlVal(panels.calibData, form::CALIBDATAPAGE_NUMserNo, serialNumber);
    // Order numbers the drop-down does not list leave it showing the last model.
    ui::SetCtrlVal(panels.calibData, form::CALIBDATAPAGE_DROPhwtype, orderNumber);
}

}  // namespace

void InstallCalibrationShowsForShell(PanelContext& context) {
    // The lambdas refer to the handles object itself, not to this local name, so they outlive this
    // function but must not outlive that object.
    const PanelHandles& panels = context.window.panels;
    PageShows& shows = context.shows;
    shows.calibrationModel = [&panels](const model_table::ModelPlan& plan, int serialNumber, int orderNumber) {
        showModel(panels, plan, serialNumber, orderNumber);
    };
    // Saving or discarding calibration values talks to the sensor.
    shows.calibrationAbsent = [&panels](SensorAbsence, bool on) {
        look::SetDimmed(panels.calibSteps, {form::CALIBSTEPSPAGE_ButtonSaveCalValues, form::CALIBSTEPSPAGE_CBTNDiscardCalib},
                        on);
    };
}
