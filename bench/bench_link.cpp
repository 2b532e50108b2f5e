// Link benchmark: Transceive against the simulator beside a plain blocking
// client doing the same exchanges, the CPU cost of waiting on a silent
// sensor, and throughput on a line paced at 115200 bit/s.
#include <QCoreApplication>

#include "bench_common.h"
#include "frame.h"
#include "serial.h"
#include "tcp.h"

using namespace bench;

namespace {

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
    static Exchange ex;
    const double t0 = ui::Timer();
    while (ui::Timer() - t0 < kRunSeconds) {
        BuildRequest(ex, proto::kCmdMeasurement, 0, nullptr, 0);
        if (Transceive(ex) != 1) {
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
        static Exchange ex;
        BuildRequest(ex, proto::kCmdEcho, 0, nullptr, 0);
        Transceive(ex);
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
