/*
 * Installs the evaluationLive hook, which copies live evaluation values into the page's fields.
 */
#include "parameter_shows_from_acquisition.h"

#include "form.h"
#include "page_shows.h"
#include "panel_context.h"
#include "panel_window.h"
#include "ui.h"

void InstallParameterShowsFromAcquisition(PanelContext& context) {
    PanelWindow& window = context.window;
    context.shows.evaluationLive = [&window](int teach, double upperMm, double lowerMm, double teachMm) {
        // Reads the handle at each call through the captured window, which must therefore outlive
        // the hook.
        const int eval = window.panels.eval;
        ui::SetCtrlVal(eval, form::EVALPAGE_NEDITTeach, teach);
        ui::SetCtrlVal(eval, form::EVALPAGE_NUMtolUpMm, upperMm);
        ui::SetCtrlVal(eval, form::EVALPAGE_NUMtolLoMm, lowerMm);
        ui::SetCtrlVal(eval, form::EVALPAGE_NUMteachMm, teachMm);
    };
}
