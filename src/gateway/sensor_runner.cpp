/*
 * Drives one sensor through connecting, acquiring and retrying, and turns its frames into JSON
 * texts for the callbacks in Outputs. start() and the backoff timer only ask for a step; runStep()
 * then does the waiting work and ends in startAcquisition() or goOffline(). While Online, answers
 * and unasked frames both reach addSample(), which feeds the batch and the statistics. Failed
 * exchanges meet in exchangeFailed(), which decides between going on and goOffline(). The timers
 * check state_ first, so a timeout that arrives after a change of state does nothing.
 */
#include "sensor_runner.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "commands.h"
#include "identification.h"
#include "measurement_frame.h"
#include "serial.h"
#include "tcp.h"

std::int64_t EpochMs() { return QDateTime::currentMSecsSinceEpoch(); }

namespace {

constexpr int kFaultsBeforeOffline = 3;
constexpr int kKeepAliveMs = 2000;
constexpr int kMaxBackoffSeconds = 30;

// How an identification's exchange failed, for the reason a plant engineer reads.
std::string FaultNote(const ExchangeOutcome& outcome) {
    switch (outcome.fault) {
    case ExchangeFault::TimedOut: return " (no answer in time)";
    case ExchangeFault::LineError: return " (line errors)";
    case ExchangeFault::BadHeader:
    case ExchangeFault::TooLong:
    case ExchangeFault::BadData: return " (answer damaged)";
    case ExchangeFault::ErrorAnswer: return " (error answer " + std::to_string(outcome.errorCode) + ")";
    case ExchangeFault::NoLink: return " (link closed)";
    // Without one of these faults the identification's own status text stands alone.
    default: return "";
    }
}

}  // namespace

// The exchanger is built on session_.link; session_ is declared before it and so is destroyed
// after it. Timers and callbacks capture this, so the object must stay where it is.
SensorRunner::SensorRunner(const SensorConfig& config, std::int64_t run, int comPort, Outputs outputs)
    : config_(config), run_(run), comPort_(comPort), out_(std::move(outputs)) {
    if (config_.hasServiceCode) session_.serviceCode = config_.serviceCode;
    exchanger_ = std::make_unique<AsyncExchanger>(session_.link);
    exchanger_->onUnasked = [this] {
        // Online in trigger mode the frames are samples. Online in another mode, or outside a
        // step, they are taken and thrown away. While a step runs they stay queued, and
        // startAcquisition() picks them up in trigger mode.
        if (state_ == State::Online && config_.acquisition == AcquisitionMode::Trigger) {
            takeTriggerFrames();
        } else if (state_ == State::Online || !inStep_) {
            // Frames nobody asked for in run and timed mode: not this acquisition's samples.
            UnaskedFrame f;
            while (TakeUnaskedFrame(session_.link, &f)) {
            }
        }
    };
    exchanger_->onClosed = [this] {
        // Outside Online there is no acquisition to end; a failure while connecting comes back
        // through runStep().
        if (state_ != State::Online) return;
        ++linkFaults_;
        std::string reason = session_.link.statusText;
        if (reason.empty())
            reason = config_.tcp ? "the sensor closed the connection" : "the serial line hung up";
        goOffline(reason);
    };
    sampleTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampleTimer_, &QTimer::timeout, [this] {
        // A tick that finds an exchange still open is skipped, not queued, so a slow sensor gives
        // fewer samples instead of a growing backlog.
        if (state_ == State::Online && !exchanger_->inFlight()) askMeasurement();
    });
    keepAliveTimer_.setSingleShot(true);
    QObject::connect(&keepAliveTimer_, &QTimer::timeout, [this] {
        if (state_ != State::Online) return;
        // ex_ is reused for each request, so a new one must not be built over one in flight; look
        // again after another period.
        if (exchanger_->inFlight()) {
            keepAliveTimer_.start(kKeepAliveMs);
            return;
        }
        BuildRequest(ex_, proto::kCmdEcho, 0, nullptr, 0);
        // exchangeFailed() reads this field, so a NoLink left by an earlier exchange must not be
        // carried into this one.
        ex_.fault = ExchangeFault::None;
        if (!exchanger_->start(ex_, [this](int rc) { onEcho(rc); })) {
            exchangeFailed(-1, "echo");
            if (state_ == State::Online) keepAliveTimer_.start(kKeepAliveMs);
        }
    });
    retryTimer_.setSingleShot(true);
    QObject::connect(&retryTimer_, &QTimer::timeout, [this] {
        if (state_ == State::Online && !exchanger_->inFlight()) askMeasurement();
    });
    backoffTimer_.setSingleShot(true);
    backoffTimer_.setTimerType(Qt::PreciseTimer);  // "1 s" means not 950 ms
    QObject::connect(&backoffTimer_, &QTimer::timeout, [this] {
        if (state_ != State::Offline || stopping_) return;
        // runStep() returns at once in any state but Waiting, so the state changes before the step
        // is asked for.
        state_ = State::Waiting;
        setStatus("connecting", "");
        if (out_.wantStep) out_.wantStep();
    });
}

