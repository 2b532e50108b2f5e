// durax-tb-sim: a virtual DURAX-TB sensor on TCP and/or a pseudo terminal.
// One thread, one poll loop; every delay is a deadline in that loop, so a
// slow answer on one link never holds up the other.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "crc8.h"
#include "options.h"
#include "protocol.h"
#include "request_parser.h"
#include "sensor.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kTriggerBacklog = 64 * 1024;  // no reader: stop queueing trigger frames
constexpr milliseconds kSplitGap{1};
constexpr milliseconds kHangUpGrace{1000};  // longest wait for a panel to read the last answer
constexpr milliseconds kHangUpPoll{5};
constexpr std::uint16_t kOversizedLength = 5000;
constexpr std::size_t kOversizedTail = 64;

int gSignalPipe[2] = {-1, -1};

extern "C" void onSignal(int) {
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &b, 1);
    errno = saved;
}

bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Tests read stdout line by line while the simulator runs: flush every line.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::size_t sent = 0;
    bool split = false;
    bool hangUp = false;  // close the client once this is on the wire
    // The trigger frame whose last byte this is: a TRIG line once it is on the wire.
    std::uint32_t trigger = 0;
    bool triggerFaulted = false;
    // The numbered measurement answer whose last byte this is: a MEAS line then.
    std::uint32_t measurement = 0;
    bool measurementFaulted = false;
};

struct Scheduled {
    Clock::time_point due;
    Outgoing out;
};

// One panel on one link: its byte stream in, its answers out.
struct Client {
    int fd = -1;
    bool isSocket = false;
    RequestParser parser;
    std::deque<Scheduled> scheduled;
    std::deque<Outgoing> out;
    std::size_t outBytes = 0;
    Clock::time_point nextSplitByte{};
    Clock::time_point lastDue{};
    long answersInScope = 0;
    bool heard = false;  // a request came in: somebody listens for trigger frames
    bool hangUpNow = false;
    bool hangUpPending = false;  // a terminal waits until the panel has read the last answer
    Clock::time_point hangUpBy{};

    void reset() {
        parser.clear();
        scheduled.clear();
        out.clear();
        outBytes = 0;
        answersInScope = 0;
        heard = false;
        hangUpNow = false;
        hangUpPending = false;
        lastDue = {};
    }
    bool wantsWrite(Clock::time_point now) const {
        return fd >= 0 && !out.empty() && !(out.front().split && now < nextSplitByte);
    }
    void push(Outgoing o) {
        outBytes += o.bytes.size();
        out.push_back(std::move(o));
    }
};

class Simulator {
public:
    explicit Simulator(const Options& options)
        : options_(options), sensor_(options.model), paceBaud_(options.paceBaud) {}
    ~Simulator();

    bool start();
    int run();

private:
    bool openTcp();
    bool openPty();
    void closePty();
    bool updatePtyLink();
    void acceptClient();
    void readClient(Client& c);
    void handleRequest(Client& c, const Request& rq, Clock::time_point now);
    std::vector<std::uint8_t> buildAnswer(const Request& rq, const Reply& reply, bool hit) const;
    void serviceClient(Client& c, Clock::time_point now);
    void flush(Client& c, Clock::time_point now);
    void hangUp(Client& c);
    void sendTriggers(Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline(Clock::time_point now) const;
    double sensorTime(Clock::time_point now) const {
        return std::chrono::duration<double>(now - started_).count();
    }

    Options options_;
    Sensor sensor_;
    long paceBaud_;
    Clock::time_point started_ = Clock::now();
    long answersInScope_ = 0;

    int listenFd_ = -1;
    Client tcp_;
    Client pty_;
    int ptySlave_ = -1;  // held open so the master never reads EIO between panels
    std::string ptyPath_;
    bool linkMade_ = false;

    bool triggerArmed_ = false;
    Clock::time_point nextTrigger_{};
    std::uint16_t triggerCount_ = 0;
    std::uint32_t triggerNumber_ = 0;
    std::uint32_t measurementNumber_ = 0;

    // Paced answers are waited for this much shorter than their due time, so
    // that on average they leave at it without spinning on the clock: waking
    // from ppoll comes late by tens of microseconds, now and then by a
    // millisecond. Each answer's own lateness steers it (1/16 of it).
    Clock::duration wakeLead_{};
};

Simulator::~Simulator() {
    closeFd(tcp_.fd);
    closeFd(listenFd_);
    closePty();
    if (linkMade_) {
        char target[4096];
        const ssize_t n = ::readlink(options_.ptyLink.c_str(), target, sizeof target - 1);
        if (n >= 0) {
            target[n] = '\0';
            if (ptyPath_ == target) ::unlink(options_.ptyLink.c_str());
        }
    }
}

bool Simulator::openTcp() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0 || !setNonBlocking(listenFd_)) {
        std::fprintf(stderr, "durax-tb-sim: socket: %s\n", std::strerror(errno));
        return false;
    }
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(options_.tcpPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        std::fprintf(stderr, "durax-tb-sim: cannot listen on 127.0.0.1:%ld: %s\n",
                     options_.tcpPort, std::strerror(errno));
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    say("TCP 127.0.0.1 %u\n", unsigned(ntohs(a.sin_port)));
    return true;
}

