/*
 * Runs one measuring chain per configured sensor: what a SensorRunner puts out goes as JSON to
 * that sensor's Publisher, and log lines go through say. Steps of the runners are taken one at a
 * time from a queue, because a step can wait in an event loop in which timers and signals still
 * fire. Stopping, whether by signal or by a failed store, goes through requestStop, which lets a
 * running step return before shutdown stops the runners and then flushes the publishers.
 */
#include "gateway.h"

#include <QElapsedTimer>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/signalfd.h>
#include <unistd.h>

#include "link.h"
#include "payloads.h"
#include "publisher.h"
#include "sensor_runner.h"

namespace {

constexpr int kBatchTickMs = 50;
constexpr int kStatisticsTickMs = 1000;

}  // namespace

// The runner is declared last, so it is destroyed before the publisher that its outputs use.
struct Gateway::Sensor {
    std::string name;
    QByteArray measurementTopic, statisticsTopic, statusTopic;
    std::unique_ptr<Publisher> publisher;
    std::unique_ptr<SensorRunner> runner;
};

Gateway::Gateway(GatewayConfig config) : config_(std::move(config)), run_(EpochMs()) {
    stepTimer_.setSingleShot(true);
    QObject::connect(&stepTimer_, &QTimer::timeout, [this] { runNextStep(); });
    batchTick_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&batchTick_, &QTimer::timeout, [this] {
        for (auto& s : sensors_) s->runner->flushBatch();
    });
    stopTimer_.setSingleShot(true);
    QObject::connect(&stopTimer_, &QTimer::timeout, [this] { requestStop(exitCode_); });
    QObject::connect(&statisticsTick_, &QTimer::timeout, [this] {
        for (auto& s : sensors_) s->runner->publishStatistics();
    });
}

Gateway::~Gateway() {
    // Runners first: their links close before the publishers go.
    for (auto& s : sensors_) s->runner.reset();
    sensors_.clear();
    if (signalFd_ >= 0) {
        signalNotifier_.reset();
        ::close(signalFd_);
    }
}

void Gateway::say(const std::string& line) {
    if (log) log(line);
}

bool Gateway::start(std::string& error) {
    library_ = std::make_unique<MqttLibrary>();

    // Serial sensors open their device through a COM port of the link's map.
    std::vector<int> used;
    ForEachComPortMapping([](int port, const char*, void* data) { static_cast<std::vector<int>*>(data)->push_back(port); },
                          &used);
    int nextPort = 1;
    // With ports 1, 2 and 4 mapped, the calls give 3 and then 5. Each result is added to used, so
    // no two sensors get the same port.
    auto freePort = [&] {
        while (std::find(used.begin(), used.end(), nextPort) != used.end()) ++nextPort;
        used.push_back(nextPort);
        return nextPort;
    };

    for (const SensorConfig& sc : config_.sensors) {
        auto s = std::make_unique<Sensor>();
        // Stays valid in the callbacks below: moving the unique_ptr, or the growth of sensors_,
        // does not move the Sensor itself.
        Sensor* sensor = s.get();
        s->name = sc.name;
        const std::string root = config_.prefix + "/" + sc.name + "/";
        s->measurementTopic = QByteArray::fromStdString(root + "measurement");
        s->statisticsTopic = QByteArray::fromStdString(root + "statistics");
        s->statusTopic = QByteArray::fromStdString(root + "status");

        PublisherSettings ps;
        ps.broker.host = QString::fromStdString(config_.brokerHost);
        ps.broker.port = config_.brokerPort;
        // One id per sensor, as an MQTT broker drops the older connection when a second one comes
        // with the same id.
        ps.broker.clientId = QString::fromStdString(config_.clientId + "-" + sc.name);
        ps.broker.keepaliveSeconds = config_.keepalive;
        ps.broker.tlsCaFile = QString::fromStdString(config_.tlsCaFile);
        ps.broker.username = QString::fromStdString(config_.username);
        if (config_.hasPassword) ps.broker.password = QByteArray::fromStdString(config_.password);
        ps.storeFolder = QString::fromStdString(config_.store + "/" + sc.name);
        ps.storeMaxBytes = config_.storeMaxBytes;
        // The broker itself sends the will when the connection ends without a proper disconnect,
        // so it goes to the status topic.
        ps.willTopic = s->statusTopic;
        ps.willPayload = QByteArray::fromStdString(LastWillPayload(sc.name));
        ps.willRetain = true;

        s->publisher = std::make_unique<Publisher>();
        const std::string prefix = sc.name + ": ";
        s->publisher->onStateChanged = [this, prefix](const QString& state) { say(prefix + state.toStdString()); };
        s->publisher->onStoreFailed = [this, prefix](const QString& why) {
            say(prefix + "store: " + why.toStdString());
            // Not from inside the publish that failed: the shutdown publishes itself.
            if (exitCode_ == kExitStopped) exitCode_ = kExitStore;
            stopTimer_.start(0);
        };
        QString why;
        if (!s->publisher->open(ps, &why)) {
            error = sc.name + ": " + why.toStdString();
            return false;
        }
        for (const QString& note : s->publisher->takeNotes()) say(prefix + note.toStdString());
        s->publisher->onNote = [this, prefix](const QString& note) { say(prefix + note.toStdString()); };

        SensorRunner::Outputs out;
        out.measurement = [this, sensor](const std::string& json) {
            sensor->publisher->publish(sensor->measurementTopic, QByteArray::fromStdString(json), false);
        };
        out.statistics = [this, sensor](const std::string& json) {
            sensor->publisher->publish(sensor->statisticsTopic, QByteArray::fromStdString(json), false);
        };
        out.status = [sensor](const std::string& json) {
            sensor->publisher->publish(sensor->statusTopic, QByteArray::fromStdString(json), true);
        };
        out.log = [this, prefix](const std::string& line) { say(prefix + line); };
        out.wantStep = [this, sensor] { wantStep(sensor); };
        int comPort = 0;
        if (!sc.tcp) {
            comPort = freePort();
            MapComPort(comPort, sc.device.c_str());
        }
        s->runner = std::make_unique<SensorRunner>(sc, run_, comPort, std::move(out));
        sensors_.push_back(std::move(s));
    }
    batchTick_.start(kBatchTickMs);
    statisticsTick_.start(kStatisticsTickMs);
    // Only now, when every sensor is built: a publisher that fails to open above returns before
    // any runner has started.
    for (auto& s : sensors_) s->runner->start();
    return true;
}