SensorRunner::~SensorRunner() {
    // Cancelled first, so that no exchange is still open when its link is closed.
    exchanger_->cancel();
    closeLink();
}

void SensorRunner::start() {
    state_ = State::Waiting;
    if (out_.log) {
        if (config_.tcp)
            out_.log("connecting to " + config_.host + ":" + std::to_string(config_.port) + " (" +
                     AcquisitionModeName(config_.acquisition) + ")");
        else
            out_.log("opening " + config_.device + " at " + std::to_string(config_.baud) + " baud (" +
                     AcquisitionModeName(config_.acquisition) + ")");
    }
    setStatus("connecting", "");
    if (out_.wantStep) out_.wantStep();
}

StatusInfo SensorRunner::statusInfo() const {
    StatusInfo s;
    s.state = stateText_;
    s.reason = reason_;
    // identified_ stays set after the first success, so an offline status still carries the last
    // known model and figures.
    if (identified_) {
        s.model = model_;
        s.firmware = firmware_;
        s.serial = serial_;
        s.pixels = pixels_;
        s.slopeUmPerPixel = slope_;
    }
    s.acquisition = AcquisitionModeName(config_.acquisition);
    s.linkFaults = linkFaults_;
    s.t = EpochMs();
    return s;
}

void SensorRunner::setStatus(const char* state, const std::string& reason) {
    stateText_ = state;
    reason_ = reason;
    if (out_.status) out_.status(StatusPayload(config_.name, statusInfo()));
}

void SensorRunner::closeLink() {
    Link& link = session_.link;
    if (link.settings.TcpConnected > 0) DisconnectTcp(link);
    if (link.settings.SerialOpen > 0) CloseSerialPort(link);
}

bool SensorRunner::connectLink(std::string& reason) {
    Link& link = session_.link;
    closeLink();
    LinkSettingsRecord& settings = link.settings;
    if (config_.tcp) {
        settings.CommType = kCommTcp;
        std::snprintf(settings.IpAddress, sizeof settings.IpAddress, "%s", config_.host.c_str());
        std::snprintf(settings.TcpPortText, sizeof settings.TcpPortText, "%u", unsigned(config_.port));
        if (ConnectTcp(link) == 1) return true;
        reason = "cannot connect to " + config_.host + ":" + std::to_string(config_.port) + ": " + link.statusText;
        return false;
    }
    settings.CommType = kCommRs232;
    settings.ComPort = std::uint16_t(comPort_);
    settings.BaudIndex = std::uint16_t(config_.baudIndex);
    const int result = ReopenSerialPort(link, settings.ComPort, settings.BaudIndex);
    if (result == 1) {
        // closeLink() goes by SerialOpen; without this the open port would not be closed later.
        settings.SerialOpen = 1;
        return true;
    }
    // The gateway's own words where the panel's would point at its settings file.
    const char* cause = SerialOpenCause(link);
    if (::access(config_.device.c_str(), F_OK) != 0)
        reason = config_.device + " does not exist: the adapter is unplugged or the path is wrong";
    else if (*cause)
        reason = cause;
    else
        reason = "cannot open " + config_.device + ": " + link.statusText;
    return false;
}

