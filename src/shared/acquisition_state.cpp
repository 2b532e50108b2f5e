#include "acquisition_state.h"

#include "page_shows.h"

AcquisitionShared Acquisition;

namespace {
AcquisitionHooks g_hooks;
}  // namespace

void SetAcquisitionHooks(const AcquisitionHooks& hooks) { g_hooks = hooks; }

void StartRunCycle() {
    if (g_hooks.runCycle) g_hooks.runCycle();
}

void ShowLatestFrame() {
    if (g_hooks.showFrame) g_hooks.showFrame();
}

void ServePendingRequests() {
    AcquisitionShared& a = Acquisition;
    const AcquisitionHooks& h = g_hooks;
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
    ShowParameterTargetButtons(target);
}
