// Live-view benchmark: the real window (offscreen) running RUN and VIDEO
// against the simulator, beside the plain client and the wire limit, while a
// probe measures how long a posted event waits for the user-interface thread.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include "measurement_frame.h"
#include "shared_data.h"
#include "acquisition_state.h"
#include "app.h"
#include "bench_common.h"
#include "bench_panel.h"
#include "cycles.h"
#include "form.h"
#include "graph.h"
#include "link.h"
#include "measurement_display.h"
#include "video_display.h"

using namespace bench;

namespace {

// Posts an event every 10 ms and keeps the longest wait until it ran.
class LatencyProbe {
public:
    LatencyProbe() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double posted = ui::Timer();
            QMetaObject::invokeMethod(
                &m_timer, [this, posted] { m_worst = std::max(m_worst, ui::Timer() - posted); }, Qt::QueuedConnection);
        });
        m_timer.start();
    }
    double worstMs() const { return m_worst * 1000.0; }

private:
    QTimer m_timer;
    double m_worst = 0;
};

// Turns per second of one loop run for kRunSeconds, started as the buttons
// start it; *cpu gets the share of one core the panel used meanwhile, and
// *redraws (when given) how often a second the roll graph was drawn.
double loopRate(bool video, LatencyProbe& probe, double* worstMs, double* cpu, double* redraws = nullptr) {
    QTimer::singleShot(int(kRunSeconds * 1000), [] {
        if (PanelApp* running = RunningPanelApp()) running->session.acquisition.state = kAcqIdle;
    });
    const AcquisitionShared& state = RunningPanelApp()->session.acquisition;
    const long turns0 = state.turns;
    const int main = RunningPanelApp()->window.panels.main;
    const int drawn0 = ui::testing::GraphRedrawCount(main, form::MAINPANEL_GRAPHRaw);
    const double t0 = ui::Timer(), c0 = cpuSeconds();
    AcquisitionFeature& acquisition = RunningPanelApp()->acquisition;
    if (video) {
        SetupVideoAxes(acquisition);
        VideoCycle(acquisition);
    } else {
        PrepareRollGraph(RunningPanelApp()->window);
        RunCycle(acquisition);
    }
    const double wall = ui::Timer() - t0;
    const double rate = double(state.turns - turns0) / wall;
    *cpu = (cpuSeconds() - c0) / wall;
    if (redraws) *redraws = (ui::testing::GraphRedrawCount(main, form::MAINPANEL_GRAPHRaw) - drawn0) / wall;
    *worstMs = std::max(*worstMs, probe.worstMs());
    return state.state == kAcqIdle ? rate : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qputenv("DURAX_SIM", DURAX_SIM_PATH);
    std::printf("Live-view benchmark (%.0f s per figure, window %s)\n", kRunSeconds, qPrintable(app.platformName()));
    LatencyProbe probe;
    double worst = 0;
    // DURAX_BENCH_PART=paced runs the paced part alone (for a profiler).
    const bool pacedOnly = qEnvironmentVariable("DURAX_BENCH_PART") == QLatin1String("paced");

    if (!pacedOnly) {
        SimProcess sim;
        if (!sim.start({"--quiet"})) {
            std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
            return 1;
        }
        const double plain = plainTcpRate(sim);
        BenchPanel panel;
        if (!panel.start(tcpSettingsFor(sim.tcpPort()))) return 1;
        double cpu = 0;
        const double run = loopRate(false, probe, &worst, &cpu);
        std::printf("RUN over TCP loopback, full display: %8.0f frames/s   plain client %8.0f/s   ratio %.2f\n", run,
                    plain, run / plain);
        verdict("ratio to the plain client", run / plain, 0.5, true);
    }
    {
        SimProcess sim;
        if (!sim.start({"--pace", "115200", "--quiet"})) return 1;
        BenchPanel panel;
        if (!panel.start(tcpSettingsFor(sim.tcpPort()))) return 1;
        const double limit = 115200.0 / ((8 + 44) * 10);
        double cpu = 0, redraws = 0;
        const double run = loopRate(false, probe, &worst, &cpu, &redraws);
        std::printf("RUN paced at 115200 bit/s: %.1f frames/s   wire limit %.1f/s   ratio %.3f   panel %.1f %% of a core"
                    "   roll graph drawn %.0f/s\n",
                    run, limit, run / limit, 100 * cpu, redraws);
        verdict("ratio to the wire limit", run / limit, 0.97, true);
        // The window at the wire rate: 60 redraws a second of indicators and graphs.
        verdict("panel CPU at the wire rate, % of a core", 100 * cpu, 5, false, " %");
        if (pacedOnly) return 0;
        const double videoLimit = 115200.0 / ((8 + 44 + 8 + 520) * 10);
        const double video = loopRate(true, probe, &worst, &cpu);
        std::printf("VIDEO paced at 115200 bit/s: %.2f turns/s   wire limit %.2f/s   ratio %.3f   panel CPU %.0f %%\n",
                    video, videoLimit, video / videoLimit, 100 * cpu);
        verdict("ratio to the wire limit", video / videoLimit, 0.97, true);
    }
    std::printf("longest wait of a posted event while the loops ran: %.1f ms\n", worst);
    verdict("posted event answered within, ms", worst, 50, false);
    return 0;
}
