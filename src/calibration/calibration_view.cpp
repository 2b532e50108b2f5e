#include "calibration_view.h"

#include "form.h"
#include "panels.h"
#include "shared_data.h"
#include "ui.h"

namespace {

// What the program last put into a field of the record, and what the field
// showed for it. Control ids are unique in the form; the panel tells a field
// of an earlier window from the same field now.
struct Given {
    int panel = 0, control = 0;
    double value = 0, shown = 0;
    bool showsAny = false;  // false: a drop-down with nothing selected
};
// The record has nine fields on the two pages.
Given g_given[12];
int g_givenCount = 0;

Given* givenFor(int control) {
    for (int i = 0; i < g_givenCount; ++i)
        if (g_given[i].control == control) return &g_given[i];
    if (g_givenCount == int(sizeof g_given / sizeof g_given[0])) return nullptr;
    g_given[g_givenCount].control = control;
    return &g_given[g_givenCount++];
}

}  // namespace

void ShowRecordField(int panel, int control, double value) {
    // A value the control cannot show (beyond its range, an order number the
    // drop-down does not list) is kept all the same.
    ui::SetCtrlVal(panel, control, value);
    double shown = 0;
    const bool showsAny = ui::GetCtrlVal(panel, control, &shown) == ui::kOk;
    if (Given* g = givenFor(control)) *g = {panel, control, value, shown, showsAny};
}

double RecordFieldValue(int panel, int control) {
    double shown = 0;
    const bool showsAny = ui::GetCtrlVal(panel, control, &shown) == ui::kOk;
    for (int i = 0; i < g_givenCount; ++i) {
        const Given& g = g_given[i];
        if (g.control == control && g.panel == panel && g.showsAny == showsAny && g.shown == shown) return g.value;
    }
    return shown;
}

void ShowSlopeOnBothPages(double slope) {
    ShowRecordField(Panels.calibData, form::CALIBDATAPAGE_NUMcalSlope, slope);
    ShowRecordField(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope, slope);
}

void ShowCalibrationRecord(bool stepsPage) {
    const CalibrationRecordValues& c = CalibrationRecord;
    // Exact: 16384 is a power of two.
    const double slope = c.umSlopeX16384 / 16384.0;
    if (stepsPage) {
        ShowRecordField(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope, slope);
        ShowRecordField(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMoffset, c.umOffset);
    }
    const int page = Panels.calibData;
    ShowRecordField(page, form::CALIBDATAPAGE_NUMserNo, c.serNo);
    // An order number the drop-down does not list leaves it showing the last
    // model; the record's number is kept beside it all the same.
    ShowRecordField(page, form::CALIBDATAPAGE_DROPhwtype, int(c.hwType));
    ShowRecordField(page, form::CALIBDATAPAGE_NUMumOffset, c.umOffset);
    ShowRecordField(page, form::CALIBDATAPAGE_NUMcalSlope, slope);
    ShowRecordField(page, form::CALIBDATAPAGE_NUMxfDivisor, c.xfDivisor);
    ShowRecordField(page, form::CALIBDATAPAGE_NUMxfSize, c.xfSize);
    ShowRecordField(page, form::CALIBDATAPAGE_NUMumRange, c.umRange);
}

void TakeCalibrationDataFields(CalibrationRecordValues& r) {
    const int page = Panels.calibData;
    auto field = [page](int control) { return static_cast<long long>(RecordFieldValue(page, control)); };
    r.serNo = std::uint16_t(field(form::CALIBDATAPAGE_NUMserNo));
    r.hwType = std::uint32_t(field(form::CALIBDATAPAGE_DROPhwtype));
    r.umOffset = std::int32_t(field(form::CALIBDATAPAGE_NUMumOffset));
    r.umRange = std::int32_t(field(form::CALIBDATAPAGE_NUMumRange));
    r.xfSize = std::uint16_t(field(form::CALIBDATAPAGE_NUMxfSize));
    r.xfDivisor = std::uint16_t(field(form::CALIBDATAPAGE_NUMxfDivisor));
    r.umSlopeX16384 = StoredSlope(RecordFieldValue(page, form::CALIBDATAPAGE_NUMcalSlope));
}
