// The sensor's two-point calibration (CalibStepsPage) and the storage of its
// calibration record (CalibPage and CalibDataPage).
#pragma once

#include "calibration_feature.h"

class Link;
class SensorSession;

// Command 12, save, with the session's record's slope and offset. The
// StatusLine shows the outcome.
void SaveCalibrationToSensor(SensorSession& session);
// Command 12, stop. The StatusLine shows the outcome.
void StopSensorCalibration(Link& link);

// Back to the start values; the pages as at start (edit mode off).
void ResetCalibration(CalibrationFeature& feature);

// Shows or hides what the calibration-data edit mode shows or hides.
void ApplyCalibrationEditMode(CalibrationFeature& feature, bool on);

// The callbacks of the CALIB pages get `feature` as their callback data; the
// feature's shows go into its context.
void InstallCalibrationCallbacks(CalibrationFeature& feature);

int CC_CheckStep1(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CheckStep2(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NUMdiameter1(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NUMdiameter2(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_ButtonAcceptObject1(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_ButtonAcceptObject2(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_ButtonDoFit(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_ButtonSaveCalValues(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNDiscardCalib(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NUMslope(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NUMoffset(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_TEXTcalibration(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_RBTHeader(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_RBTLookup(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_WriteXFLASH(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_ReadXFLASH(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPhwtype(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_PICBTNcalibfile(int panel, int control, int event, void* data, int eventData1, int eventData2);
