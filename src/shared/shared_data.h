// The sensor data the parts of the panel share: the current parameter frame
// and calibration record, the threshold curves, and the newest measurement
// frame and video block.
#pragma once

#include <cstdint>

#include "calibration_record.h"
#include "parameter_record.h"
#include "protocol.h"

// The panel session's (PanelSession()) frames and curves under their old
// names; kept while callers move to their session.
extern ParameterFrameRecord& ParameterFrame;
extern CalibrationRecordValues& CalibrationRecord;

// Video threshold curves, one value per sample of a video block.
extern std::uint16_t (&ThresholdLine)[proto::kVideoSamples];
extern std::uint16_t (&AutoTrackThresholdLine)[proto::kVideoSamples];
extern std::uint16_t (&AutoTrackPreviewLine)[proto::kVideoSamples];
// The sensor's own threshold curve, as the video request with argument 1 read it last.
extern std::uint16_t (&ReceivedThresholdLine)[proto::kVideoSamples];

extern std::uint8_t (&MeasurementFrame)[proto::kMeasurementFrameSize];
extern std::uint16_t (&VideoSignal)[proto::kVideoSamples];

// Millimetres of a width in pixels with the current calibration record.
inline double PixelsToMm(double pixels) { return PixelsToMm(CalibrationRecord, pixels); }

class SensorSession;

// Reads the sensor's threshold curve into the session's received threshold
// (command 9, argument 1). On failure the session's acquisition state becomes
// idle, so a running loop ends. 1 / -1, the fetch's text in the link's status text.
int FetchThresholdCurve(SensorSession& session);
// The same on PanelSession(); kept while callers move to their session.
int FetchThresholdCurve();
