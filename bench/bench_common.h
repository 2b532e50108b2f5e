// Pieces both benchmarks share: the plain blocking client the panel is
// measured against, CPU time, and the verdict line.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "crc8.h"
#include "events.h"
#include "protocol.h"
#include "simprocess.h"

namespace bench {

// Seconds per figure: 2, or DURAX_BENCH_SECONDS (0.5 to 600) for longer
// runs when two builds are compared and the noise of 2 s hides the difference.
inline double runSecondsSetting() {
    const char* text = std::getenv("DURAX_BENCH_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    // Text that is not a number reads as 0, so it gives 2 s. Values outside the range are not
    // clamped: 700 also gives 2, not 600.
    return s >= 0.5 && s <= 600 ? s : 2.0;
}
inline const double kRunSeconds = runSecondsSetting();

// False on end of stream or a read error, with buf possibly part filled; a count of 0 succeeds
// without reading.
inline bool readExactly(int fd, std::uint8_t* buf, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        // A stream may hand over an answer in pieces, so each read asks only for what is still
        // missing.
        const ssize_t r = ::read(fd, buf + got, count - got);
        if (r > 0) got += std::size_t(r);
        else if (r < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

// The plain client: blocking write, blocking reads of header then data, for `seconds`.
inline double plainRate(int fd, double seconds = kRunSeconds) {
    std::uint8_t req[8] = {0x55, proto::kCmdMeasurement, 0, 0, 0, 0, 0xAA, 0};
    req[7] = Crc8(req, 0, 7);
    std::uint8_t ans[proto::kBufferSize];
    int n = 0;
    const double t0 = ui::Timer();
    while (ui::Timer() - t0 < seconds) {
        if (::write(fd, req, sizeof req) != ssize_t(sizeof req)) return -1;
        if (!readExactly(fd, ans, 8)) return -1;
        const std::size_t len = proto::getU16(ans + 4);
        // The length is checked before it serves as a byte count, so a corrupt header cannot ask
        // for more than kMaxData.
        if (len > proto::kMaxData || !readExactly(fd, ans + 8, len)) return -1;
        ++n;
    }
    // The clock is read again because the last exchange may end past the deadline: 1000 exchanges
    // in 2.1 s give 476/s, not 500.
    return n / (ui::Timer() - t0);
}

inline double plainTcpRate(SimProcess& sim, double seconds = kRunSeconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(sim.tcpPort()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    // Keeps Nagle's algorithm from holding back a small request while earlier data is
    // unacknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    double rate = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) rate = plainRate(fd, seconds);
    ::close(fd);
    return rate;
}

inline double plainPtyRate(SimProcess& sim) {
    const int fd = ::open(sim.ptyPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    // Without raw mode the terminal layer could alter or hold back binary frame bytes.
    cfmakeraw(&tio);
    // With these two settings a read blocks for at least one byte and has no timeout, which
    // readExactly relies on because it takes 0 as failure.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    const double rate = plainRate(fd);
    ::close(fd);
    return rate;
}

inline double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // User plus system time of all threads in this process.
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

inline void verdict(const char* what, double value, double target, bool higherIsBetter, const char* unit = "") {
    // A value equal to the target is met; NaN is missed in both directions.
    const bool ok = higherIsBetter ? value >= target : value <= target;
    std::printf("  %-44s %s (target %s %.3g%s)\n", what, ok ? "met" : "MISSED", higherIsBetter ? ">=" : "<=", target,
                unit);
}

}  // namespace bench