void SensorRunner::runStep() {
    if (state_ != State::Waiting || stopping_) return;
    // The waits in this step run the event loop, so abortStep() can set stopping_ in the middle of
    // it. That is why stopping_ is tested before each further stage and again at the end, ahead of
    // any report of failure.
    inStep_ = true;
    state_ = State::Connecting;
    Link& link = session_.link;
    link.setAbortWait(0);
    // What came before this connection is no sample of it.
    ClearUnaskedFrames(link);

    std::string reason;
    bool ok = connectLink(reason);
    if (ok && !stopping_) {
        const Identification id = RunIdentification(link, session_.hardware, session_.profile);
        if (!id.identified()) {
            ok = false;
            reason = id.statusText();
            reason += FaultNote(id.outcome);
        } else {
            session_.hardware = id.model.info;
            session_.firmware = id.firmware;
            session_.calibration = id.calibration;
            identified_ = true;
            model_ = id.modelName;
            firmware_ = id.firmware.raw;
            serial_ = std::uint16_t(id.model.info.serialNumber);
            pixels_ = id.model.info.pixelCount;
            // At least 1 even when the identification gives 0 pixels; addSample() passes it on to
            // the tolerance window.
            pixelCount_ = std::max<int>(1, id.model.info.pixelCount);
            // A fixed-point number with 14 fraction bits: a stored 8192 is 0.5 um per pixel.
            slope_ = id.calibration.umSlopeX16384 / 16384.0;
        }
    }
    if (ok && !stopping_) {
        if (ReadParameterFrame(link, false, &parameters_) != 1) {
            ok = false;
            reason = std::string("reading the parameter frame: ") + link.statusText;
        } else if (config_.acquisition == AcquisitionMode::Trigger && parameters_.Rs232Mode != 1) {
            // Trigger mode sends no measurement requests, so a sensor set to another mode counts
            // as a failed step. It is tried again after the backoff, and goes online once its
            // setting has been changed.
            ok = false;
            reason = "RS-232-Mode of the sensor is not EXT-IN0-L/H (1)";
        }
    }
    inStep_ = false;
    if (stopping_) {
        // The gateway stops: it publishes the last status itself.
        closeLink();
        state_ = State::Stopped;
        return;
    }
    if (!ok) {
        goOffline(reason);
        return;
    }
    startAcquisition();
}

void SensorRunner::startAcquisition() {
    state_ = State::Online;
    faultsInRow_ = 0;
    backoffSeconds_ = 1;
    // The statistics start anew with each acquisition while seq_ runs on: if the last sample
    // before a fault was 120, firstSeq_ becomes 121.
    stats_.Reset();
    batch_.clear();
    firstSeq_ = seq_ + 1;
    framesLost_ = 0;
    if (out_.log) {
        out_.log("online: " + (model_.empty() ? std::string("model not in the table") : model_) + ", serial " +
                 std::to_string(serial_) + ", " + session_.firmware.formatted);
    }
    setStatus("online", "");
    switch (config_.acquisition) {
    case AcquisitionMode::Run:
        askMeasurement();
        break;
    case AcquisitionMode::Timed:
        // Seconds become whole milliseconds, rounded: 0.0296 s gives 29.6 + 0.5, cut to 30. The
        // first request goes out now, not one interval later.
        sampleTimer_.start(int(config_.interval * 1000 + 0.5));
        askMeasurement();
        break;
    case AcquisitionMode::Trigger:
        keepAliveTimer_.start(kKeepAliveMs);
        // Takes what was queued while the step ran.
        takeTriggerFrames();
        break;
    }
}

