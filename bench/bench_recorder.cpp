// Recorder benchmark: the real window (offscreen) recording the simulator's
// trigger frames over TCP and over a pty, and the panel's CPU while it waits
// for triggers or records in STATIC(REC).
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "acquisition_state.h"
#include "app.h"
#include "bench_common.h"
#include "bench_panel.h"
#include "form.h"
#include "frame.h"
#include "link.h"
#include "recorder.h"
#include "ui.h"

using namespace bench;

namespace {

// The record file lives in the panel's temporary directory. start() has to come first, since it
// puts that path into the running window's texts, and lines() and skipped() read the same file
// back.
struct Panel : BenchPanel {
    bool start(SimProcess& sim, bool tcp) {
        if (!BenchPanel::start(tcp ? tcpSettingsFor(sim.tcpPort()) : ptySettingsFor(sim.ptyPath()))) return false;
        ApplicationTexts& texts = RunningPanelApp()->window.texts;
        std::snprintf(texts.recordFilePath, sizeof texts.recordFilePath, "%s",
                      QFile::encodeName(dir.filePath("record.dat")).constData());
        return true;
    }
    long lines() {
        QFile f(dir.filePath("record.dat"));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        // The first seven newlines are taken off as heading, so 2887 newlines count as 2880
        // records. -1 stands for a file that could not be opened.
        return long(f.readAll().count('\n')) - 7;
    }
    // Frames the sensor sent between the first and the last line that have no
    // line: the simulator numbers its trigger frames in M-VAL[um].
    long skipped() {
        QFile f(dir.filePath("record.dat"));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        const QList<QByteArray> l = f.readAll().split('\n');
        long gaps = 0;
        // -1 marks that no record has been read yet, so the first one sets the starting number
        // without counting a gap.
        long previous = -1;
        for (qsizetype i = 7; i < l.size(); ++i) {
            // The newline that ends the file leaves an empty last piece after the split; it would
            // otherwise read as frame number 0.
            if (l[i].isEmpty()) continue;
            const long n = l[i].trimmed().split('\t').value(5).toLong();
            // Consecutive numbers add 0. The numbers 5, 6, 9 add 0 and then 9 - 6 - 1 = 2, for
            // frames 7 and 8.
            if (previous >= 0) gaps += n - previous - 1;
            previous = n;
        }
        return gaps;
    }
};

// Records `samples` samples (or until `seconds`), started as the button starts it.
// Returns the seconds it took; *cpu the share of one core meanwhile.
double record(Panel& p, int mode, int samples, double interval, double seconds, double* cpu) {
    PanelApp& root = *RunningPanelApp();
    const int recorder = root.window.panels.recorder;
    ui::SetCtrlVal(recorder, form::RECORDERPAGE_DROPrs232mode, mode);
    ui::SetCtrlVal(recorder, form::RECORDERPAGE_NUMsample, samples);
    ui::SetCtrlVal(recorder, form::RECORDERPAGE_NUMinctime, interval);
    // An old file goes first, so that lines() and skipped() cannot count records of an earlier
    // run.
    QFile::remove(p.dir.filePath("record.dat"));
    // The time limit works by setting the state to idle while the callback below processes events.
    // The panel is looked up when the timer fires, because the one that started it may be gone by
    // then.
    QTimer::singleShot(int(seconds * 1000), [] {
        if (PanelApp* running = RunningPanelApp()) running->session.acquisition.state = kAcqIdle;
    });
    // Both clocks are read around the callback, so they cover everything it does until it returns.
    // 0.1 s of CPU time within 5 s of wall time gives *cpu = 0.02.
    const double t0 = ui::Timer(), c0 = cpuSeconds();
    CC_CBTNStartRecord(recorder, form::RECORDERPAGE_CBTNStartRecord, ui::kEventCommit, &root.recorder, 0, 0);
    const double wall = ui::Timer() - t0;
    *cpu = (cpuSeconds() - c0) / wall;
    return wall;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // This has to be set before QApplication is built, because Qt picks its platform plugin there.
    // A platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qputenv("DURAX_SIM", DURAX_SIM_PATH);
    std::printf("Recorder benchmark (window %s)\n", qPrintable(app.platformName()));

    // The pty figures follow from the wire: 20 bytes of 10 bits are 200 bits a frame, 115200 / 200
    // = 576 frames a second, and 1000 / 576 = 1.7361 ms between frames. Both rows ask for five
    // seconds' worth of samples at their nominal rate.
    const struct {
        const char* name;
        bool tcp;
        const char* period;  // ms between trigger frames
        double rate;
        int samples;
    } triggered[] = {
        {"pty, triggers at the 115200 bit/s wire limit (20 bytes a frame)", false, "1.7361", 576.0, 576 * 5},
        {"TCP, 2000 triggers a second", true, "0.5", 2000.0, 2000 * 5},
    };
    for (const auto& t : triggered) {
        SimProcess sim;
        if (!sim.start({"--quiet", "--param", "17=1", "--trigger-period", t.period, "--trigger-numbered"})) return 1;
        // Declared after the simulator, so it is destroyed first and the panel goes down while its
        // sensor still runs.
        Panel p;
        if (!p.start(sim, t.tcp)) return 1;
        ui::DelayWithEventProcessing(0.2);
        double cpu = 0;
        // The 30 s limit is six times what the samples need at the nominal rate, so it matters
        // only when frames fail to arrive.
        const double wall = record(p, 1, t.samples, 1.0, 30.0, &cpu);
        const long stored = p.lines();
        std::printf("%s: %ld lines of %d in %.2f s (the sensor sent %.0f/s, stored %.0f/s); frames lost in the panel %zu, "
                    "frames sent between the first and the last line without a line %ld\n",
                    t.name, stored, t.samples, wall, t.rate, stored / wall, UnaskedFramesLost(RunningPanelApp()->session.link),
                    p.skipped());
        // The ratio compares with the frames due in the measured time, not with the samples asked
        // for: 2880 lines in 5.1 s at 576/s give 2880 / 2937.6 = 0.98.
        verdict("lines stored of the frames the sensor sent in that time", stored / (wall * t.rate), 0.97, true);
    }
    {
        SimProcess sim;
        if (!sim.start({"--quiet", "--param", "17=1", "--trigger-period", "1000"})) return 1;
        Panel p;
        if (!p.start(sim, true)) return 1;
        double cpu = 0;
        // At one trigger a second 1000 samples would take over a quarter of an hour, so the 5 s
        // timer ends this run and nearly all of it is waiting.
        record(p, 1, 1000, 1.0, 5.0, &cpu);
        std::printf("waiting for triggers at 1/s for 5 s: panel CPU %.2f %% of one core (%ld lines)\n", 100 * cpu, p.lines());
        verdict("CPU while waiting for triggers, % of a core", 100 * cpu, 2, false);
    }
    {
        SimProcess sim;
        if (!sim.start({"--quiet"})) return 1;
        Panel p;
        if (!p.start(sim, true)) return 1;
        double cpu = 0;
        // 1000 samples at 0.1 s would take 100 s; the 5 s timer ends the run after about 50 of
        // them.
        record(p, 0, 1000, 0.1, 5.0, &cpu);
        std::printf("STATIC(REC) every 0.1 s for 5 s: panel CPU %.2f %% of one core (%ld lines)\n", 100 * cpu, p.lines());
        verdict("CPU while recording STATIC(REC), % of a core", 100 * cpu, 2, false);
    }
    return 0;
}
