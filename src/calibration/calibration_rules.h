// The rules of the two-point calibration and of the calibration record,
// apart from the window.
#pragma once

#include <cstdint>

#include "calibration_record.h"

struct CalibrationPoint {
    double pixels = 0;
    double micrometres = 0;
};

// CALC: the points used by the accepted flags, the line through them, and
// the flags after. With one object accepted the line runs through (0, 0).
struct CalibrationFit {
    bool ok = false;            // false: the points give no line; nothing changes
    double slope = 0;           // micrometres per pixel, not rounded
    std::int32_t offset = 0;    // micrometres, rounded
    CalibrationPoint point1, point2;
    bool accepted1 = false, accepted2 = false;
};
CalibrationFit FitCalibration(CalibrationPoint point1, CalibrationPoint point2, bool accepted1, bool accepted2);

// An offset rounded to the nearest micrometre; exactly halfway goes away from zero.
std::int32_t RoundOffset(double micrometres);

// What an order number of the hardware type drop-down fills in; any number
// the table does not list gets the last row's values.
struct HardwareDefaults {
    double slope;                  // micrometres per pixel
    std::int32_t umRange;          // micrometres
    std::uint16_t evaluationEnd;   // pixel
};
HardwareDefaults HardwareDefaultsOf(std::uint32_t orderNumber);
