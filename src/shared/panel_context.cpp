/*
 * Hands out one context, built on first call and never destroyed.
 */
#include "panel_context.h"

#include "panel_window.h"
#include "session.h"

PanelContext& ThePanelContext() {
    static PanelContext* const context = new PanelContext(PanelSession(), ThePanelWindow());
    return *context;
}
