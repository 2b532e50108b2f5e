/*
 * Forwards run and display requests to the panel's hooks, doing nothing when a hook is empty, and
 * writes a new parameter target to the session before updating its buttons.
 */
#include "acquisition_state.h"

#include "page_shows.h"
#include "panel_context.h"

void SetAcquisitionHooks(PanelContext& context, const AcquisitionHooks& hooks) { context.hooks = hooks; }

void StartRunCycle(PanelContext& context) {
    if (context.hooks.runCycle) context.hooks.runCycle();
}

void ShowLatestFrame(PanelContext& context) {
    if (context.hooks.showFrame) context.hooks.showFrame();
}

void SetParameterTarget(PanelContext& context, ParameterTarget target) {
    context.session.acquisition.parameterTarget = target;
    ShowParameterTargetButtons(context.shows, target);
}
