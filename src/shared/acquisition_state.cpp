#include "acquisition_state.h"

#include "form.h"
#include "panels.h"
#include "ui.h"

AcquisitionShared Acquisition;

namespace {
RequestHandlers g_handlers;
void (*g_runCycle)() = nullptr;
void (*g_frameDisplay)() = nullptr;
}  // namespace

void SetRequestHandlers(const RequestHandlers& handlers) { g_handlers = handlers; }

void SetRunCycleStarter(void (*start)()) { g_runCycle = start; }

void SetFrameDisplay(void (*show)()) { g_frameDisplay = show; }

void ShowLatestFrame() {
    if (g_frameDisplay) g_frameDisplay();
}

void StartRunCycle() {
    if (g_runCycle) g_runCycle();
}

void ServePendingRequests() {
    AcquisitionShared& a = Acquisition;
    const RequestHandlers& h = g_handlers;
    if (a.sendRequest) {
        a.sendRequest = 0;
        if (h.send) h.send(a.parameterTarget);
    }
    if (a.getRequest) {
        a.getRequest = 0;
        if (h.get) h.get(a.parameterTarget);
    }
    if (a.teachRequest) {
        a.teachRequest = 0;
        if (h.teach) h.teach();
    }
    if (a.resetRequest) {
        a.resetRequest = 0;
        if (h.reset) h.reset();
    }
    if (a.calibrationSaveRequest) {
        a.calibrationSaveRequest = 0;
        if (h.calibrationSave) h.calibrationSave();
    }
    if (a.calibrationStopRequest) {
        a.calibrationStopRequest = 0;
        if (h.calibrationStop) h.calibrationStop();
        a.state = kAcqIdle;
    }
}

void SetParameterTarget(ParameterTarget target) {
    Acquisition.parameterTarget = target;
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_RBTRam, target == ParameterTarget::Ram ? 1 : 0);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_RBTEeprom, target == ParameterTarget::Eeprom ? 1 : 0);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_RBTFile, target == ParameterTarget::File ? 1 : 0);
}