bool Simulator::openPty() {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    char name[256];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0 || !setNonBlocking(master)) {
        std::fprintf(stderr, "durax-tb-sim: cannot open a pseudo terminal: %s\n",
                     std::strerror(errno));
        if (master >= 0) ::close(master);
        return false;
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
        std::fprintf(stderr, "durax-tb-sim: cannot open %s: %s\n", name, std::strerror(errno));
        ::close(master);
        if (slave >= 0) ::close(slave);
        return false;
    }
    // The line is binary: no echo, no line editing, no CR/LF translation.
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(slave, TCSANOW, &t);
    pty_.fd = master;
    pty_.isSocket = false;
    ptySlave_ = slave;
    ptyPath_ = name;
    if (!updatePtyLink()) return false;
    say("PTY %s\n", ptyPath_.c_str());
    return true;
}

bool Simulator::updatePtyLink() {
    if (options_.ptyLink.empty()) return true;
    const std::string& link = options_.ptyLink;
    struct stat st{};
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "durax-tb-sim: %s exists and is no symlink; not replacing it\n",
                     link.c_str());
        return false;
    }
    // Swap the link in one step, so a panel never finds it missing.
    const std::string temp = link + ".new";
    ::unlink(temp.c_str());
    if (::symlink(ptyPath_.c_str(), temp.c_str()) != 0 ||
        ::rename(temp.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "durax-tb-sim: cannot link %s: %s\n", link.c_str(),
                     std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    linkMade_ = true;
    return true;
}

void Simulator::closePty() {
    closeFd(pty_.fd);
    closeFd(ptySlave_);
    pty_.reset();
}

bool Simulator::start() {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "durax-tb-sim: pipe: %s\n", std::strerror(errno));
        return false;
    }
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Paced answers are due to the microsecond; the default 50 us timer slack
    // would add up to a visible share of a 4.5 ms exchange.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    if (::getppid() != parent) return false;  // the parent is already gone

    if (options_.tcpPort >= 0 && !openTcp()) return false;
    if (options_.pty && !openPty()) return false;
    say("READY\n");
    return true;
}

void Simulator::acceptClient() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    tcp_.reset();
    tcp_.fd = fd;
    tcp_.isSocket = true;
}

