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

void SetParameterTarget(ParameterTarget target) {
    Acquisition.parameterTarget = target;
    ShowParameterTargetButtons(target);
}
