// The sensor's two-point calibration: the commands a running loop sends for
// the calibration requests, with the current calibration record.
#pragma once

// Command 12, save, with the record's slope and offset. The StatusLine shows the outcome.
void SaveCalibrationToSensor();
// Command 12, stop. The StatusLine shows the outcome.
void StopSensorCalibration();
