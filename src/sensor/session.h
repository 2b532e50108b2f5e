// Everything the process knows about one sensor: the link it is reached
// over, what identification learnt of it, and its frames. No widgets: a
// panel, the command-line tool or a gateway each keep one per sensor.
#pragma once

#include <cstdint>
#include <memory>

#include "calibration_record.h"
#include "firmware_text.h"
#include "link.h"
#include "model.h"
#include "parameter_record.h"
#include "protocol.h"

// The acquisition state of a sensor: whether a loop runs, where SEND and GET
// go, how the panel shows it. Requests a running loop serves between its
// turns are left with the link's gate (AtEndOfTurn in gate.h).
enum AcquisitionStateValue : int {
    kAcqRunning = 0,
    kAcqIdle = 1,
    kAcqLinkFailed = -1,
    kAcqRecordingComplete = 2,
};

// Where SEND and GET go.
enum class ParameterTarget : int { Ram = 1, Eeprom = 2, File = 3 };

struct AcquisitionShared {
    int state = kAcqIdle;
    ParameterTarget parameterTarget = ParameterTarget::Ram;
    int millimetreMode = 0;    // 0 pixels, 1 millimetres
    int maxMinDisplay = 1;     // 1 while the max/min group is shown
    // A RUN or VIDEO loop is on the call stack. After STOP the state is idle
    // at once, but the loop still holds the link until its turn has ended.
    bool cycleActive = false;
    long turns = 0;  // turns shown since start-up, for rate figures
};

class SensorSession {
    // Declared before `link`: a session made without a link owns a new one.
    std::unique_ptr<Link> ownLink_;

public:
    // A session over a link of its own.
    SensorSession();
    // A session over a link owned elsewhere (it must outlive the session).
    explicit SensorSession(Link& over);
    ~SensorSession();
    SensorSession(const SensorSession&) = delete;
    SensorSession& operator=(const SensorSession&) = delete;

    Link& link;

    // Key that command 194 carries; from the settings file.
    std::uint16_t serviceCode = proto::kDefaultServiceCode;

    // What identification learnt.
    FirmwareTextRecord firmware;
    HardwareInfoRecord hardware;
    ModelProfileRecord profile;
    double pixelAxis[proto::kVideoSamples] = {};
    double pixelAxisMm[proto::kVideoSamples] = {};
    CalibrationRecordValues calibration;

    // Its frames: the parameter frame, the newest measurement frame and video block.
    ParameterFrameRecord parameters{};
    std::uint8_t measurement[proto::kMeasurementFrameSize] = {};
    std::uint16_t video[proto::kVideoSamples] = {};
    // Video threshold curves, one value per sample of a video block; the
    // received one is the sensor's own, as the video request with argument 1 read it last.
    std::uint16_t threshold[proto::kVideoSamples] = {};
    std::uint16_t autoTrackThreshold[proto::kVideoSamples] = {};
    std::uint16_t autoTrackPreview[proto::kVideoSamples] = {};
    std::uint16_t receivedThreshold[proto::kVideoSamples] = {};

    // Its acquisition: a loop running or not, the parameter target.
    AcquisitionShared acquisition;
};