void SensorRunner::askMeasurement() {
    // Callers come here only with no exchange in flight: at the start of acquisition, from a
    // finished exchange, or from a timer that checked.
    BuildRequest(ex_, proto::kCmdMeasurement, 0, nullptr, 0);
    ex_.fault = ExchangeFault::None;
    if (exchanger_->start(ex_, [this](int rc) { onMeasurement(rc); })) return;
    // Refused before anything was sent: try again shortly rather than from inside this call.
    exchangeFailed(-1, "measurement frame");
    // exchangeFailed() may have gone offline and stopped this timer, so it is armed only while
    // still Online.
    if (state_ == State::Online) retryTimer_.start(10);
}

void SensorRunner::onMeasurement(int rc) {
    if (state_ != State::Online) return;
    if (rc != 1) {
        exchangeFailed(rc, "measurement frame");
        if (state_ == State::Online) askMeasurement();  // at once, not a whole interval later
        return;
    }
    faultsInRow_ = 0;
    addSample(ex_.data(), true);
    // Run mode is paced by the sensor's answers; in timed mode the next request is left to
    // sampleTimer_.
    if (config_.acquisition == AcquisitionMode::Run) askMeasurement();
}

void SensorRunner::onEcho(int rc) {
    if (state_ != State::Online) return;
    if (rc == 1) faultsInRow_ = 0;
    else exchangeFailed(rc, "echo");
    if (state_ == State::Online) {
        keepAliveTimer_.start(kKeepAliveMs);
        // Takes frames still queued after the echo; if there were any, the timer just started
        // begins its 2 s again.
        if (UnaskedFramesWaiting(session_.link) > 0) takeTriggerFrames();
    }
}

void SensorRunner::takeTriggerFrames() {
    UnaskedFrame f;
    bool any = false;
    while (state_ == State::Online && TakeUnaskedFrame(session_.link, &f)) {
        addSample(f.data, false);
        any = true;
    }
    if (any) {
        // A trigger frame shows that the link works, so it clears the row of faults and puts the
        // next echo off by 2 s. With an echo open the timer is left alone, since onEcho() starts
        // it.
        faultsInRow_ = 0;
        if (!exchanger_->inFlight()) keepAliveTimer_.start(kKeepAliveMs);
    }
    // Frames that came but could not be kept (too many at once, cut short, damaged): said once per change.
    const std::size_t lost = UnaskedFramesLost(session_.link) + UnaskedFramesDropped(session_.link);
    if (lost != framesLost_) {
        // The logged number is the total so far, not the increase since the last line.
        framesLost_ = lost;
        if (out_.log) out_.log(std::to_string(lost) + " trigger frames lost on this connection");
    }
}

void SensorRunner::addSample(const std::uint8_t* data, bool frameHasTeach) {
    // A trigger frame fills only the first kTriggerSampleSize bytes and carries no teach value.
    // The rest stays zero for the unpacking, and the teach value is taken from the parameter frame
    // read at connecting.
    std::uint8_t frame[proto::kMeasurementFrameSize] = {};
    std::memcpy(frame, data, frameHasTeach ? proto::kMeasurementFrameSize : proto::kTriggerSampleSize);
    const MeasurementValues v = UnpackMeasurementFrame(frame);
    Sample s;
    s.seq = ++seq_;
    s.t = EpochMs();
    s.mValue = v.value;
    s.eLeft = v.leftEdge;
    s.eRight = v.rightEdge;
    s.edges = v.edgeCount;
    s.um = std::int32_t(v.valueUm);
    batch_.push_back(s);
    const int teach = frameHasTeach ? v.teach : parameters_.TeachValue;
    stats_.Add(v.value, ToleranceWindowOf(parameters_, teach, pixelCount_));
}

