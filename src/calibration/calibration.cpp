#include "calibration.h"

#include "commands.h"
#include "shared_data.h"

void SaveCalibrationToSensor() {
    SendCalibrationCommand(kCalibrationSave, CalibrationRecord.umSlopeX16384, CalibrationRecord.umOffset);
}

void StopSensorCalibration() { SendCalibrationCommand(kCalibrationStop, 0, 0); }
