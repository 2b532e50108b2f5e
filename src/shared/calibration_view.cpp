/*
 * Copies the current calibration record into the window's fields: the two-point page is written
 * only on request, the data page on every call.
 */
#include "calibration_view.h"

#include "form.h"
#include "panels.h"
#include "shared_data.h"
#include "ui.h"

void ShowCalibrationRecord(bool stepsPage) {
    const CalibrationRecordValues& c = CalibrationRecord;
    // The slope is kept as an integer scaled by 16384. Dividing by a double keeps the fraction, so
    // a stored 24576 is shown as 1.5.
    const double slope = c.umSlopeX16384 / 16384.0;
    if (stepsPage) {
        ui::SetCtrlVal(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope, slope);
        ui::SetCtrlVal(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMoffset, int(c.umOffset));
    }
    const int page = Panels.calibData;
    ui::SetCtrlVal(page, form::CALIBDATAPAGE_NUMserNo, int(c.serNo));
    ui::SetCtrlVal(page, form::CALIBDATAPAGE_DROPhwtype, int(c.hwType));
    ui::SetCtrlVal(page, form::CALIBDATAPAGE_NUMumOffset, int(c.umOffset));
    ui::SetCtrlVal(page, form::CALIBDATAPAGE_NUMcalSlope, slope);
    ui::SetCtrlVal(page, form::CALIBDATAPAGE_NUMxfDivisor, int(c.xfDivisor));
    ui::SetCtrlVal(page, form::CALIBDATAPAGE_NUMxfSize, int(c.xfSize));
    ui::SetCtrlVal(page, form::CALIBDATAPAGE_NUMumRange, int(c.umRange));
}
