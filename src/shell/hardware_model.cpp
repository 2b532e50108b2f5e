#include "hardware_model.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "app.h"
#include "form.h"
#include "graph.h"
#include "identification.h"
#include "link.h"
#include "measurement_display.h"
#include "model.h"
#include "model_table.h"
#include "panels.h"
#include "ui.h"

using model_table::Change;
using model_table::ItemList;

namespace {

// On enables, Off dims, Keep leaves the control as it is.
void setEnabled(int panel, int control, Change c) {
    if (c != Change::Keep) ui::SetCtrlAttribute(panel, control, ui::kAttrDimmed, c == Change::On ? 0 : 1);
}

void setVisible(int panel, int control, bool on) { ui::SetCtrlAttribute(panel, control, ui::kAttrVisible, on ? 1 : 0); }

void setPrecision(int panel, int control, int decimals) {
    if (decimals >= 0) ui::SetCtrlAttribute(panel, control, ui::kAttrPrecision, decimals);
}

// An empty list leaves the drop-down as it is.
void fillList(int panel, int control, const ItemList& list) {
    if (list.count == 0) return;
    ui::ClearListCtrl(panel, control);
    for (int i = 0; i < list.count; ++i) ui::InsertListItem(panel, control, -1, list.items[i].label, list.items[i].value);
}

void applyPlan(PanelApp& app, const IdentifiedModel& model) {
    SensorSession& session = app.session;
    const PanelHandles& panels = app.window.panels;
    const model_table::ModelPlan& plan = model.plan;
    const int main = panels.main, eval = panels.eval, optics = panels.optics;

    if (plan.hasInfoLines)
        for (int i = 0; i < 4; ++i)
            ui::ReplaceTextBoxLine(panels.calib, form::CALIBPAGE_TEXTcalibInfo, i, plan.infoLines[i]);
    setEnabled(optics, form::OPTICSPAGE_DROPhardware, plan.hardwareModeControl);
    setEnabled(optics, form::OPTICSPAGE_DROP_Trig1Mode, plan.in1Control);

    setPrecision(main, form::MAINPANEL_NUMmmValue, plan.resultDecimals);
    setPrecision(main, form::MAINPANEL_NUMupperMm, plan.toleranceDecimals);
    setPrecision(main, form::MAINPANEL_NUMlowerMm, plan.toleranceDecimals);
    fillList(optics, form::OPTICSPAGE_DROPopMode, plan.ccdModes);
    // The switch is checked for RAM (1); EEPROM (2) is its other position.
    if (plan.storeTarget != 0) ui::SetCtrlVal(optics, form::OPTICSPAGE_BINSWTarget, plan.storeTarget == 1 ? 1 : 0);
    setEnabled(optics, form::OPTICSPAGE_BINSWTarget, plan.storeTargetControl);
    setEnabled(eval, form::EVALPAGE_DROPintrgMode, plan.internalTriggerControl);
    setEnabled(eval, form::EVALPAGE_NUMtrgPix, plan.triggerPixelControl);
    setEnabled(eval, form::EVALPAGE_DROPoutmode, plan.outputModeControl);
    for (int c : {form::MAINPANEL_NUMtrigPix, form::MAINPANEL_LEDtrigger, form::MAINPANEL_DECOtrigger})
        setEnabled(main, c, plan.triggerDisplayControls);
    fillList(optics, form::OPTICSPAGE_DROP_Trig0Mode, plan.in0Modes);
    fillList(optics, form::OPTICSPAGE_DROP_Trig1Mode, plan.in1Modes);
    fillList(eval, form::EVALPAGE_DROPaverage, plan.averages);
    fillList(eval, form::EVALPAGE_DROPintrgMode, plan.internalTriggerModes);
    fillList(eval, form::EVALPAGE_DROPoutmode, plan.outputModes);
    setVisible(optics, form::OPTICSPAGE_DROP_Trig1Mode, plan.in1Shown);
    session.profile = plan.profile;
    ui::SetCtrlVal(panels.calibData, form::CALIBDATAPAGE_NUMserNo, int(session.hardware.serialNumber));
    // Order numbers the drop-down does not list leave it showing the last model.
    ui::SetCtrlVal(panels.calibData, form::CALIBDATAPAGE_DROPhwtype, int(session.hardware.orderNumber));

    setEnabled(main, form::MAINPANEL_LEDout1, plan.outputLed1Enabled ? Change::On : Change::Off);

    fillList(optics, form::OPTICSPAGE_DROPvthdmode, plan.thresholdModes);
    std::memcpy(session.pixelAxisMm, model.pixelAxisMm, sizeof session.pixelAxisMm);
}

}  // namespace

int ApplyHardwareModel(PanelApp& app) {
    SensorSession& session = app.session;
    IdentifiedModel model;
    model.info = session.hardware;
    ReadHardwareModel(session.link, model, session.profile);
    if (model.read < 0) session.link.setStatusText("Timeout-RS-232...");
    session.hardware = model.info;
    if (model.read != 1) return model.read == 0 ? 1 : 0;
    ShowIdentifiedModel(app, model);
    return 1;
}

int ApplyHardwareModel() { return ApplyHardwareModel(ThePanelApp()); }

void ShowIdentifiedModel(PanelApp& app, const IdentifiedModel& model) {
    SensorSession& session = app.session;
    session.hardware = model.info;
    std::memcpy(session.pixelAxis, model.pixelAxis, sizeof session.pixelAxis);
    applyPlan(app, model);
    ApplyDisplayUnits(app.acquisition);
}
