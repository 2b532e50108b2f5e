// The current calibration record on the CALIB pages.
#pragma once

#include "calibration_record.h"

class CalibrationFeature;

// What the program last put into a field of the record, and what the field
// showed for it. Control ids are unique in the form; the panel tells a field
// of an earlier window from the same field now.
struct GivenFieldValue {
    int panel = 0, control = 0;
    double value = 0, shown = 0;
    bool showsAny = false;  // false: a drop-down with nothing selected
};
struct GivenFieldValues {
    // The record has nine fields on the two pages.
    GivenFieldValue fields[12];
    int count = 0;
};

// The CalibDataPage fields (hardware type, serial number, offset, slope,
// divisor, size, range) and, with `stepsPage`, the SLOPE and OFFSET fields of
// the two-point calibration page: the session's calibration record.
void ShowCalibrationRecord(CalibrationFeature& feature, bool stepsPage = true);

// A field of the record shows its value within its range and decimals (a
// slope field rounds to five; the hardware type drop-down lists known order
// numbers only). The value the program put there is kept beside the field and
// given back while the field still shows what it showed then, so a value read
// from the sensor or computed by CALC is stored as it is, not as shown,
// unless the user changed the field.
void ShowRecordField(GivenFieldValues& given, int panel, int control, double value);
double RecordFieldValue(const GivenFieldValues& given, int panel, int control);

// A slope in micrometres per pixel into the slope fields of both pages.
void ShowSlopeOnBothPages(CalibrationFeature& feature, double slope);

// The CalibDataPage fields into the record (all but the reserved word), each
// as RecordFieldValue gives it.
void TakeCalibrationDataFields(CalibrationFeature& feature, CalibrationRecordValues& record);
