#include "cli.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "build_info.h"
#include "cli_options.h"
#include "commands.h"
#include "events.h"
#include "frame.h"
#include "hardware_info_writer.h"
#include "identification.h"
#include "link.h"
#include "parameter_file.h"
#include "record_file.h"
#include "serial.h"
#include "session.h"
#include "tcp.h"
#include "transport.h"
#include "whole_file.h"

namespace {

// The COM port number the serial device is mapped to.
constexpr int kComPort = 1;

// One run of the tool: its options, what it has said so far, and the session
// of the sensor it talks to.
struct CliRun {
    CliOptions options;
    // A progress line stands on stderr without its newline while it is updated
    // in place; anything else said ends it first.
    bool progressShown = false;
    // Output that cannot be written (a full disk, a closed pipe) ends the
    // command with the file-error code; said once, with the errno of the failed write.
    int outputError = 0;
    bool outputErrorTold = false;
    // The clock text of the last sample; its local time is worked out once a second only.
    char clock[16] = "";
    std::time_t clockSecond = -1;
    // Ctrl+C or SIGTERM came: the handler's byte was read in the event loop.
    bool stop = false;
    std::unique_ptr<QSocketNotifier> stopNotifier;
    // Its own link, and what identification learnt of the sensor.
    SensorSession session;
};

void endProgress(CliRun& run) {
    if (!run.progressShown) return;
    std::fputc('\n', stderr);
    run.progressShown = false;
}

void say(CliRun& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(CliRun& run, const char* format, ...) {
    std::fflush(stdout);
    endProgress(run);
    std::fputs("durax-tb-cli: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// A text from the sensor or a file as the terminal may show it: control bytes
// escaped as the hardware info file writes them (\x1B, \n, \" ...), and the
// 8-bit controls 0x80 to 0x9F as \xHH too, so no text can move the cursor,
// retitle or clear the user's terminal.
std::string shown(const char* text) {
    const std::string escaped = Ini_EscapedText(text ? text : "");
    std::string out;
    out.reserve(escaped.size());
    for (const char c : escaped) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte <= 0x9F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(byte));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// True while stdout takes what is written; `result` is that of the last write to it.
bool outputWritten(CliRun& run, int result) {
    if (run.outputError != 0) return false;
    if (result >= 0 && !std::ferror(stdout)) return true;
    run.outputError = errno != 0 ? errno : EIO;
    return false;
}

int outputChecked(CliRun& run, int rc) {
    errno = 0;
    if (run.outputError == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        run.outputError = errno != 0 ? errno : EIO;
    if (run.outputError == 0) return rc;
    if (!run.outputErrorTold) {
        run.outputErrorTold = true;
        std::clearerr(stdout);
        endProgress(run);
        std::fprintf(stderr, "durax-tb-cli: writing the output failed: %s\n", std::strerror(run.outputError));
    }
    return rc == kExitOk ? kExitFile : rc;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool linkUp(const Link& link) {
    return link.settings.CommType == kCommTcp ? link.settings.TcpConnected > 0 : link.settings.SerialOpen > 0;
}

// ---- stopping on Ctrl+C and SIGTERM ----

// The handler only writes a byte; a notifier in the event loop sees it, so a
// wait ends at once and the command finishes its turn and tidies up.
int g_stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal) {
    g_stopSignal = signal;
    const char byte = 1;
    const int saved = errno;
    (void)!::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

void catchStopSignals(CliRun& run) {
    if (run.stopNotifier) return;
    if (g_stopPipe[0] < 0 && ::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The run owns it: nothing reads the pipe for a run that has ended.
    run.stopNotifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(run.stopNotifier.get(), &QSocketNotifier::activated, [&run] {
        char buffer[16];
        while (::read(g_stopPipe[0], buffer, sizeof buffer) > 0) {
        }
        run.stop = true;
    });
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stopAsked(const CliRun& run) { return run.stop || g_stopSignal != 0; }

// ---- failures ----

// What a failed sensor command reports, by the failure of its exchange.
int commandFailed(CliRun& run, Link& link, const char* what, const ExchangeOutcome& o) {
    switch (o.fault) {
        case ExchangeFault::ErrorAnswer: {
            const char* meaning = o.errorCode == proto::kErrOrderNumber ? " (INVALIDE ORDER NUMBER!)"
                                  : o.errorCode == proto::kErrLine      ? " (COMM ERROR! YOU MAY REDUCE BAUDRATE!)"
                                                                        : "";
            say(run, "%s: the sensor refused the request: error answer %u%s", what, unsigned(o.errorCode), meaning);
            return kExitRefused;
        }
        case ExchangeFault::TimedOut:
        case ExchangeFault::Aborted:
        case ExchangeFault::Busy:
            if (!linkUp(link)) {
                say(run, "%s: the link went down (%s)", what,
                    link.settings.CommType == kCommTcp ? "the sensor closed the connection" : "the line hung up");
            } else {
                const Transport* t = ActiveTransport(link);
                say(run, "%s: no answer within %.1f s (time-out)", what, t ? t->answerLimit : 0.0);
            }
            return kExitTimeout;
        case ExchangeFault::NoLink:
            say(run, "%s: the link is not open", what);
            return kExitConnect;
        case ExchangeFault::LineError:
            say(run, "%s: bad answer: line error (input lost, parity or framing)", what);
            return kExitBadAnswer;
        case ExchangeFault::BadHeader:
            say(run, "%s: bad answer: the header's sync byte or CRC is wrong", what);
            return kExitBadAnswer;
        case ExchangeFault::TooLong:
            say(run, "%s: bad answer: it announces more data than the receive buffer holds", what);
            return kExitBadAnswer;
        case ExchangeFault::BadData:
            say(run, "%s: bad answer: the data CRC is wrong", what);
            return kExitBadAnswer;
        case ExchangeFault::None:
            break;
    }
    // The exchange went through but the answer carried less than the command needs.
    say(run, "%s: bad answer: too short", what);
    return kExitBadAnswer;
}

// The same for the command that failed last on the link.
int commandFailed(CliRun& run, Link& link, const char* what) {
    return commandFailed(run, link, what, LastExchangeOutcome(link));
}

int fileFailed(CliRun& run, const std::string& path, const char* why) {
    say(run, "%s: %s", path.c_str(), why);
    return kExitFile;
}

// ---- the link ----

// The link in the user's words: "HOST:PORT" ("[::1]:PORT" for IPv6), or
// "DEVICE at N baud".
std::string linkName(const CliRun& run) {
    char text[512];
    if (run.options.tcp) {
        const bool v6 = run.options.host.find(':') != std::string::npos;
        std::snprintf(text, sizeof text, v6 ? "[%s]:%d" : "%s:%d", run.options.host.c_str(), run.options.port);
    } else {
        static const char* const rates[] = {"9600", "19200", "38400", "57600", "115200"};
        std::snprintf(text, sizeof text, "%s at %s baud", run.options.device.c_str(), rates[run.options.baudIndex]);
    }
    return text;
}

// Why a TCP connection did not open. The link tells its result by its status
// text only; `error` is the errno the failed connect left.
std::string tcpCause(const Link& link, int error) {
    const auto was = [&link](int result) { return std::strcmp(link.statusText, TcpResultText(result)) == 0; };
    if (was(kTcpUnableToEstablishConnection)) return "unknown host (no address found for the name)";
    if (was(kTcpTimeOutError)) {
        // The connect marks its own time-out; otherwise the name lookup used up the time.
        const std::string limit = std::to_string(kTcpConnectTimeoutMs / 1000) + " s";
        return error == ETIMEDOUT ? "no answer from the host within " + limit
                                  : "the host name was not resolved within " + limit;
    }
    if (was(kTcpOutOfMemory)) return "out of memory";
    if (was(kTcpFailedToConnect)) {
        switch (error) {
            case ECONNREFUSED:
            case EHOSTUNREACH:
            case ENETUNREACH:
            case ENETDOWN:
            case EHOSTDOWN:
            case ECONNRESET:
            case EADDRNOTAVAIL:
            case EAFNOSUPPORT:
            case EACCES:
            case EPERM: return std::strerror(error);
            default: return "the host did not accept the connection";
        }
    }
    return link.statusText;
}

// Why a serial device did not open, with advice that fits this tool: the
// panel's own speaks of its settings file.
void saySerialCause(CliRun& run, Link& link, int result, int error) {
    const char* device = run.options.device.c_str();
    struct stat st {};
    if (::stat(device, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            say(run, "cannot open %s: no such device (is the adapter plugged in?)", device);
        else
            say(run, "cannot open %s: %s", device, std::strerror(errno));
    } else if (!S_ISCHR(st.st_mode) || (result == kSerialNoPortFound && error != ENXIO && error != ENODEV)) {
        say(run, "%s is not a serial port", device);
    } else if (result == kSerialNoPortFound) {
        say(run, "cannot open %s: no device behind it (is the adapter plugged in?)", device);
    } else if (*SerialOpenCause(link)) {
        // No permission, or another program holds it: the link names the remedy.
        say(run, "%s", SerialOpenCause(link));
    } else {
        say(run, "cannot open %s: %s", device, link.statusText);
    }
}

int openLink(CliRun& run, Link& link) {
    link.reset();
    LinkSettingsRecord& settings = link.settings;
    if (run.options.tcp) {
        settings.CommType = kCommTcp;
        std::snprintf(settings.IpAddress, sizeof settings.IpAddress, "%s", run.options.host.c_str());
        std::snprintf(settings.TcpPortText, sizeof settings.TcpPortText, "%d", run.options.port);
        if (ConnectTcp(link) != 1) {
            const int error = errno;
            say(run, "cannot connect to %s: %s", linkName(run).c_str(), tcpCause(link, error).c_str());
            return kExitConnect;
        }
        return kExitOk;
    }
    settings.CommType = kCommRs232;
    settings.ComPort = kComPort;
    settings.BaudIndex = std::uint16_t(run.options.baudIndex);
    MapComPort(kComPort, run.options.device.c_str());
    if (const int result = OpenSerialPort(link, kComPort, settings.BaudIndex); result != 1) {
        saySerialCause(run, link, result, errno);
        return kExitConnect;
    }
    return kExitOk;
}

void closeLink(Link& link) {
    if (link.settings.TcpConnected > 0) DisconnectTcp(link);
    if (link.settings.SerialOpen > 0) CloseSerialPort(link);
}

// ---- identification, by the panel's rules ----

// What identification learnt about the sensor the command talks to.
using Sensor = Identification;

std::string versionText(int hundredths) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, std::abs(hundredths % 100));
    return text;
}

int identify(CliRun& run, Sensor& s) {
    Link& link = run.session.link;
    // No sensor was read before: the session holds the start values of the hardware and the profile.
    s = RunIdentification(link, run.session.hardware, run.session.profile);
    const HardwareInfoRecord& info = s.model.info;
    // A family served with a word of its own is said whatever comes after.
    if (s.failedAt > IdentifyStep::Family && s.familyVerdict.status) say(run, "note: %s", s.familyVerdict.status);
    switch (s.failedAt) {
        case IdentifyStep::Echo:
            // The first request: a time-out on an open link means nothing is there to answer.
            if (s.outcome.fault == ExchangeFault::TimedOut && linkUp(link)) {
                const Transport* t = ActiveTransport(link);
                say(run, "no sensor answers on %s (no answer to the echo within %.1f s)", linkName(run).c_str(),
                    t ? t->answerLimit : 0.0);
                return kExitTimeout;
            }
            return commandFailed(run, link, "echo", s.outcome);
        case IdentifyStep::Firmware:
            if (s.firmwareLength < 0) return commandFailed(run, link, "firmware text", s.outcome);
            say(run, "firmware text: bad answer: %d data bytes, %zu expected", s.firmwareLength, kRawFirmwareTextSize);
            return kExitBadAnswer;
        case IdentifyStep::Family:
            say(run, "incompatible sensor \"%s\": %s", shown(s.firmware.formatted).c_str(),
                s.familyVerdict.status ? s.familyVerdict.status : "a firmware family this program does not serve");
            return kExitIncompatible;
        case IdentifyStep::Hardware:
            return commandFailed(run, link, "hardware information", s.outcome);
        case IdentifyStep::Version:
            say(run, "incompatible sensor \"%s\", firmware version %s: %s", shown(s.firmware.formatted).c_str(),
                versionText(info.firmwareVersion).c_str(), s.versionVerdict.status);
            return kExitIncompatible;
        case IdentifyStep::Calibration:
            return commandFailed(run, link, "calibration record", s.outcome);
        case IdentifyStep::None:
            break;
    }
    // What the commands go by: the session keeps it.
    SensorSession& session = run.session;
    session.firmware = s.firmware;
    session.hardware = info;
    std::copy(std::begin(s.model.pixelAxis), std::end(s.model.pixelAxis), session.pixelAxis);
    std::copy(std::begin(s.model.pixelAxisMm), std::end(s.model.pixelAxisMm), session.pixelAxisMm);
    session.calibration = s.calibration;
    return kExitOk;
}

// ---- the commands ----

int runIdentify(const Sensor& s) {
    std::printf("model:            %s\n", s.modelName.empty() ? "(not in the model table)" : s.modelName.c_str());
    std::printf("type code:        %u\n", unsigned(s.model.info.typeCode));
    std::printf("order number:     %u\n", unsigned(s.model.info.orderNumber));
    // The sensor's texts, escaped: control bytes in them would act on the terminal.
    std::printf("firmware:         %s\n", shown(s.firmware.formatted).c_str());
    std::printf("firmware text:    %s\n", shown(s.firmware.raw).c_str());
    std::printf("firmware version: %s\n", versionText(s.model.info.firmwareVersion).c_str());
    std::printf("serial number:    %d\n", int(s.model.info.serialNumber));
    std::printf("pixel count:      %d\n", int(s.model.info.pixelCount));
    return kExitOk;
}

const char* memoryName(const CliRun& run) { return run.options.eeprom ? "EEPROM" : "RAM"; }

std::string outputOr(const CliRun& run, const char* fallback) {
    return run.options.output.empty() ? fallback : run.options.output;
}

int runGet(CliRun& run) {
    Link& link = run.session.link;
    ParameterFrameRecord frame{};
    const std::string what = std::string("parameter frame from ") + memoryName(run);
    if (ReadParameterFrame(link, run.options.eeprom, &frame) != 1) return commandFailed(run, link, what.c_str());
    const std::string path = outputOr(run, kDefaultParameterFileName);
    if (const int rc = WriteParameterFileOf(path.c_str(), frame, run.session.calibration); rc < 0)
        return fileFailed(run, path, FileWriteErrorText(rc));
    std::printf("parameter frame of the %s written to %s\n", memoryName(run), path.c_str());
    return kExitOk;
}

// The file's PARAMETER words; `present` marks the words it holds.
struct FileFrame {
    ParameterFrameRecord frame{};
    bool present[kParameterWords] = {};
    int count = 0;
};

int readParameterWords(CliRun& run, const std::string& path, FileFrame& out) {
    // Read twice over two different fillings: a word the file holds reads the same into both.
    ParameterFrameRecord low{}, high{};
    for (std::size_t i = 0; i < kParameterWords; ++i) ParameterWord(high, i) = 0xFFFF;
    CalibrationRecordValues ignored;
    for (ParameterFrameRecord* filling : {&low, &high})
        if (const int rc = ReadParameterFile(*filling, ignored, path.c_str()); rc < 0)
            return fileFailed(run, path, Ini_ErrorText(rc));
    for (std::size_t i = 0; i < kParameterWords; ++i) {
        out.present[i] = ParameterWord(low, i) == ParameterWord(high, i);
        if (out.present[i]) {
            ParameterWord(out.frame, i) = ParameterWord(low, i);
            ++out.count;
        }
    }
    if (out.count == 0) return fileFailed(run, path, "no word of a parameter frame in it (section PARAMETER)");
    return kExitOk;
}

int runSend(CliRun& run, const FileFrame& file) {
    Link& link = run.session.link;
    ParameterFrameRecord frame{};
    if (file.count < int(kParameterWords)) {
        const std::string what = std::string("parameter frame from ") + memoryName(run);
        if (ReadParameterFrame(link, run.options.eeprom, &frame) != 1) return commandFailed(run, link, what.c_str());
        std::string missing;
        for (std::size_t i = 0; i < kParameterWords; ++i)
            if (!file.present[i]) missing += std::string(missing.empty() ? "" : ", ") + kParameterNames[i];
        say(run, "note: %s lacks %s; the sensor's values are kept", run.options.file.c_str(), missing.c_str());
    }
    for (std::size_t i = 0; i < kParameterWords; ++i)
        if (file.present[i]) ParameterWord(frame, i) = ParameterWord(file.frame, i);
    const ParameterFrameRecord asRead = frame;
    CorrectParameterFrame(frame, run.session.hardware.pixelCount);
    for (std::size_t i = 0; i < kParameterWords; ++i)
        if (ParameterWord(frame, i) != ParameterWord(asRead, i))
            say(run, "note: %s %u is out of range, %u is sent", kParameterNames[i], unsigned(ParameterWord(asRead, i)),
                unsigned(ParameterWord(frame, i)));
    const std::string what = std::string("parameter frame to ") + memoryName(run);
    if (WriteParameterFrame(link, run.options.eeprom, frame) != 1) return commandFailed(run, link, what.c_str());
    std::printf("%s written to the %s\n", run.options.file.c_str(), memoryName(run));
    return kExitOk;
}

// "HH:MM:SS.mmm" of now; the local time is worked out once a second only.
const char* clockText(CliRun& run) {
    char* const text = run.clock;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != run.clockSecond) {
        run.clockSecond = now.tv_sec;
        std::tm t{};
        localtime_r(&now.tv_sec, &t);
        std::snprintf(text, sizeof run.clock, "%02d:%02d:%02d.", t.tm_hour, t.tm_min, t.tm_sec);
    }
    const unsigned ms = unsigned(now.tv_nsec / 1000000) % 1000u;
    text[9] = char('0' + ms / 100);
    text[10] = char('0' + ms / 10 % 10);
    text[11] = char('0' + ms % 10);
    text[12] = '\0';
    return text;
}

int runMeasure(CliRun& run) {
    Link& link = run.session.link;
    catchStopSignals(run);
    const char* heading = run.options.tsv ? "TIME\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\n"
                                        : "TIME          M-VALUE  E-LEFT E-RIGHT  EDGES  M-VAL[um]\n";
    errno = 0;
    bool writing = outputWritten(run, std::fputs(heading, stdout));
    std::uint8_t frame[proto::kMeasurementFrameSize];
    int rc = kExitOk;
    // The first write that fails (also a buffer's flush) ends it: without end
    // (-n 0) nothing else would.
    for (long n = 0; writing && (run.options.count == 0 || n < run.options.count) && !stopAsked(run); ++n) {
        if (GetMeasurementFrame(link, frame) != 1) {
            rc = commandFailed(run, link, "measurement");
            break;
        }
        const RecordSample s = SampleOfFrame(frame);
        errno = 0;
        writing = outputWritten(
            run, std::printf(run.options.tsv ? "%s\t%u\t%u\t%u\t%u\t%d\n" : "%s  %7u %7u %7u %6u %10d\n",
                             clockText(run), unsigned(s.value), unsigned(s.leftEdge), unsigned(s.rightEdge),
                             unsigned(s.edgeCount), int(s.valueUm)));
    }
    return outputChecked(run, rc);
}

class Recording {
public:
    explicit Recording(CliRun& run) : run_(run), link_(run.session.link) {}
    int Run();

private:
    int setMode();
    void putModeBack(int& rc);
    int appendLine(const std::uint8_t* frame);
    int timed();
    int triggered();
    void showProgress();

    CliRun& run_;
    Link& link_;
    std::string path_ = run_.options.output;
    ParameterFrameRecord before_{};
    bool modeChanged_ = false;
    int count_ = 0;
    // What a triggered recording missed: frames the link could not keep, and
    // the line errors the driver reported (the frames they spoilt are not kept).
    std::size_t framesLost_ = 0;
    int lineErrors_ = 0;
    // A terminal gets a progress line; a file or a pipe only the result.
    bool progress_ = ::isatty(STDERR_FILENO) == 1;
};

void Recording::showProgress() {
    if (!progress_) return;
    std::fflush(stdout);
    std::fprintf(stderr, "\r%d of %d samples recorded", count_, run_.options.samples);
    std::fflush(stderr);
    run_.progressShown = true;
}

// The sensor outputs frames by itself in RS-232-Mode 1 and sends 3-byte values
// in 2 and 3: the recording needs 0 (timed) or 1 (triggered) in RAM.
int Recording::setMode() {
    if (ReadParameterFrame(link_, false, &before_) != 1) return commandFailed(run_, link_, "parameter frame from RAM");
    const std::uint16_t wanted = run_.options.triggered ? 1 : 0;
    if (before_.Rs232Mode == wanted) return kExitOk;
    ParameterFrameRecord frame = before_;
    frame.Rs232Mode = wanted;
    if (WriteParameterFrame(link_, false, frame) != 1) return commandFailed(run_, link_, "RS-232-Mode to RAM");
    modeChanged_ = true;
    say(run_, "note: RS-232-Mode %u in RAM for the recording (was %u)", unsigned(wanted), unsigned(before_.Rs232Mode));
    return kExitOk;
}

void Recording::putModeBack(int& rc) {
    if (!modeChanged_) return;
    // Trigger frames that came meanwhile are no answer to it.
    if (!linkUp(link_)) {
        say(run_, "RS-232-Mode %u could not be put back: the link is down", unsigned(before_.Rs232Mode));
        return;
    }
    if (WriteParameterFrame(link_, false, before_) != 1) {
        const int failed = commandFailed(run_, link_, "RS-232-Mode back to RAM");
        if (rc == kExitOk) rc = failed;
    }
}

int Recording::appendLine(const std::uint8_t* frame) {
    const std::string line = RecordSampleLine(RecordTime(std::time(nullptr)), SampleOfFrame(frame));
    if (const int err = AppendToFile(path_.c_str(), line); err != 0) {
        say(run_, "%s: sample %d not written: %s; the %d lines before it are kept", path_.c_str(), count_ + 1,
            std::strerror(err), count_);
        return kExitFile;
    }
    ++count_;
    showProgress();
    return kExitOk;
}

int Recording::timed() {
    double last = ui::Timer();
    std::uint8_t frame[proto::kMeasurementFrameSize];
    while (count_ < run_.options.samples) {
        // The first sample an interval after the start, as on the RECORDER page.
        const double due = last + run_.options.interval;
        while (!stopAsked(run_) && ui::Timer() < due) ui::WaitForEventsUntil(due);
        if (stopAsked(run_)) return kExitOk;
        last = ui::Timer();
        if (GetMeasurementFrame(link_, frame) != 1) return commandFailed(run_, link_, "measurement");
        if (const int rc = appendLine(frame); rc != kExitOk) return rc;
    }
    return kExitOk;
}

int Recording::triggered() {
    // Frames that came before the start are no samples of this recording.
    CollectUnaskedFrames(link_);
    ClearUnaskedFrames(link_);
    std::uint8_t frame[proto::kMeasurementFrameSize] = {};
    while (count_ < run_.options.samples && !stopAsked(run_)) {
        CollectUnaskedFrames(link_);
        // Lost input or a garbled byte is said at once; the recording goes on.
        if (const int errors = TakeUnaskedLineErrors(link_); errors != 0) {
            lineErrors_ |= errors;
            char text[128] = "";
            LineErrorTexts(errors, text, sizeof text);
            say(run_, "line error after %d samples:%s", count_, text);
        }
        framesLost_ = UnaskedFramesLost(link_) + UnaskedFramesDropped(link_);
        UnaskedFrame f;
        while (count_ < run_.options.samples && TakeUnaskedFrame(link_, &f)) {
            std::memcpy(frame, f.data, std::min<std::size_t>(f.dataLength, sizeof f.data));
            if (const int rc = appendLine(frame); rc != kExitOk) return rc;
        }
        if (count_ >= run_.options.samples) break;
        // Nothing is asked in this mode: a link that went down is the only sign the sensor is gone.
        if (!linkUp(link_)) {
            say(run_, "the link went down after %d samples (%s)", count_,
                link_.settings.CommType == kCommTcp ? "the sensor closed the connection" : "the line hung up");
            return kExitTimeout;
        }
        // Wakes on link data, a signal, when a frame cut short is to be given
        // up, or after a second.
        double wake = ui::Timer() + 1.0;
        if (const double due = UnaskedFrameDeadline(link_); due > 0) wake = std::min(wake, due + 0.0005);
        ui::WaitForEventsUntil(wake);
    }
    return kExitOk;
}

int Recording::Run() {
    catchStopSignals(run_);
    RecordHeader h;
    const std::time_t started = std::time(nullptr);
    h.date = RecordDate(started);
    h.time = RecordTime(started);
    h.interval = run_.options.triggered ? 0.0 : run_.options.interval;
    // The interval as the user gave it, not rounded to the RECORDER page's one decimal.
    if (!run_.options.triggered) h.intervalText = run_.options.intervalText;
    h.samples = run_.options.samples;
    h.umOffset = run_.session.calibration.umOffset;
    h.umSlopeX16384 = run_.session.calibration.umSlopeX16384;
    // A recording starts a fresh file.
    if (exists(path_) && ::unlink(path_.c_str()) != 0) return fileFailed(run_, path_, std::strerror(errno));
    if (const int err = AppendToFile(path_.c_str(), RecordHeaderText(h)); err != 0) {
        // A header cut short by a full disk leaves an empty file: no file at all is plainer.
        if (exists(path_)) ::unlink(path_.c_str());
        return fileFailed(run_, path_, std::strerror(err));
    }
    int rc = setMode();
    if (rc == kExitOk) {
        showProgress();
        rc = run_.options.triggered ? triggered() : timed();
    }
    // Stopped before the samples were complete: a script must not take the file for a whole recording.
    const bool stopped = rc == kExitOk && count_ < run_.options.samples;
    if (stopped) rc = kExitStopped;
    putModeBack(rc);
    endProgress(run_);
    if (stopped)
        say(run_, "stopped by %s: %d of %d samples written to %s",
            g_stopSignal == SIGTERM ? "SIGTERM" : "SIGINT (Ctrl+C)",
            count_, run_.options.samples, path_.c_str());
    // Samples the sensor sent that the file lacks: a script must not take it
    // for a gapless recording (exit code 4, a frame error, unless another one came first).
    if (run_.options.triggered && (framesLost_ > 0 || lineErrors_ != 0)) {
        if (framesLost_ > 0)
            say(run_, "trigger frames lost: %zu (cut short, spoilt, or more at once than the link keeps); %s lacks them",
                framesLost_, path_.c_str());
        if (lineErrors_ != 0) {
            char text[128] = "";
            LineErrorTexts(lineErrors_, text, sizeof text);
            say(run_, "line errors during the recording:%s; %s lacks the frames they spoilt", text, path_.c_str());
        }
        if (rc == kExitOk) rc = kExitBadAnswer;
    }
    std::printf("%d samples recorded to %s\n", count_, path_.c_str());
    return rc;
}

int runHwinfo(CliRun& run) {
    SensorSession& s = run.session;
    Link& link = s.link;
    std::uint8_t block[proto::kHardwareBlockSize];
    if (ReadHardwareBlock(link, s.serviceCode, block) != 1) return commandFailed(run, link, "hardware block");
    // The file holds the frame the panel holds after connecting: the RAM's.
    ParameterFrameRecord frame{};
    if (ReadParameterFrame(link, false, &frame) != 1) return commandFailed(run, link, "parameter frame from RAM");
    char text[kHardwareBlockTextSize];
    FormatHardwareBlockText(block, text);
    const std::string path = outputOr(run, kDefaultHardwareInfoFileName);
    if (const int rc = WriteHardwareInfoFileOf(path.c_str(), build_info::kVersionLine, s.firmware.raw, text, frame,
                                               s.calibration);
        rc < 0)
        return fileFailed(run, path, FileWriteErrorText(rc));
    std::printf("hardware info file written to %s\n", path.c_str());
    return kExitOk;
}

void printCalibration(const CalibrationRecordValues& r) {
    std::printf("HW-TYPE:          %u\n", unsigned(r.hwType));
    std::printf("SER-NO:           %u\n", unsigned(r.serNo));
    std::printf("XF-DIVISOR:       %u\n", unsigned(r.xfDivisor));
    std::printf("XF-SIZE:          %u\n", unsigned(r.xfSize));
    std::printf("UMSLOPE_x16384:   %d\n", int(r.umSlopeX16384));
    std::printf("slope [um/pixel]: %.6f\n", r.umSlopeX16384 / 16384.0);
    std::printf("UM-OFFSET:        %d\n", int(r.umOffset));
    std::printf("UM-RANGE:         %d\n", int(r.umRange));
}

int runCalibration(CliRun& run) {
    Link& link = run.session.link;
    if (run.options.action == "read") {
        printCalibration(run.session.calibration);
        return kExitOk;
    }
    const std::int32_t stored = StoredSlope(run.options.slope);
    if (SendCalibrationCommand(link, kCalibrationSave, stored, run.options.offset) != 1)
        return commandFailed(run, link, "calibration");
    std::printf("stored: slope %.6f um/pixel (UMSLOPE_x16384 %d), offset %d um\n", stored / 16384.0, int(stored),
                int(run.options.offset));
    return kExitOk;
}

int runCommand(CliRun& run, const FileFrame& file) {
    Sensor s;
    if (const int rc = identify(run, s); rc != kExitOk) return rc;
    const std::string& c = run.options.command;
    if (c == "identify") return runIdentify(s);
    if (c == "get") return runGet(run);
    if (c == "send") return runSend(run, file);
    if (c == "measure") return runMeasure(run);
    if (c == "record") return Recording(run).Run();
    if (c == "hwinfo") return runHwinfo(run);
    return runCalibration(run);
}

}  // namespace

int RunCli(int argc, char** argv) {
    CliRun run;
    std::string error;
    if (!ParseCliOptions(argc, argv, run.options, error)) {
        say(run, "%s", error.c_str());
        if (run.options.command.empty())
            std::fprintf(stderr, "durax-tb-cli --help lists the commands; durax-tb-cli COMMAND --help tells about one.\n");
        else
            std::fprintf(stderr, "durax-tb-cli %s --help tells its options.\n", run.options.command.c_str());
        return kExitUsage;
    }
    if (run.options.version && !run.options.help) {
        // The product and build, as the panel's hover text shows them.
        std::printf("durax-tb-cli (%s) %s\n", build_info::kProductName, build_info::kBuildText);
        return outputChecked(run, kExitOk);
    }
    if (run.options.help) {
        std::fputs(CliHelp(run.options.command), stdout);
        return outputChecked(run, kExitOk);
    }
    // Output read by another program goes out in large blocks; a terminal gets each line at once.
    // Never freed: stdout writes from it until the process has ended.
    constexpr std::size_t kOutputBuffer = 1 << 16;
    if (!::isatty(STDOUT_FILENO)) std::setvbuf(stdout, new char[kOutputBuffer], _IOFBF, kOutputBuffer);

    // File errors that need no sensor come before the link.
    FileFrame file;
    const std::string& c = run.options.command;
    if (c == "send") {
        if (const int rc = readParameterWords(run, run.options.file, file); rc != kExitOk) return rc;
    }
    if (c == "get" || c == "record" || c == "hwinfo") {
        const std::string path =
            outputOr(run, c == "get" ? kDefaultParameterFileName : c == "hwinfo" ? kDefaultHardwareInfoFileName : "");
        // A device, a FIFO or a socket is never replaced, --force or not: the
        // file is written beside it and renamed over it (record removes it first).
        if (ui::ReplaceRefusal(path.c_str()))
            return fileFailed(run, path, "not a regular file (a device, a FIFO or a socket is never replaced)");
        if (exists(path) && !run.options.force) return fileFailed(run, path, "exists (--force replaces it)");
    }

    // The tool's one link (its session's own), for as long as the command runs.
    Link& link = run.session.link;
    run.session.serviceCode = run.options.serviceCode;
    int rc = openLink(run, link);
    if (rc == kExitOk) rc = runCommand(run, file);
    closeLink(link);
    return outputChecked(run, rc);
}
