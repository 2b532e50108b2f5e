// Link benchmark: Transceive against the simulator beside a plain blocking
// client doing the same exchanges, the CPU cost of waiting on a silent
// sensor, and throughput on a line paced at 115200 bit/s.
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "events.h"
#include "frame.h"
#include "serial.h"
#include "simprocess.h"
#include "tcp.h"

namespace {

constexpr double kRunSeconds = 2.0;

bool openLink(bool tcp, SimProcess& sim) {
    ResetLinkState();
    if (tcp) {
        LinkSettings.CommType = kCommTcp;
        std::snprintf(LinkSettings.IpAddress, sizeof LinkSettings.IpAddress, "127.0.0.1");
        std::snprintf(LinkSettings.TcpPortText, sizeof LinkSettings.TcpPortText, "%d", sim.tcpPort());
        return ConnectTcp() == 1;
    }
    LinkSettings.CommType = kCommRs232;
    MapComPort(1, sim.ptyPath().toLocal8Bit().constData());
    return OpenSerialPort(1, 4) == 1;
}

void closeLink() {
    DisconnectTcp();
    CloseSerialPort();
}

double transceiveRate(bool tcp, SimProcess& sim) {
    if (!openLink(tcp, sim)) return -1;
    int n = 0;
    const double t0 = ui::Timer();
    while (ui::Timer() - t0 < kRunSeconds) {
        BuildRequest(proto::kCmdMeasurement, 0, nullptr, 0);
        if (Transceive() != 1) {
            std::fprintf(stderr, "exchange failed: %s\n", StatusText);
            closeLink();
            return -1;
        }
        ++n;
    }
    const double rate = n / (ui::Timer() - t0);
    closeLink();
    return rate;
}

bool readExactly(int fd, std::uint8_t* buf, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t r = ::read(fd, buf + got, count - got);
        if (r > 0) got += std::size_t(r);
        else if (r < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

// The plain client: blocking write, blocking reads of header then data.
double plainRate(int fd) {
    std::uint8_t req[8] = {0x55, proto::kCmdMeasurement, 0, 0, 0, 0, 0xAA, 0};
    req[7] = Crc8(req, 0, 7);
    std::uint8_t ans[proto::kBufferSize];
    int n = 0;
    const double t0 = ui::Timer();
    while (ui::Timer() - t0 < kRunSeconds) {
        if (::write(fd, req, sizeof req) != ssize_t(sizeof req)) return -1;
        if (!readExactly(fd, ans, 8)) return -1;
        const std::size_t len = proto::getU16(ans + 4);
        if (len > proto::kMaxData || !readExactly(fd, ans + 8, len)) return -1;
        ++n;
    }
    return n / (ui::Timer() - t0);
}

double plainTcpRate(SimProcess& sim) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(sim.tcpPort()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    double rate = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) rate = plainRate(fd);
    ::close(fd);
    return rate;
}

double plainPtyRate(SimProcess& sim) {
    const int fd = ::open(sim.ptyPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    const double rate = plainRate(fd);
    ::close(fd);
    return rate;
}

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

void verdict(const char* what, double value, double target, bool higherIsBetter) {
    const bool ok = higherIsBetter ? value >= target : value <= target;
    std::printf("  %-44s %s (target %s %.3g)\n", what, ok ? "met" : "MISSED", higherIsBetter ? ">=" : "<=", target);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    qputenv("DURAX_SIM", DURAX_SIM_PATH);
    std::printf("Link benchmark (%.0f s per figure)\n", kRunSeconds);

    for (const bool tcp : {true, false}) {
        SimProcess sim;
        if (!sim.start({"--quiet"})) {
            std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
            return 1;
        }
        const double ours = transceiveRate(tcp, sim);
        const double plain = tcp ? plainTcpRate(sim) : plainPtyRate(sim);
        std::printf("command 8 over %-4s Transceive %8.0f/s   plain client %8.0f/s   ratio %.2f\n",
                    tcp ? "TCP" : "pty", ours, plain, ours / plain);
        verdict("ratio to the plain client", ours / plain, 0.7, true);
    }

    {
        SimProcess sim;
        if (!sim.start({"--silent", "--quiet"}) || !openLink(true, sim)) return 1;
        const double c0 = cpuSeconds(), t0 = ui::Timer();
        BuildRequest(proto::kCmdEcho, 0, nullptr, 0);
        Transceive();
        const double wall = ui::Timer() - t0, cpu = cpuSeconds() - c0;
        closeLink();
        std::printf("waiting %.2f s on a silent sensor: CPU %.3f s = %.2f %% of one core\n", wall, cpu, 100 * cpu / wall);
        verdict("CPU while waiting, % of a core", 100 * cpu / wall, 2.0, false);
    }

    {
        SimProcess sim;
        if (!sim.start({"--pace", "115200", "--quiet"})) return 1;
        const double limit = 115200.0 / (52 * 10);
        const double ours = transceiveRate(true, sim);
        const double plain = plainTcpRate(sim);
        std::printf("command 8 paced at 115200 bit/s: %.1f/s   plain client %.1f/s   wire limit %.1f/s   ratio %.3f\n",
                    ours, plain, limit, ours / limit);
        verdict("ratio to the wire limit", ours / limit, 0.97, true);
    }
    return 0;
}
