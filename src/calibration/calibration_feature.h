// One panel's calibration feature: the CALIB pages, two-point calibration and
// the calibration record.
// It reaches the session, the window and the other features' shows through
// the panel's context.
#pragma once

#include "calibration_rules.h"
#include "calibration_view.h"
#include "panel_context.h"

// The procedure's own state: the two points and their accepted flags.
struct CalibrationProcedure {
    CalibrationPoint point1{241, 7960};
    CalibrationPoint point2{662, 21960};
    bool accepted1 = false;
    bool accepted2 = false;
    bool editMode = false;  // calibration-data edit mode of the CalibDataPage
};

class CalibrationFeature {
public:
    explicit CalibrationFeature(PanelContext& context) : ctx(context) {}
    CalibrationFeature(const CalibrationFeature&) = delete;
    CalibrationFeature& operator=(const CalibrationFeature&) = delete;

    PanelContext& ctx;
    CalibrationProcedure procedure;
    // The record's fields: what the program put there, beside what they show.
    GivenFieldValues given;
};
