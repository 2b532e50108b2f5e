// The gateway service: one runner and one publisher (store + broker
// connection) per configured sensor, the queue of the steps that wait for a
// sensor (one at a time, from the top of the event loop), the 50 ms tick
// that publishes batches, the 1 s tick for statistics, and the shutdown on
// SIGTERM / SIGINT.
#pragma once

#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config.h"

class MqttLibrary;
class Publisher;
class SensorRunner;

inline constexpr int kExitStopped = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitConfig = 2;
inline constexpr int kExitStore = 3;

class Gateway {
public:
    explicit Gateway(GatewayConfig config);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // One line for the log: "<sensor>: <text>" or a text of the gateway as a whole.
    std::function<void(const std::string& line)> log;
    // Runs once the shutdown is complete, with the exit code.
    std::function<void(int code)> finished;

    // Opens every sensor's store, starts the broker connections and the
    // sensors. false with `error` set when a store cannot be opened (exit 3).
    bool start(std::string& error);
    // Takes SIGTERM and SIGINT through a signal descriptor watched by the
    // event loop (the caller blocked them in every thread first).
    bool watchSignals(std::string& error);
    // Stops acquisition, publishes every sensor's status "offline" with the
    // reason "gateway stopped", delivers what it can within the flush bound,
    // closes the links. A step that waits for a sensor is aborted first and
    // the shutdown runs after it returned.
    void requestStop(int code = kExitStopped);

    // The run's start, ms since the epoch: "run" of every message.
    std::int64_t run() const { return run_; }
    // The bound of the flush at shutdown, seconds.
    double flushSeconds = 5.0;

private:
    struct Sensor;
    void say(const std::string& line);
    void wantStep(Sensor* sensor);
    void runNextStep();
    void shutdown();

    GatewayConfig config_;
    std::int64_t run_;
    std::unique_ptr<MqttLibrary> library_;
    std::vector<std::unique_ptr<Sensor>> sensors_;
    std::deque<Sensor*> waiting_;
    Sensor* inStep_ = nullptr;
    bool stopping_ = false;
    bool stopPending_ = false;
    bool done_ = false;
    int exitCode_ = kExitStopped;
    QTimer stepTimer_;
    QTimer stopTimer_;
    QTimer batchTick_;
    QTimer statisticsTick_;
    int signalFd_ = -1;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
};
