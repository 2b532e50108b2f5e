#include "calibration_record.h"

CalibrationRecordValues CalibrationRecord;
