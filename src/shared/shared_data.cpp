#include "shared_data.h"

#include "acquisition_state.h"
#include "commands.h"
#include "session.h"

// Bound during this file's start-up; nothing reads them before main().
ParameterFrameRecord& ParameterFrame = PanelSession().parameters;
CalibrationRecordValues& CalibrationRecord = PanelSession().calibration;
std::uint16_t (&ThresholdLine)[proto::kVideoSamples] = PanelSession().threshold;
std::uint16_t (&AutoTrackThresholdLine)[proto::kVideoSamples] = PanelSession().autoTrackThreshold;
std::uint16_t (&AutoTrackPreviewLine)[proto::kVideoSamples] = PanelSession().autoTrackPreview;
std::uint16_t (&ReceivedThresholdLine)[proto::kVideoSamples] = PanelSession().receivedThreshold;
std::uint8_t (&MeasurementFrame)[proto::kMeasurementFrameSize] = PanelSession().measurement;
std::uint16_t (&VideoSignal)[proto::kVideoSamples] = PanelSession().video;

int FetchThresholdCurve(SensorSession& session) {
    if (GetVideoBlock(session.link, 1, session.receivedThreshold) == 1) return 1;
    session.acquisition.state = kAcqIdle;
    return -1;
}

int FetchThresholdCurve() { return FetchThresholdCurve(PanelSession()); }
