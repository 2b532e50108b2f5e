// Command 12: start, stop or save the sensor's two-point calibration.
#pragma once

#include <cstdint>

enum CalibrationCommandMode : std::uint16_t {
    kCalibrationStop = 0,
    kCalibrationStart = 1,
    kCalibrationSave = 2,  // carries the slope and offset of CalibrationRecord
};

// The outcome is on the StatusLine. 1 on success, 0 on failure.
int SendCalibrationCommand(std::uint16_t mode);
