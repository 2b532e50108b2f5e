// The current calibration record on the window.
#pragma once

// The CalibDataPage fields (hardware type, serial number, offset, slope,
// divisor, size, range) and, with `stepsPage`, the SLOPE and OFFSET fields of
// the two-point calibration page.
void ShowCalibrationRecord(bool stepsPage = true);
