// Soak run: the real window (offscreen) runs RUN against the simulator paced
// at 115200 bit/s for a long time, through a proxy that injects a link fault
// every few seconds. After each failure RUN is started again (TRY TO CONNECT
// first when the link is gone), as an operator would. It prints frames,
// faults, recoveries, the largest gap between two answers served and the
// panel's resident memory at the start and the end.
//
//   durax-bench-soak [--minutes M] [--fault-every S]      (30 min, 4 s)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "acquisition_state.h"
#include "app.h"
#include "bench_common.h"
#include "bench_panel.h"
#include "connection.h"
#include "cycles.h"
#include "form.h"
#include "link.h"
#include "measurement_display.h"
#include "panels.h"
#include "tcp.h"
#include "ui.h"

using namespace bench;

namespace {

// The values index kFaultNames and the counters in main(), and the injector goes through them in
// this order. A new fault goes before kFaultKinds, with its name at the same place in the table.
enum Fault { kBitFlip, kAnswerLost, kLateAnswer, kStrayBytes, kSingleBytes, kTwoAnswers, kReset, kFaultKinds };
const char* const kFaultNames[kFaultKinds] = {"bit flipped", "answer lost", "late answer (2.5 s)", "stray bytes before sync",
                                              "answer in single bytes", "two answers", "connection reset mid-frame"};

double residentMiB() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    // The second field of statm is the resident size in pages: 5120 pages of 4096 bytes make 20
    // MiB. A system without this file gets -1 above.
    return fields.value(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Between the panel and the simulator: forwards both ways and applies the
// armed fault to the next answer.
class FaultProxy {
public:
    explicit FaultProxy(int simPort) : m_simPort(simPort) {
        // Port 0 lets the system pick a free port, which port() then reports for the panel's
        // settings.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        m_clock.start();
    }
    int port() const { return m_server.serverPort(); }
    // There is one slot: arming again before an answer has come replaces the fault that was
    // waiting.
    void arm(Fault f) { m_armed = f; }
    double largestGapMs() const { return m_largestGap; }
    long answers() const { return m_answers; }

private:
    void accept() {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            // One panel connection is served at a time. A new one ends the old pair, so an answer
            // from the old simulator link cannot reach the new connection.
            if (m_panel) m_panel->abort();
            if (m_sim) m_sim->abort();
            m_panel = s;
            // Without this, Nagle's algorithm could hold back small writes and join them, which
            // would undo the single-byte fault.
            m_panel->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // The simulator socket is a child of the panel socket, so the deleteLater below
            // removes both and the QPointers turn null by themselves.
            m_sim = new QTcpSocket(s);
            m_sim->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_sim->connectToHost(QHostAddress::LocalHost, quint16(m_simPort));
            QObject::connect(m_panel, &QTcpSocket::readyRead, [this] {
                if (m_sim) m_sim->write(m_panel->readAll());
            });
            // An answer is whatever one readAll() returns; the proxy does not parse frames.
            QObject::connect(m_sim, &QTcpSocket::readyRead, [this] { answer(m_sim->readAll()); });
            QObject::connect(m_panel, &QTcpSocket::disconnected, m_panel, &QObject::deleteLater);
        }
    }

    void deliver(const QByteArray& bytes) {
        // Late and single-byte deliveries come from timers, so the connection may have closed
        // since they were scheduled; their bytes are then dropped and not counted.
        if (!m_panel || m_panel->state() != QAbstractSocket::ConnectedState) return;
        m_panel->write(bytes);
        const double now = m_clock.nsecsElapsed() / 1e6;
        // A zero m_last means nothing has been delivered yet, so there is no gap to measure. It is
        // not reset on reconnecting, so the largest gap includes the time a recovery takes.
        if (m_last > 0) m_largestGap = std::max(m_largestGap, now - m_last);
        m_last = now;
        // This counts deliveries, not frames: an answer sent twice counts 2, and one sent in
        // single bytes counts once for each byte.
        ++m_answers;
    }

    void answer(QByteArray bytes) {
        const int f = m_armed;
        // Disarmed before the fault is applied, so each arm() affects one answer and the following
        // ones pass unchanged.
        m_armed = -1;
        switch (f) {
            case kBitFlip:
                // One random bit of one random byte is inverted; the length stays the same.
                bytes[int(QRandomGenerator::global()->bounded(bytes.size()))] ^= char(1 << QRandomGenerator::global()->bounded(8));
                break;
            case kAnswerLost:
                return;
            case kLateAnswer: {
                // The pointer remembers which connection asked. If the panel has reconnected
                // within the 2.5 s, p is null or differs from m_panel and the old answer is
                // dropped instead of entering the new stream.
                QPointer<QTcpSocket> p = m_panel;
                QTimer::singleShot(2500, [this, p, bytes] {
                    if (p && p == m_panel) deliver(bytes);
                });
                return;
            }
            case kStrayBytes:
                // The length is given because the bytes include a zero, at which a plain C string
                // would end.
                bytes.prepend(QByteArray("\x55\x12\x00", 3));
                break;
            case kSingleBytes:
                for (int i = 0; i < bytes.size(); ++i) {
                    QPointer<QTcpSocket> p = m_panel;
                    const QByteArray one = bytes.mid(i, 1);
                    // Byte i leaves about i ms from now, so a 20-byte answer is spread over some
                    // 19 ms. The return after the loop keeps the whole answer from being sent as
                    // well.
                    QTimer::singleShot(i, [this, p, one] {
                        if (p && p == m_panel) deliver(one);
                    });
                }
                return;
            case kTwoAnswers:
                // The first copy goes out here; the break leads to the common deliver() at the
                // end, which sends the second.
                deliver(bytes);
                break;
            case kReset:
                deliver(bytes.left(bytes.size() / 2));
                // abort() discards what is still in the write buffer, so the half frame has to be
                // handed to the system first.
                m_panel->flush();
                m_panel->abort();
                if (m_sim) m_sim->abort();
                // With both pointers cleared, deliver() drops anything that comes before the panel
                // connects again.
                m_panel = nullptr;
                m_sim = nullptr;
                return;
            default:
                break;
        }
        deliver(bytes);
    }

    int m_simPort;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_panel, m_sim;
    // -1 means no fault is armed; it matches no case in answer(), so the bytes go through the
    // default branch.
    int m_armed = -1;
    QElapsedTimer m_clock;
    double m_last = 0, m_largestGap = 0;
    long m_answers = 0;
};

// The running panel's acquisition state.
AcquisitionShared& acquisition() { return RunningPanelApp()->session.acquisition; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qputenv("DURAX_SIM", DURAX_SIM_PATH);
    double minutes = 30, faultEvery = 4;
    // Arguments are read in pairs. An unknown option is skipped with its value, and a last option
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--minutes")) minutes = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--fault-every")) faultEvery = std::atof(argv[i + 1]);
    }

    SimProcess sim;
    if (!sim.start({"--pace", "115200", "--quiet"})) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return 1;
    }
    // The panel connects to the proxy instead of the simulator, so its traffic passes the fault
    // injection. The declaration order also takes the panel down before the proxy, and the proxy
    // before the simulator.
    FaultProxy proxy(sim.tcpPort());
    BenchPanel panel;
    if (!panel.start(tcpSettingsFor(proxy.port()))) {
        std::fprintf(stderr, "the panel did not connect\n");
        return 1;
    }
    std::printf("Soak: RUN paced at 115200 bit/s for %.0f min, a fault every %.1f s\n", minutes, faultEvery);

    // Faults come in turn, each while RUN runs; a fault counts as recovered
    // once frames flow again after it.
    int faults[kFaultKinds] = {}, recovered[kFaultKinds] = {};
    // Index of the fault not yet recovered from, or -1. The injector sets it and the watcher
    // clears it.
    int pending = -1;
    long turnsAtFault = 0;
    double worstRecovery = 0, faultAt = 0;
    int next = 0;
    bool done = false;
    QTimer injector;
    QObject::connect(&injector, &QTimer::timeout, [&] {
        // One fault is open at a time. A tick that finds one open or RUN stopped does nothing, so
        // faults can lie further apart than the interval asked for.
        if (pending >= 0 || acquisition().state != kAcqRunning) return;
        pending = next;
        next = (next + 1) % kFaultKinds;
        ++faults[pending];
        // Taken before arming, so the watcher compares with the count from before the fault.
        turnsAtFault = acquisition().turns;
        faultAt = ui::Timer();
        proxy.arm(Fault(pending));
    });
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // A frame taken after the fault's answer: two turns on, RUN is back.
        if (pending >= 0 && acquisition().turns > turnsAtFault + 2) {
            // With 100 turns at the fault, this is first reached at turn 103. The turn count is
            // not reset when RUN starts again, so the comparison also holds across restarts and
            // reconnects.
            ++recovered[pending];
            worstRecovery = std::max(worstRecovery, ui::Timer() - faultAt);
            pending = -1;
        }
    });
    injector.start(int(faultEvery * 1000));
    // The watcher polls every 20 ms, which limits how finely the recovery time is measured.
    watcher.start(20);
    QTimer::singleShot(int(minutes * 60000), [&] {
        // Both are needed: the idle state makes RunCycle() leave its loop, and done keeps the loop
        // below from starting it again.
        done = true;
        acquisition().state = kAcqIdle;
    });

    const double t0 = ui::Timer();
    double rssStart = -1;
    QTimer::singleShot(10000, [&] { rssStart = residentMiB(); });  // after the first seconds of warming up
    long restarts = 0, reconnects = 0;
    while (!done) {
        // This is what CC_BTNRun does on the left click, before the commit starts RunCycle().
        PrepareRollGraph(RunningPanelApp()->window);
        // Returns when the cycle has ended, after a failed exchange or at the end of the soak. The
        // timers above get their turn while it processes events.
        RunCycle(RunningPanelApp()->acquisition);
        if (done) break;
        ++restarts;
        ui::WaitForEventsUntil(ui::Timer() + 0.3);  // the operator reads the status line
        PanelApp& root = *RunningPanelApp();
        // A fault that only cost an answer can leave the connection up; RUN then starts again on
        // the same link without a reconnect.
        if (root.session.link.settings.TcpConnected != 1) {
            ++reconnects;
            CC_CBTNTryToConnect(root.window.panels.connect, form::CONNECTPAGE_CBTNTryToConnect, ui::kEventCommit, &root,
                                0, 0);
        }
    }
    const double wall = ui::Timer() - t0;
    const double rssEnd = residentMiB();

    int allFaults = 0, allRecovered = 0;
    std::printf("%-28s %8s %10s\n", "fault", "injected", "recovered");
    for (int f = 0; f < kFaultKinds; ++f) {
        std::printf("%-28s %8d %10d\n", kFaultNames[f], faults[f], recovered[f]);
        allFaults += faults[f];
        allRecovered += recovered[f];
    }
    const bool lastPending = pending >= 0;
    std::printf("run %.0f s: frames %ld (%.0f/s), answers forwarded %ld, RUN restarts %ld, reconnects %ld\n", wall,
                acquisition().turns, double(acquisition().turns) / wall, proxy.answers(), restarts, reconnects);
    std::printf("faults %d, recovered %d%s, slowest recovery %.2f s, largest gap between two answers %.0f ms\n",
                allFaults, allRecovered, lastPending ? " (the last one was still open at the end)" : "", worstRecovery,
                proxy.largestGapMs());
    std::printf("resident memory: %.1f MiB after 10 s, %.1f MiB at the end (growth %.1f MiB)\n", rssStart, rssEnd,
                rssEnd - rssStart);
    // A fault still open when time ran out had no chance to recover, so it is taken off: 450
    // injected, 449 recovered and one pending give 0.
    verdict("faults not recovered", double(allFaults - allRecovered - (lastPending ? 1 : 0)), 0, false);
    verdict("memory growth, MiB", rssEnd - rssStart, 4, false);
    return 0;
}
