// Link benchmark: Transceive against the simulator beside a plain blocking
// client doing the same exchanges, durax-tb-cli measure beside the same
// client, the CPU cost of waiting on a silent sensor, and throughput on a
// line paced at 115200 bit/s.
#include <QCoreApplication>
#include <QProcess>

#include <algorithm>

#include "bench_common.h"
#include "frame.h"
#include "link.h"
#include "serial.h"
#include "tcp.h"

using namespace bench;

namespace {

// The benchmark's one link; never destroyed, so it is not torn down after the
// event loop it uses.
Link& benchLink() {
    static Link* link = new Link;
    return *link;
}

bool openLink(bool tcp, SimProcess& sim) {
    Link& link = benchLink();
    LinkSettingsRecord& settings = link.settings;
    link.reset();
    if (tcp) {
        settings.CommType = kCommTcp;
        std::snprintf(settings.IpAddress, sizeof settings.IpAddress, "127.0.0.1");
        std::snprintf(settings.TcpPortText, sizeof settings.TcpPortText, "%d", sim.tcpPort());
        return ConnectTcp(link) == 1;
    }
    settings.CommType = kCommRs232;
    MapComPort(1, sim.ptyPath().toLocal8Bit().constData());
    return OpenSerialPort(link, 1, 4) == 1;
}

void closeLink() {
    DisconnectTcp(benchLink());
    CloseSerialPort(benchLink());
}

double transceiveRate(bool tcp, SimProcess& sim) {
    if (!openLink(tcp, sim)) return -1;
    int n = 0;
    static Exchange ex;
    const double t0 = ui::Timer();
    while (ui::Timer() - t0 < kRunSeconds) {
        BuildRequest(ex, proto::kCmdMeasurement, 0, nullptr, 0);
        if (Transceive(benchLink(), ex) != 1) {
            std::fprintf(stderr, "exchange failed: %s\n", benchLink().statusText);
            closeLink();
            return -1;
        }
        ++n;
    }
    const double rate = n / (ui::Timer() - t0);
    closeLink();
    return rate;
}

// Wall time of one `durax-tb-cli measure -n frames` over TCP, its output
// thrown away; negative when it fails.
double cliSeconds(SimProcess& sim, long frames) {
    QProcess p;
    p.setProgram(DURAX_CLI_PATH);
    p.setArguments({"--tcp", QString("127.0.0.1:%1").arg(sim.tcpPort()), "measure", "-n", QString::number(frames), "--tsv"});
    p.setStandardOutputFile(QProcess::nullDevice());
    const double t0 = ui::Timer();
    p.start();
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "durax-tb-cli failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return ui::Timer() - t0;
}

// Frames per second of the tool's measure loop beside the plain client, in
// turns so that both see the same load: each turn the plain client for a
// quarter of the run, then the tool for about as many frames, its start
// (process, link, identification) taken out by a run of one frame.
struct CliFigure {
    double cli = -1, plain = -1;
};
CliFigure cliBesidePlain(SimProcess& sim) {
    constexpr int kTurns = 4;
    double plainFrames = 0, plainSeconds = 0, toolFrames = 0, toolSeconds = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        const double seconds = kRunSeconds / kTurns;
        const double plain = plainTcpRate(sim, seconds);
        const long frames = std::max(500L, long(plain * seconds));
        const double one = cliSeconds(sim, 1);
        const double many = cliSeconds(sim, frames);
        if (plain <= 0 || one < 0 || many <= one) return {};
        plainFrames += plain * seconds;
        plainSeconds += seconds;
        toolFrames += double(frames - 1);
        toolSeconds += many - one;
    }
    return {toolFrames / toolSeconds, plainFrames / plainSeconds};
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
        if (tcp) {
            const CliFigure f = cliBesidePlain(sim);
            std::printf("durax-tb-cli measure over TCP %8.0f/s   plain client %8.0f/s   ratio %.2f\n", f.cli, f.plain,
                        f.cli / f.plain);
            verdict("durax-tb-cli ratio to the plain client", f.cli / f.plain, 0.9, true);
        }
    }

    {
        SimProcess sim;
        if (!sim.start({"--silent", "--quiet"}) || !openLink(true, sim)) return 1;
        const double c0 = cpuSeconds(), t0 = ui::Timer();
        static Exchange ex;
        BuildRequest(ex, proto::kCmdEcho, 0, nullptr, 0);
        Transceive(benchLink(), ex);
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