void SensorRunner::exchangeFailed(int rc, const char* what) {
    // Two counts with different lives: linkFaults_ only grows and is published, faultsInRow_ goes
    // back to 0 with the next success. Faults one and two in a row on an open link are logged and
    // the status is published again, so that its count stays current; the third takes the sensor
    // offline.
    ++linkFaults_;
    ++faultsInRow_;
    std::string text = session_.link.statusText;
    // Here the sensor did answer, with an error code in the argument; it counts as a fault all the
    // same.
    if (rc == 0) text = "the sensor answered with error " + std::to_string(ex_.answer.argument);
    if (text.empty()) text = "no link";
    // A link that closed under the exchange does not come back by asking again.
    const Link& link = session_.link;
    const bool open = config_.tcp ? link.settings.TcpConnected > 0 : link.settings.SerialOpen > 0;
    if (faultsInRow_ >= kFaultsBeforeOffline || ex_.fault == ExchangeFault::NoLink || !open) {
        goOffline(text);
        return;
    }
    if (out_.log) out_.log(std::string("link fault (") + what + "): " + text);
    setStatus("online", "");
}

void SensorRunner::goOffline(const std::string& reason) {
    const bool wasOnline = state_ == State::Online;
    exchanger_->cancel();
    sampleTimer_.stop();
    keepAliveTimer_.stop();
    retryTimer_.stop();
    // publishStatistics() returns at once unless state_ is Online, so the last batch and figures
    // go out before the state changes. A failed step was not Online and has none.
    if (wasOnline) publishStatistics();
    state_ = State::Offline;
    closeLink();
    if (out_.log)
        out_.log("offline: " + reason + " (next try in " + std::to_string(backoffSeconds_) + " s)");
    setStatus("offline", reason);
    backoffTimer_.start(backoffSeconds_ * 1000);
    // Doubled after use, for the next failure: 1, 2, 4, 8, 16, then 32 cut to 30.
    // startAcquisition() sets it back to 1.
    backoffSeconds_ = std::min(kMaxBackoffSeconds, backoffSeconds_ * 2);
}

void SensorRunner::flushBatch() {
    if (batch_.empty()) return;
    // The text is built before the batch is cleared, and the batch is cleared before the callback
    // runs, so a callback that leads back here finds it empty and no sample goes out twice.
    const std::string json = MeasurementPayload(config_.name, run_, batch_);
    batch_.clear();
    if (out_.measurement) out_.measurement(json);
}

void SensorRunner::publishStatistics() {
    if (state_ != State::Online) return;
    // Flushed first, so the samples are handed out before the statistics that count them.
    flushBatch();
    StatisticsFigures f;
    f.t = EpochMs();
    const RunningStatistics& v = stats_.values;
    f.n = v.Count();
    // Without samples the range and figures keep their defaults; the standard deviation further
    // down needs at least two.
    if (f.n > 0) {
        f.firstSeq = firstSeq_;
        f.lastSeq = seq_;
        f.mean = v.Mean();
        f.minimum = v.Minimum();
        f.maximum = v.Maximum();
    }
    if (f.n >= 2) f.sigma = v.StdDev();
    const Capability c = stats_.CapabilityNow();
    if (c.available) {
        f.cp = c.cp;
        f.cpk = c.cpk;
    }
    if (stats_.twoSided) {
        f.lower = stats_.lower;
        f.upper = stats_.upper;
    }
    if (out_.statistics) out_.statistics(StatisticsPayload(config_.name, run_, f));
}

void SensorRunner::abortStep() {
    stopping_ = true;
    // stopping_ alone would not end a wait already under way; the link's flag is for that.
    // runStep() then closes the link and leaves the state Stopped without publishing a status.
    session_.link.setAbortWait(1);
}

void SensorRunner::stop(const std::string& reason) {
    // Never cleared again, so neither the backoff timer nor runStep() can start new work on this
    // runner.
    stopping_ = true;
    const bool wasOnline = state_ == State::Online;
    exchanger_->cancel();
    sampleTimer_.stop();
    keepAliveTimer_.stop();
    retryTimer_.stop();
    backoffTimer_.stop();
    if (wasOnline) publishStatistics();
    state_ = State::Stopped;
    closeLink();
    if (out_.log) out_.log("stopped: " + reason);
    setStatus("offline", reason);
}