// signalfd receives only blocked signals, and nothing here blocks them: SIGTERM and SIGINT have to
// be blocked in every thread beforehand, or their default action ends the process.
bool Gateway::watchSignals(std::string& error) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    signalFd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd_ < 0) {
        error = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }
    signalNotifier_ = std::make_unique<QSocketNotifier>(signalFd_, QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
        signalfd_siginfo info;
        // The descriptor does not block, so the loop reads until nothing is pending. A second
        // signal finds the stop under way and requestStop returns early.
        while (::read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) {
            say(std::string("stopping on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
            requestStop(kExitStopped);
        }
    });
    return true;
}

void Gateway::wantStep(Sensor* sensor) {
    if (stopping_) return;
    // A sensor waits at most once. The one in its step has left the queue, so it can ask again and
    // goes behind the others.
    if (std::find(waiting_.begin(), waiting_.end(), sensor) == waiting_.end()) waiting_.push_back(sensor);
    // A zero timer fires in whatever loop runs: when that is a step's wait,
    // runNextStep sees the step and leaves the queue for later.
    if (!inStep_) stepTimer_.start(0);
}

void Gateway::runNextStep() {
    if (inStep_ || stopping_ || stopPending_ || waiting_.empty()) return;
    Sensor* sensor = waiting_.front();
    waiting_.pop_front();
    inStep_ = sensor;
    sensor->runner->runStep();
    inStep_ = nullptr;
    if (stopPending_) {
        shutdown();
        return;
    }
    // Requests made during the step started no timer, so it is started here; going through the
    // timer instead of a loop lets other events run between steps.
    if (!waiting_.empty()) stepTimer_.start(0);
}

void Gateway::requestStop(int code) {
    // The first failure decides the exit code; a later signal or another failure does not change
    // it.
    if (code != kExitStopped && exitCode_ == kExitStopped) exitCode_ = code;
    if (stopping_ || stopPending_) return;
    if (inStep_) {
        // The step's waits end at once; the shutdown follows when it returned.
        stopPending_ = true;
        inStep_->runner->abortStep();
        return;
    }
    shutdown();
}

void Gateway::shutdown() {
    if (stopping_) return;
    stopping_ = true;
    // Before the flush, whose waits run events: no tick or step may reach a runner that is already
    // stopped.
    stepTimer_.stop();
    batchTick_.stop();
    statisticsTick_.stop();
    waiting_.clear();
    for (auto& s : sensors_) s->runner->stop("gateway stopped");

    // Every publisher delivers at once: the one that waits runs the others' connections too.
    QElapsedTimer clock;
    clock.start();
    for (auto& s : sensors_) {
        // One time budget for all: with flushSeconds at 5 and 3.2 s gone, the next publisher gets
        // 1.8 s, and once the budget is used up the rest get 0.
        const double left = flushSeconds - clock.elapsed() / 1000.0;
        s->publisher->flushAndClose(left > 0 ? left : 0);
    }
    for (auto& s : sensors_) {
        if (s->publisher->kept() > 0)
            say(s->name + ": " + std::to_string(s->publisher->kept()) +
                " messages not delivered stay in the store for the next start");
    }
    done_ = true;
    if (finished) finished(exitCode_);
}
