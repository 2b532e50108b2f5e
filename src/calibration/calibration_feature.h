// One panel's calibration feature: the CALIB pages, two-point calibration and
// the calibration record.
// It reaches the session, the window and the other features' shows through
// the panel's context.
#pragma once

#include "panel_context.h"

class CalibrationFeature {
public:
    explicit CalibrationFeature(PanelContext& context) : ctx(context) {}
    CalibrationFeature(const CalibrationFeature&) = delete;
    CalibrationFeature& operator=(const CalibrationFeature&) = delete;

    PanelContext& ctx;
};