void Simulator::hangUp(Client& c) {
    if (c.isSocket && options_.faults.reset) {
        // A zero linger time makes the close send a reset at once.
        const linger abortive{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        closeFd(c.fd);
        c.reset();
        return;
    }
    if (c.isSocket) {
        // Unread input would turn the close into a reset that can destroy
        // the last answer on its way to the panel.
        std::uint8_t sink[4096];
        while (::recv(c.fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        ::shutdown(c.fd, SHUT_WR);
        closeFd(c.fd);
        c.reset();
        return;
    }
    // A terminal hangs up when its master goes; the next panel gets a new one.
    closePty();
    if (!openPty()) std::fprintf(stderr, "durax-tb-sim: no new pseudo terminal after hang-up\n");
}

void Simulator::readClient(Client& c) {
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(c.fd, buf, sizeof buf);
        if (n > 0 && c.hangUpPending) continue;  // the line is going down
        if (n > 0) {
            const auto now = Clock::now();
            c.parser.feed(buf, std::size_t(n), now);
            Request rq;
            while (c.fd >= 0 && !c.hangUpNow && c.parser.next(rq)) handleRequest(c, rq, now);
            if (c.hangUpNow) {
                hangUp(c);
                return;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // A socket: orderly close or reset, wait for the next panel. A
        // terminal only gets here if it broke; it is replaced.
        hangUp(c);
        return;
    }
}

std::vector<std::uint8_t> Simulator::buildAnswer(const Request& rq, const Reply& reply,
                                                 bool hit) const {
    const Faults& f = options_.faults;
    std::uint8_t command = reply.command;
    std::uint16_t argument = reply.argument;
    std::vector<std::uint8_t> data = reply.data;
    if (hit && f.errorAnswer) {
        command = proto::kCmdError;
        argument = std::uint16_t(f.errorArgument);
        data.clear();
    } else if (hit && f.shortMeasurement >= 0 && rq.command == proto::kCmdMeasurement &&
               command == proto::kCmdMeasurement) {
        data.resize(std::size_t(f.shortMeasurement), 0);
    } else if (hit && f.shortAnswer >= 0 && data.size() > std::size_t(f.shortAnswer)) {
        data.resize(std::size_t(f.shortAnswer));
    }
    std::vector<std::uint8_t> frame = encodeFrame(command, argument, data);
    if (!hit) return frame;

    std::uint8_t* h = frame.data();
    const auto resealHeader = [&] { h[proto::kOffHeaderCrc] = Crc8(h, 0, proto::kOffHeaderCrc); };
    if (f.oversizedLength) {
        frame.resize(proto::kHeaderSize + kOversizedTail);
        h = frame.data();
        for (std::size_t i = 0; i < kOversizedTail; ++i)
            frame[proto::kOffData + i] = std::uint8_t(0xA0 + i);
        proto::putU16(h + proto::kOffDataLength, kOversizedLength);
        h[proto::kOffDataCrc] = Crc8(frame.data(), proto::kOffData, kOversizedTail);
        resealHeader();
    }
    if (f.badSync) {
        h[proto::kOffSync] = 0xAA;
        resealHeader();
    }
    if (f.badDataCrc) {
        h[proto::kOffDataCrc] ^= 0x5A;
        resealHeader();
    }
    if (f.wrongCommand >= 0) {
        h[proto::kOffCommand] = std::uint8_t(f.wrongCommand);
        resealHeader();
    }
    if (f.announcedLength >= 0) {
        proto::putU16(h + proto::kOffDataLength, std::uint16_t(f.announcedLength));
        resealHeader();
    }
    if (f.badHeaderCrc) h[proto::kOffHeaderCrc] ^= 0xFF;
    if (f.flipBit >= 0 && std::size_t(f.flipBit / 8) < frame.size())
        frame[std::size_t(f.flipBit / 8)] ^= std::uint8_t(1u << (f.flipBit % 8));
    if (f.twice) {
        const std::vector<std::uint8_t> once = frame;
        frame.insert(frame.end(), once.begin(), once.end());
    }
    if (!f.prefix.empty()) frame.insert(frame.begin(), f.prefix.begin(), f.prefix.end());
    return frame;
}

void Simulator::handleRequest(Client& c, const Request& rq, Clock::time_point now) {
    if (!options_.quiet) say("REQ %u %u %zu\n", unsigned(rq.command), unsigned(rq.argument), rq.data.size());
    c.heard = true;

    Reply reply = sensor_.handle(rq, sensorTime(now));
    const Faults& f = options_.faults;
    bool hit = false;
    if (f.command < 0 || f.command == rq.command) {
        const long n = answersInScope_++;
        hit = n >= f.from && (f.count < 0 || n - f.from < f.count);
    }

    const long baudBefore = paceBaud_;
    if (reply.newBaudIndex >= 0 && paceBaud_ > 0)
        paceBaud_ = kBaudRates[std::size_t(reply.newBaudIndex)];

    if (hit && f.disconnectAfter == 0) {
        c.hangUpNow = true;
        return;
    }
    if (hit && f.silent) return;

    std::uint32_t measurement = 0;
    if (options_.measurementNumbered && rq.command == proto::kCmdMeasurement &&
        reply.command == proto::kCmdMeasurement && reply.data.size() >= proto::kOffMValueUm + 4) {
        measurement = ++measurementNumber_;
        proto::putU32(reply.data.data() + proto::kOffMValueUm, measurement);
    }

    Outgoing o;
    o.bytes = buildAnswer(rq, reply, hit);
    o.measurement = measurement;
    o.measurementFaulted = hit && f.any();
    o.split = hit && f.split;
    if (hit && f.disconnectAfter > 0) o.hangUp = ++c.answersInScope >= f.disconnectAfter;
    if (hit && f.cut >= 0 && o.bytes.size() > std::size_t(f.cut)) o.bytes.resize(std::size_t(f.cut));
    if (hit && f.hangUpAt >= 0) {
        if (o.bytes.size() > std::size_t(f.hangUpAt)) o.bytes.resize(std::size_t(f.hangUpAt));
        o.hangUp = true;
    }

    // The request and its answer both cross the line at the rate in force
    // when the request came; command 190 switches only afterwards.
    Clock::duration wait{};
    if (baudBefore > 0) {
        const double bits = 10.0 * double(proto::kHeaderSize + rq.data.size() + o.bytes.size());
        wait += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(bits / double(baudBefore)));
    }
    if (hit) wait += milliseconds(f.delayMs);
    const Clock::time_point due = std::max(now, c.lastDue) + wait;
    c.lastDue = due;
    if (hit && f.stallAt >= 0 && o.bytes.size() > std::size_t(f.stallAt)) {
        // The answer breaks off after stallAt bytes; the rest follows later.
        Outgoing rest;
        rest.bytes.assign(o.bytes.begin() + long(f.stallAt), o.bytes.end());
        rest.split = o.split;
        rest.hangUp = o.hangUp;
        rest.measurement = o.measurement;
        rest.measurementFaulted = o.measurementFaulted;
        o.bytes.resize(std::size_t(f.stallAt));
        o.hangUp = false;
        o.measurement = 0;
        c.lastDue = due + milliseconds(f.stallMs);
        c.scheduled.push_back({due, std::move(o)});
        c.scheduled.push_back({c.lastDue, std::move(rest)});
        return;
    }
    c.scheduled.push_back({due, std::move(o)});
}

void Simulator::flush(Client& c, Clock::time_point now) {
    while (c.fd >= 0 && !c.out.empty()) {
        Outgoing& o = c.out.front();
        std::size_t want = o.bytes.size() - o.sent;
        if (o.split && want > 0) {
            if (now < c.nextSplitByte) return;
            want = 1;
        }
        const std::uint8_t* p = o.bytes.data() + o.sent;
        // A part with no bytes (an answer cut at 0 before a hang-up) sends nothing.
        const ssize_t n = want == 0 ? 0 : c.isSocket ? ::send(c.fd, p, want, MSG_NOSIGNAL) : ::write(c.fd, p, want);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            if (c.isSocket) {
                closeFd(c.fd);
                c.reset();
            }
            return;
        }
        o.sent += std::size_t(n);
        c.outBytes -= std::size_t(n);
        if (o.split) c.nextSplitByte = now + kSplitGap;
        if (o.sent < o.bytes.size()) {
            if (o.split) continue;  // returns above until the gap has passed
            return;                 // the kernel buffer is full: wait for POLLOUT
        }
        const bool hang = o.hangUp;
        if (o.trigger != 0 && options_.triggerNumbered && !options_.quiet) {
            // "Sent" is when the kernel has the whole frame: the seconds of the
            // monotonic clock tell a test which side of its own moment it was.
            const double at = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            say("TRIG %u %.6f%s\n", unsigned(o.trigger), at, o.triggerFaulted ? " FAULT" : "");
        }
        if (o.measurement != 0 && !options_.quiet) {
            const double at = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            say("MEAS %u %.6f%s\n", unsigned(o.measurement), at, o.measurementFaulted ? " FAULT" : "");
        }
        c.out.pop_front();
        if (hang) {
            if (c.isSocket) {
                hangUp(c);
            } else {
                // Closing the master now would throw away what the panel has
                // not read yet.
                c.hangUpPending = true;
                c.hangUpBy = now + kHangUpGrace;
                c.scheduled.clear();
                c.out.clear();
                c.outBytes = 0;
            }
            return;
        }
    }
}

void Simulator::serviceClient(Client& c, Clock::time_point now) {
    if (c.fd < 0) return;
    if (c.hangUpPending) {
        int unread = 0;
        if (::ioctl(ptySlave_, FIONREAD, &unread) != 0 || unread == 0 || now >= c.hangUpBy)
            hangUp(c);
        return;
    }
    while (c.parser.dropStale(now)) {
        Request rq;
        while (!c.hangUpNow && c.parser.next(rq)) handleRequest(c, rq, now);
        if (c.hangUpNow) {
            hangUp(c);
            return;
        }
    }
    while (!c.scheduled.empty() && c.scheduled.front().due <= now + wakeLead_) {
        if (paceBaud_ > 0) {
            constexpr Clock::duration kMaxLead = std::chrono::milliseconds(1);
            wakeLead_ = std::clamp(wakeLead_ + (now - c.scheduled.front().due) / 16, Clock::duration::zero(), kMaxLead);
        }
        c.push(std::move(c.scheduled.front().out));
        c.scheduled.pop_front();
    }
    flush(c, now);
}

void Simulator::sendTriggers(Clock::time_point now) {
    if (!sensor_.triggerMode()) {
        triggerArmed_ = false;
        return;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(options_.triggerPeriodMs));
    if (!triggerArmed_) {
        triggerArmed_ = true;
        nextTrigger_ = now + period;
        return;
    }
    if (now < nextTrigger_) return;
    nextTrigger_ += period;
    if (nextTrigger_ <= now) nextTrigger_ = now + period;

    const std::uint32_t number = ++triggerNumber_;
    std::vector<std::uint8_t> sample = sensor_.triggerSample(sensorTime(now));
    // M-VAL[um], a column of the record file: the frame's number from 1 on.
    if (options_.triggerNumbered) proto::putU32(sample.data() + proto::kOffMValueUm, number);
    Reply reply;
    reply.command = proto::kCmdTriggerSample;
    reply.argument = triggerCount_++;
    reply.data = std::move(sample);

    // The faults hit trigger frames only when --fault-command 18 names them.
    const Faults& f = options_.faults;
    bool hit = false;
    if (f.command == proto::kCmdTriggerSample) {
        const long n = answersInScope_++;
        hit = n >= f.from && (f.count < 0 || n - f.from < f.count);
    }
    if (hit && f.silent) return;
    Request rq;
    rq.command = proto::kCmdTriggerSample;
    const std::vector<std::uint8_t> frame = buildAnswer(rq, reply, hit);

    for (Client* c : {&tcp_, &pty_}) {
        if (c->fd < 0 || !c->heard || c->hangUpPending || c->outBytes > kTriggerBacklog) continue;
        Outgoing o;
        o.bytes = frame;
        o.split = hit && f.split;
        o.trigger = number;
        o.triggerFaulted = hit;
        if (hit && f.cut >= 0 && o.bytes.size() > std::size_t(f.cut)) o.bytes.resize(std::size_t(f.cut));
        if (hit && f.stallAt >= 0 && o.bytes.size() > std::size_t(f.stallAt)) {
            // The frame breaks off; the rest comes later, and so does every
            // frame behind it (the sensor's line sends in order).
            Outgoing rest;
            rest.bytes.assign(o.bytes.begin() + long(f.stallAt), o.bytes.end());
            rest.split = o.split;
            rest.trigger = number;
            rest.triggerFaulted = true;
            o.bytes.resize(std::size_t(f.stallAt));
            o.trigger = 0;
            c->lastDue = std::max(now, c->lastDue);
            c->scheduled.push_back({c->lastDue, std::move(o)});
            c->lastDue += milliseconds(f.stallMs);
            c->scheduled.push_back({c->lastDue, std::move(rest)});
            continue;
        }
        if (!c->scheduled.empty()) {
            // Behind what is still held back, in order.
            c->lastDue = std::max(now, c->lastDue);
            c->scheduled.push_back({c->lastDue, std::move(o)});
            continue;
        }
        c->push(std::move(o));
        flush(*c, now);
    }
}

std::optional<Clock::time_point> Simulator::nextDeadline(Clock::time_point now) const {
    std::optional<Clock::time_point> at;
    const auto consider = [&](Clock::time_point t) {
        if (!at || t < *at) at = t;
    };
    for (const Client* c : {&tcp_, &pty_}) {
        if (c->fd < 0) continue;
        if (c->hangUpPending) consider(now + kHangUpPoll);
        if (!c->scheduled.empty()) consider(c->scheduled.front().due - wakeLead_);
        if (!c->out.empty() && c->out.front().split && c->nextSplitByte > now)
            consider(c->nextSplitByte);
        if (c->parser.pending()) consider(c->parser.staleAt());
    }
    if (sensor_.triggerMode()) consider(triggerArmed_ ? nextTrigger_ : now);
    return at;
}

int Simulator::run() {
    for (;;) {
        auto now = Clock::now();
        serviceClient(tcp_, now);
        serviceClient(pty_, now);
        sendTriggers(now);

        now = Clock::now();
        pollfd fds[4];
        nfds_t n = 0;
        fds[n++] = {gSignalPipe[0], POLLIN, 0};
        int listenAt = -1, tcpAt = -1, ptyAt = -1;
        if (listenFd_ >= 0 && tcp_.fd < 0) {
            listenAt = int(n);
            fds[n++] = {listenFd_, POLLIN, 0};
        }
        if (tcp_.fd >= 0) {
            tcpAt = int(n);
            fds[n++] = {tcp_.fd, short(POLLIN | (tcp_.wantsWrite(now) ? POLLOUT : 0)), 0};
        }
        if (pty_.fd >= 0) {
            ptyAt = int(n);
            fds[n++] = {pty_.fd, short(POLLIN | (pty_.wantsWrite(now) ? POLLOUT : 0)), 0};
        }

        timespec ts{};
        timespec* timeout = nullptr;
        if (const auto at = nextDeadline(now)) {
            const auto left = std::max(Clock::duration::zero(), *at - now);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts.tv_sec = time_t(ns / 1000000000);
            ts.tv_nsec = long(ns % 1000000000);
            timeout = &ts;
        }
        if (::ppoll(fds, n, timeout, nullptr) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "durax-tb-sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents) return 0;  // SIGTERM, SIGINT, SIGHUP or the parent died

        if (listenAt >= 0 && (fds[listenAt].revents & POLLIN)) acceptClient();
        if (tcpAt >= 0 && tcp_.fd >= 0 && fds[tcpAt].revents) {
            if (fds[tcpAt].revents & (POLLIN | POLLHUP | POLLERR)) readClient(tcp_);
            if (tcp_.fd >= 0 && (fds[tcpAt].revents & POLLOUT)) flush(tcp_, Clock::now());
        }
        if (ptyAt >= 0 && pty_.fd >= 0 && fds[ptyAt].revents) {
            if (fds[ptyAt].revents & (POLLIN | POLLHUP | POLLERR)) readClient(pty_);
            if (pty_.fd >= 0 && (fds[ptyAt].revents & POLLOUT)) flush(pty_, Clock::now());
        }
    }
}

}  // namespace
}  // namespace sim

int main(int argc, char** argv) {
    sim::Options options;
    switch (sim::parseOptions(argc, argv, options)) {
    case sim::ParseResult::Help:
        sim::printHelp(argv[0]);
        return 0;
    case sim::ParseResult::Error:
        return 2;
    case sim::ParseResult::Run:
        break;
    }
    sim::Simulator simulator(options);
    if (!simulator.start()) return 1;
    return simulator.run();
}
