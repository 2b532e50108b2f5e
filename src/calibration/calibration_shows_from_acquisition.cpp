/*
 * Installs a callback that reads both step checkboxes anew at each call, so a step that gets
 * unchecked keeps the last pixel value written to its field.
 */
#include "calibration_shows_from_acquisition.h"

#include "form.h"
#include "page_shows.h"
#include "panel_context.h"
#include "panel_window.h"
#include "ui.h"

void InstallCalibrationShowsFromAcquisition(PanelContext& context) {
    PanelWindow& window = context.window;
    context.shows.calibrationStepsPixel = [&window](int pixel) {
        const int steps = window.panels.calibSteps;
        int checked = 0;
        if (ui::GetCtrlVal(steps, form::CALIBSTEPSPAGE_CheckStep1, &checked) == ui::kOk && checked)
            ui::SetCtrlVal(steps, form::CALIBSTEPSPAGE_NUMpixel1, pixel);
        // Testing for kOk keeps a failed read from acting on the value step 1 left in `checked`.
        if (ui::GetCtrlVal(steps, form::CALIBSTEPSPAGE_CheckStep2, &checked) == ui::kOk && checked)
            ui::SetCtrlVal(steps, form::CALIBSTEPSPAGE_NUMpixel2, pixel);
    };
}
