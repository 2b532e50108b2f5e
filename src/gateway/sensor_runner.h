// One sensor of the gateway: its session (with a link of its own), the
// exchanges that do not wait, the samples of the current batch and the
// statistics of the current acquisition.
//
//   waiting for its step -> connecting -> identifying -> reading parameters
//   -> acquiring -> (fault) -> offline -> backoff 1, 2, 4 ... 30 s -> waiting
//
// Connecting, identifying and reading the parameter frame wait for the
// sensor (the event loop runs meanwhile), and only one such step may wait at
// a time in the process: the gateway grants the step (runStep) to one runner
// at a time, from the top of its event loop. Everything else is asynchronous
// and never blocks: run mode asks for the next measurement frame when the
// answer of the last one came, timed mode asks on a timer, trigger mode takes
// the frames the sensor sends on its own and checks a quiet link with an echo
// every 2 s. Three failed exchanges in a row, or the link closing, make the
// sensor offline.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "async_exchange.h"
#include "config.h"
#include "frame.h"
#include "payloads.h"
#include "session.h"
#include "statistics.h"

// Milliseconds since the epoch, the clock of every "t".
std::int64_t EpochMs();

class SensorRunner {
public:
    enum class State { Waiting, Connecting, Online, Offline, Stopped };

    struct Outputs {
        // Each gets a whole JSON text; status is published retained.
        std::function<void(const std::string& json)> measurement;
        std::function<void(const std::string& json)> statistics;
        std::function<void(const std::string& json)> status;
        // One line for the log, on every change of state (never per frame).
        std::function<void(const std::string& line)> log;
        // The runner wants its blocking step (runStep) granted.
        std::function<void()> wantStep;
    };

    // `comPort`: the COM port the gateway mapped to a serial sensor's device.
    SensorRunner(const SensorConfig& config, std::int64_t run, int comPort, Outputs outputs);
    ~SensorRunner();
    SensorRunner(const SensorRunner&) = delete;
    SensorRunner& operator=(const SensorRunner&) = delete;

    const std::string& name() const { return config_.name; }
    State state() const { return state_; }
    Link& link() { return session_.link; }

    // Asks for the first step.
    void start();
    // Connect, identify, read the parameter frame: waits for the sensor. Runs
    // only when granted, never from a callback of an asynchronous exchange.
    void runStep();
    // Publishes the batch when it holds samples (the gateway's 50 ms tick).
    void flushBatch();
    // Flushes the batch and publishes the statistics while acquiring (1 s tick).
    void publishStatistics();
    // Ends acquisition for good: exchanges cancelled, link closed, status
    // offline with `reason`. Not while its step runs: abortStep first.
    void stop(const std::string& reason);
    // From a callback while this runner's step waits: the step's waits end
    // at once and it returns without going on.
    void abortStep();
    bool inStep() const { return inStep_; }

    // Samples taken since the gateway started (the last seq given).
    std::int64_t samplesTaken() const { return seq_; }
    std::int64_t linkFaults() const { return linkFaults_; }

private:
    void setStatus(const char* state, const std::string& reason);
    void goOffline(const std::string& reason);
    void closeLink();
    bool connectLink(std::string& reason);
    void startAcquisition();
    void next();
    void askMeasurement();
    void onMeasurement(int rc);
    void onEcho(int rc);
    void takeTriggerFrames();
    void exchangeFailed(int rc, const char* what);
    void addSample(const std::uint8_t* data, bool frameHasTeach);
    StatusInfo statusInfo() const;

    SensorConfig config_;
    std::int64_t run_;
    int comPort_;
    Outputs out_;

    SensorSession session_;
    std::unique_ptr<AsyncExchanger> exchanger_;
    Exchange ex_{};
    State state_ = State::Waiting;
    bool inStep_ = false;
    bool stopping_ = false;

    // What the status tells.
    std::string stateText_ = "offline";
    std::string reason_;
    bool identified_ = false;
    std::string model_, firmware_;
    std::int64_t serial_ = 0, pixels_ = 0;
    double slope_ = 0;
    std::int64_t linkFaults_ = 0;

    // The acquisition.
    ParameterFrameRecord parameters_{};
    int pixelCount_ = 6144;
    int faultsInRow_ = 0;
    std::int64_t seq_ = 0;  // the last sample's number in this run of the gateway
    std::int64_t firstSeq_ = 0;  // of the current acquisition
    std::size_t framesLost_ = 0;  // trigger frames lost on this connection, as last logged
    SampleStatistics stats_;
    std::vector<Sample> batch_;
    QTimer sampleTimer_;     // timed mode
    QTimer keepAliveTimer_;  // trigger mode
    QTimer retryTimer_;      // a request refused before it was sent
    QTimer backoffTimer_;
    int backoffSeconds_ = 1;
};
