#include "panel_window.h"

#include "build_info.h"

PanelWindow::PanelWindow() : texts{build_info::kProductName, BuildText()} {}

PanelWindow& ThePanelWindow() {
    // Never destroyed: references bound during start-up point into it.
    static PanelWindow* const window = new PanelWindow;
    return *window;
}
