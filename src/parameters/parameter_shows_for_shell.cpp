/*
 * Installs the PageShows hooks through which the shell drives the parameter pages. A hook call
 * ends in plain control updates: a model plan fills lists and enables or dims controls, and the
 * others set the baud rate or dim buttons. No hook talks to the sensor or changes the session.
 */
#include "parameter_shows_for_shell.h"

#include "form.h"
#include "look.h"
#include "model_table.h"
#include "page_shows.h"
#include "panel_context.h"
#include "panel_window.h"
#include "parameter_record.h"
#include "ui.h"

namespace {

using model_table::Change;
using model_table::ItemList;

// On enables, Off dims, Keep leaves the control as it is.
void setEnabled(int panel, int control, Change c) {
    // The attribute is the inverse of the plan's meaning: On clears the dimming, Off sets it.
    if (c != Change::Keep) ui::SetCtrlAttribute(panel, control, ui::kAttrDimmed, c == Change::On ? 0 : 1);
}

// An empty list leaves the drop-down as it is.
void fillList(int panel, int control, const ItemList& list) {
    if (list.count == 0) return;
    ui::ClearListCtrl(panel, control);
    // Index -1 appends, which keeps the plan's order.
    for (int i = 0; i < list.count; ++i) ui::InsertListItem(panel, control, -1, list.items[i].label, list.items[i].value);
}

// Carries out a finished plan and decides nothing about the model itself. Parts the plan leaves
// open, such as Keep, an empty list or a store target of 0, keep what the page already shows, so
// values from an earlier model can remain.
void showModel(const PanelHandles& panels, const model_table::ModelPlan& plan) {
    const int eval = panels.eval, optics = panels.optics;
    setEnabled(optics, form::OPTICSPAGE_DROPhardware, plan.hardwareModeControl);
    setEnabled(optics, form::OPTICSPAGE_DROP_Trig1Mode, plan.in1Control);
    fillList(optics, form::OPTICSPAGE_DROPopMode, plan.ccdModes);
    // The switch is checked for RAM (1); EEPROM (2) is its other position.
    if (plan.storeTarget != 0) ui::SetCtrlVal(optics, form::OPTICSPAGE_BINSWTarget, plan.storeTarget == 1 ? 1 : 0);
    setEnabled(optics, form::OPTICSPAGE_BINSWTarget, plan.storeTargetControl);
    setEnabled(eval, form::EVALPAGE_DROPintrgMode, plan.internalTriggerControl);
    setEnabled(eval, form::EVALPAGE_NUMtrgPix, plan.triggerPixelControl);
    setEnabled(eval, form::EVALPAGE_DROPoutmode, plan.outputModeControl);
    fillList(optics, form::OPTICSPAGE_DROP_Trig0Mode, plan.in0Modes);
    fillList(optics, form::OPTICSPAGE_DROP_Trig1Mode, plan.in1Modes);
    fillList(eval, form::EVALPAGE_DROPaverage, plan.averages);
    fillList(eval, form::EVALPAGE_DROPintrgMode, plan.internalTriggerModes);
    fillList(eval, form::EVALPAGE_DROPoutmode, plan.outputModes);
    // Visibility is separate from the dimming above: the control can be shown yet locked.
    ui::SetCtrlAttribute(optics, form::OPTICSPAGE_DROP_Trig1Mode, ui::kAttrVisible, plan.in1Shown ? 1 : 0);
    fillList(optics, form::OPTICSPAGE_DROPvthdmode, plan.thresholdModes);
}

// SEND, GET and TEACH talk to the sensor, whatever keeps it from answering.
void showAbsent(const PanelHandles& panels, bool on) {
    look::SetDimmed(panels.main, {form::MAINPANEL_BTNSend, form::MAINPANEL_BTNGet}, on);
    look::SetDimmed(panels.eval, form::EVALPAGE_ButtonTeach, on);
}

}  // namespace

void InstallParameterShowsForShell(PanelContext& context) {
    const PanelHandles& panels = context.window.panels;
    PageShows& shows = context.shows;
    // The hooks hold references to the window's panel handles, not copies. They see later handle
    // changes, and the window has to outlive them.
    shows.parametersModel = [&panels](const model_table::ModelPlan& plan) { showModel(panels, plan); };
    shows.baudRate = [&panels](int index) { ui::SetCtrlVal(panels.connect, form::CONNECTPAGE_DROPBaudRate, index); };
    shows.baudRateShown = [&panels](bool shown) {
        look::SetVisible(panels.connect, form::CONNECTPAGE_DROPBaudRate, shown);
    };
    shows.saveThresholdButton = [&panels](int mode) {
        // Only the fixed mode dims the button here.
        look::SetDimmed(panels.optics, form::OPTICSPAGE_CBTNSaveThreshold, mode == kThdFix);
    };
    // The kind of absence is ignored, since each kind blocks the same buttons.
    shows.parametersAbsent = [&panels](SensorAbsence, bool on) { showAbsent(panels, on); };
}
