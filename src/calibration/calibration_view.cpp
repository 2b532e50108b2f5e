/*
 * Moves the calibration record between the session and the page controls without losing what a
 * control cannot show. Showing a field sets the control, reads it back and notes both values in
 * the feature; reading a field compares the control with that note to tell a changed field from an
 * untouched one. A control set by plain ui::SetCtrlVal gets no new note, so it reads as changed
 * unless it still shows the noted value.
 */
#include "calibration_view.h"

#include "calibration_feature.h"
#include "form.h"
#include "panel_window.h"
#include "session.h"
#include "ui.h"

namespace {

// Finds the control's entry or appends one. The search goes by control id alone, so the same field
// in a new window takes over its old entry instead of using up another. Null means the array is
// full; the value is then shown but not remembered.
GivenFieldValue* givenFor(GivenFieldValues& given, int control) {
    for (int i = 0; i < given.count; ++i)
        if (given.fields[i].control == control) return &given.fields[i];
    if (given.count == int(sizeof given.fields / sizeof given.fields[0])) return nullptr;
    given.fields[given.count].control = control;
    return &given.fields[given.count++];
}

}  // namespace

void ShowRecordField(GivenFieldValues& given, int panel, int control, double value) {
    // A value the control cannot show (beyond its range, an order number the
    // drop-down does not list) is kept all the same.
    ui::SetCtrlVal(panel, control, value);
    double shown = 0;
    const bool showsAny = ui::GetCtrlVal(panel, control, &shown) == ui::kOk;
    if (GivenFieldValue* g = givenFor(given, control)) *g = {panel, control, value, shown, showsAny};
}

// Example: a slope of 33.254157 shows as 33.25416 with five decimals. While the field shows that,
// 33.254157 comes back; once the user enters 33.3, the result is 33.3.
double RecordFieldValue(const GivenFieldValues& given, int panel, int control) {
    double shown = 0;
    const bool showsAny = ui::GetCtrlVal(panel, control, &shown) == ui::kOk;
    for (int i = 0; i < given.count; ++i) {
        const GivenFieldValue& g = given.fields[i];
        // Exact comparison of doubles works here because both sides were read back from the
        // control, not computed.
        if (g.control == control && g.panel == panel && g.showsAny == showsAny && g.shown == shown) return g.value;
    }
    return shown;
}

// Each page's field gets its own note of the unrounded slope, so reading either one back gives
// full precision.
void ShowSlopeOnBothPages(CalibrationFeature& f, double slope) {
    const PanelHandles& panels = f.ctx.window.panels;
    ShowRecordField(f.given, panels.calibData, form::CALIBDATAPAGE_NUMcalSlope, slope);
    ShowRecordField(f.given, panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope, slope);
}

void ShowCalibrationRecord(CalibrationFeature& f, bool stepsPage) {
    const CalibrationRecordValues& c = f.ctx.session.calibration;
    const PanelHandles& panels = f.ctx.window.panels;
    // Exact: 16384 is a power of two.
    const double slope = c.umSlopeX16384 / 16384.0;
    if (stepsPage) {
        ShowRecordField(f.given, panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope, slope);
        ShowRecordField(f.given, panels.calibSteps, form::CALIBSTEPSPAGE_NUMoffset, c.umOffset);
    }
    const int page = panels.calibData;
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMserNo, c.serNo);
    // An order number the drop-down does not list leaves it showing the last
    // model; the record's number is kept beside it all the same.
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_DROPhwtype, int(c.hwType));
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMumOffset, c.umOffset);
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMcalSlope, slope);
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMxfDivisor, c.xfDivisor);
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMxfSize, c.xfSize);
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMumRange, c.umRange);
}

void TakeCalibrationDataFields(CalibrationFeature& f, CalibrationRecordValues& r) {
    const int page = f.ctx.window.panels.calibData;
    const GivenFieldValues& given = f.given;
    // Going through long long keeps large order numbers intact: 4294967295 is put in the field as
    // int -1, and -1 converts back to 4294967295, whereas casting a negative double straight to
    // unsigned is undefined.
    auto field = [&given, page](int control) { return static_cast<long long>(RecordFieldValue(given, page, control)); };
    r.serNo = std::uint16_t(field(form::CALIBDATAPAGE_NUMserNo));
    r.hwType = std::uint32_t(field(form::CALIBDATAPAGE_DROPhwtype));
    r.umOffset = std::int32_t(field(form::CALIBDATAPAGE_NUMumOffset));
    r.umRange = std::int32_t(field(form::CALIBDATAPAGE_NUMumRange));
    r.xfSize = std::uint16_t(field(form::CALIBDATAPAGE_NUMxfSize));
    r.xfDivisor = std::uint16_t(field(form::CALIBDATAPAGE_NUMxfDivisor));
    // The slope does not go through `field`, whose integer cast would drop its fraction.
    r.umSlopeX16384 = StoredSlope(RecordFieldValue(given, page, form::CALIBDATAPAGE_NUMcalSlope));
}
