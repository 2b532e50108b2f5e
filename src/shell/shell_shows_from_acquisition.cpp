/*
 * Registers a callback that selects tab 4; it holds a reference, so the window must outlive its
 * use.
 */
#include "shell_shows_from_acquisition.h"

#include "form.h"
#include "page_shows.h"
#include "panel_context.h"
#include "panel_window.h"
#include "ui.h"

void InstallShellShowsFromAcquisition(PanelContext& context) {
    PanelWindow& window = context.window;
    context.shows.connectionPage = [&window] {
        ui::SetActiveTabPage(window.panels.main, form::MAINPANEL_TABmain, 4);
    };
}
