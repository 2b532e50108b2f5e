#include "shared_data.h"

#include "acquisition_state.h"
#include "commands.h"

ParameterFrameRecord ParameterFrame{};
CalibrationRecordValues CalibrationRecord;
std::uint16_t ThresholdLine[proto::kVideoSamples];
std::uint16_t AutoTrackThresholdLine[proto::kVideoSamples];
std::uint16_t AutoTrackPreviewLine[proto::kVideoSamples];
std::uint16_t ReceivedThresholdLine[proto::kVideoSamples];
std::uint8_t MeasurementFrame[proto::kMeasurementFrameSize];
std::uint16_t VideoSignal[proto::kVideoSamples];

int FetchThresholdCurve() {
    if (GetVideoBlock(1, ReceivedThresholdLine) == 1) return 1;
    Acquisition.state = kAcqIdle;
    return -1;
}
