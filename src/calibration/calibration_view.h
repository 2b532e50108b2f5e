// The current calibration record on the CALIB pages.
#pragma once

#include "calibration_record.h"

// The CalibDataPage fields (hardware type, serial number, offset, slope,
// divisor, size, range) and, with `stepsPage`, the SLOPE and OFFSET fields of
// the two-point calibration page.
void ShowCalibrationRecord(bool stepsPage = true);

// A field of the record shows its value within its range and decimals (a
// slope field rounds to five; the hardware type drop-down lists known order
// numbers only). The value the program put there is kept beside the field and
// given back while the field still shows what it showed then, so a value read
// from the sensor or computed by CALC is stored as it is, not as shown,
// unless the user changed the field.
void ShowRecordField(int panel, int control, double value);
double RecordFieldValue(int panel, int control);

// A slope in micrometres per pixel into the slope fields of both pages.
void ShowSlopeOnBothPages(double slope);

// The CalibDataPage fields into the record (all but the reserved word), each
// as RecordFieldValue gives it.
void TakeCalibrationDataFields(CalibrationRecordValues& record);
