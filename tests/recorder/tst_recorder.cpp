// The data recorder on the real window against the simulator: timed and
// triggered recording into a real file, read back byte for byte.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "acquisition_state.h"
#include "frame.h"
#include "link.h"
#include "panel_fixture.h"
#include "popup.h"
#include "recorder.h"
#include "serial.h"
#include "shared_data.h"
#include "transport.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace
using ui::testing::ScriptedPopups;

namespace {

QString recStatus() { return text(pages().recorder, form::RECORDERPAGE_TEXTrecStatus); }
QString status() { return text(pages().main, form::MAINPANEL_TEXTstatus); }
void after(int ms, std::function<void()> during) { QTimer::singleShot(ms, during); }

QList<QByteArray> lines(const QByteArray& file) {
    QList<QByteArray> l = file.split('\n');
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

// Seconds of the monotonic clock, the clock of the simulator's TRIG lines.
double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The M-VAL[um] column of the sample lines: with --trigger-numbered, the
// number the simulator gave each trigger frame.
QList<quint32> recordedNumbers(const QByteArray& file) {
    QList<quint32> numbers;
    const QList<QByteArray> l = lines(file);
    for (qsizetype i = 7; i < l.size(); ++i) numbers << l[i].chopped(1).split('\t').value(5).toUInt();
    return numbers;
}

const char* const kModeNames[] = {"STATIC(REC)", "EXT-IN0-L/H"};

// Makes a file that can be neither removed nor emptied: append-only where the
// file system allows it (root), else read-only in a read-only folder (a user
// other than root). Undone when it goes.
struct Unremovable {
    QString file, folder;
    int expectedError = 0;  // what removing it fails with
    bool appendOnly = false;
    QString why;

    bool lock(const QString& path) {
        file = path;
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            const int withAppend = flags | FS_APPEND_FL;
            appendOnly = ::ioctl(fd, FS_IOC_SETFLAGS, &withAppend) == 0;
        }
        if (fd >= 0) ::close(fd);
        if (appendOnly) {
            expectedError = EPERM;
            return true;
        }
        if (::geteuid() == 0) {
            why = "the file system here cannot make a file append-only, and root may remove any file";
            return false;
        }
        folder = QFileInfo(file).absolutePath();
        ::chmod(QFile::encodeName(file).constData(), 0444);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        expectedError = EACCES;
        return true;
    }
    ~Unremovable() {
        if (appendOnly) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_APPEND_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        if (!folder.isEmpty()) ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
};

// HH:MM:SS as seconds of the day.
int secondsOf(const QByteArray& time) {
    const QList<QByteArray> p = time.split(':');
    return p.size() == 3 ? p[0].toInt() * 3600 + p[1].toInt() * 60 + p[2].toInt() : -1;
}

}  // namespace

class TstRecorder : public QObject, public panel_fixture::PanelSession {
    Q_OBJECT
    ScriptedPopups m_popups;
    QString m_file;
    QByteArray m_simOut;
    std::unique_ptr<QTemporaryDir> m_base;

    bool start(const QStringList& simArgs = {}) {
        if (!startWithSensor(simArgs)) return false;
        m_file = m_dir->path("record.dat");
        std::snprintf(texts().recordFilePath, sizeof texts().recordFilePath, "%s", QFile::encodeName(m_file).constData());
        ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 3);
        return true;
    }

    // The window on `transport` ("tcp" or "pty") to a simulator started with `simArgs`.
    bool startOn(const QString& transport, const QStringList& simArgs) {
        if (transport == "tcp") return start(simArgs);
        m_sim = std::make_unique<SimProcess>();
        if (!m_sim->start(simArgs)) return false;
        m_dir = std::make_unique<ProgramDir>(ptySettings(m_sim->ptyPath()));
        if (StartApplication(qPrintable(m_dir->dir.path())) != 0) return false;
        m_file = m_dir->path("record.dat");
        std::snprintf(texts().recordFilePath, sizeof texts().recordFilePath, "%s", QFile::encodeName(m_file).constData());
        ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 3);
        return true;
    }

    // The simulator's TRIG lines so far: frame number -> when it was handed to the link.
    QMap<quint32, double> sentTriggers(QSet<quint32>* faulted = nullptr) {
        m_simOut += m_sim->process().readAllStandardOutput();
        QMap<quint32, double> sent;
        for (const QByteArray& l : m_simOut.split('\n')) {
            const QList<QByteArray> w = l.trimmed().split(' ');
            if (w.value(0) != "TRIG" || w.size() < 3) continue;
            sent.insert(w[1].toUInt(), w[2].toDouble());
            if (faulted && w.value(3) == "FAULT") faulted->insert(w[1].toUInt());
        }
        return sent;
    }

    void record(int samples, double interval) {
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_NUMsample, samples);
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_NUMinctime, interval);
        clickOn(form::RECORDERPAGE_CBTNStartRecord);
        QCOMPARE(sensor().acquisition.state, int(kAcqIdle));
    }

private slots:
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
        m_simOut.clear();
        m_base.reset();
    }

    // 3 samples at 1 s: the header, then one line a second, the first after a second.
    void timedRecording() {
        QVERIFY(start());
        QElapsedTimer clock;
        clock.start();
        record(3, 1.0);
        QVERIFY2(clock.elapsed() >= 3000, "three samples, each an interval after the one before");
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        QCOMPARE(status(), QString("Data-Recorder completed successfully!"));
        const QList<QByteArray> l = lines(readAll(m_file));
        QCOMPARE(l.size(), 10);
        for (const QByteArray& line : l) QVERIFY2(line.endsWith('\r'), line.constData());
        QVERIFY(l[0].startsWith("Date:\t") && l[0].size() == 6 + 10 + 1);
        QVERIFY(l[1].startsWith("Time:\t") && l[1].size() == 6 + 8 + 1);
        QCOMPARE(l[2], QByteArray("Time-Increment[s]:\t1.0\r"));
        QCOMPARE(l[3], QByteArray("Number of Samples:\t3\r"));
        QCOMPARE(l[4], QByteArray("Offset-Value [\xB5m]:\t") + QByteArray::number(sensor().calibration.umOffset) + "\r");
        QVERIFY(l[5].startsWith("Slope-Value [\xB5m/pixel]:\t"));
        QCOMPARE(l[6], QByteArray("TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r"));
        const int started = secondsOf(l[1].mid(6, 8));
        int previous = started;
        for (int i = 7; i < 10; ++i) {
            const QList<QByteArray> cells = l[i].chopped(1).split('\t');
            QCOMPARE(cells.size(), 6);
            const int at = secondsOf(cells[0]);
            QVERIFY2(at >= previous + 1 || (i == 7 && at >= started), l[i].constData());
            previous = at;
            for (int c = 1; c < 6; ++c) {
                bool ok = false;
                cells[c].toInt(&ok);
                QVERIFY(ok);
            }
        }
        QCOMPARE(intValue(pages().recorder, form::RECORDERPAGE_NUMsampleCount), 3);
        // The progress bar is full and no time is left.
        QCOMPARE(intValue(pages().recorder, form::RECORDERPAGE_PROGRESSrecord), 3);
        QCOMPARE(attribute(pages().recorder, form::RECORDERPAGE_PROGRESSrecord, ui::kAttrMaxValue), 3);
        char caption[64] = "";
        ui::GetCtrlAttribute(pages().recorder, form::RECORDERPAGE_PROGRESSrecord, ui::kAttrLabelText, caption, 64);
        QCOMPARE(QByteArray(caption), QByteArray("LEFT 00:00:00"));
        QCOMPARE(attribute(pages().recorder, form::RECORDERPAGE_CBTNStartRecord, ui::kAttrDimmed), 0);
    }

    void noToOverwriteLeavesTheFile() {
        QVERIFY(start());
        writeAll(m_file, "keep me");
        m_popups.AnswerNo();
        record(2, 0.1);
        QCOMPARE(readAll(m_file), QByteArray("keep me"));
        QCOMPARE(QString::fromStdString(m_popups.Shown().back().title), QString("ATTENTION !"));
        QCOMPARE(QString::fromStdString(m_popups.Shown().back().text), QString("File already exist - overwrite ?"));
    }

    // Triggered recording: every frame the sensor sends is one line.
    void triggeredRecording_data() {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("pty") << "pty";
    }
    void triggeredRecording() {
        QFETCH(QString, transport);
        QVERIFY(startOn(transport, {"--param", "17=1", "--trigger-period", "5"}));
        QCOMPARE(int(sensor().parameters.Rs232Mode), 1);
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_DROPrs232mode, 1);
        // Frames sent before the start are no samples: the recording takes its own.
        ui::DelayWithEventProcessing(0.3);
        QElapsedTimer clock;
        clock.start();
        record(200, 2.5);
        QVERIFY2(clock.elapsed() >= 200 * 5 * 8 / 10, "the samples came with the triggers, not from before the start");
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        const QList<QByteArray> l = lines(readAll(m_file));
        QCOMPARE(l[2], QByteArray("Time-Increment[s]:\t0.0\r"));
        QCOMPARE(l.size(), 7 + 200);
        QCOMPARE(UnaskedFramesLost(sensor().link), std::size_t(0));
    }

    // Frames the sensor sent before START are no samples, however many wait
    // in the driver (the window did not read for a while: more frames than
    // the panel's own queue holds); from START on none is lost. The
    // simulator's TRIG lines say when each numbered frame was handed to the
    // link. The pty's driver holds about 12 KB: a longer pause would keep
    // frames in the simulator, which a pty then passes on faster than any line.
    void triggeredTakesOnlyFramesSentAfterStart_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("atLeast");  // frames sent during the pause
        QTest::newRow("tcp") << "tcp" << 1500 << 1000;
        QTest::newRow("pty") << "pty" << 400 << 300;
    }
    void triggeredTakesOnlyFramesSentAfterStart() {
        QFETCH(QString, transport);
        QFETCH(int, pauseMs);
        QFETCH(int, atLeast);
        QVERIFY(startOn(transport, {"--param", "17=1", "--trigger-period", "1", "--trigger-numbered"}));
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_DROPrs232mode, 1);
        ui::DelayWithEventProcessing(0.2);
        const double paused = monotonicNow();
        QThread::msleep(pauseMs);
        // The first moment the recording runs: its start is behind it.
        double running = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (running < 0 && sensor().acquisition.state == kAcqRunning) running = monotonicNow();
        });
        watch.start(1);
        const double pressed = monotonicNow();
        record(300, 1.0);
        watch.stop();
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        QVERIFY(running > pressed);
        const QList<quint32> numbers = recordedNumbers(readAll(m_file));
        QCOMPARE(numbers.size(), 300);
        QMap<quint32, double> sent;
        QTRY_VERIFY((sent = sentTriggers()).contains(numbers.last()));
        int during = 0;
        for (double at : sent) during += at > paused && at < pressed ? 1 : 0;
        QVERIFY2(during >= atLeast, qPrintable(QString("only %1 frames during the pause").arg(during)));
        for (qsizetype i = 1; i < numbers.size(); ++i) QCOMPARE(numbers[i], numbers[0] + quint32(i));
        QVERIFY2(sent.value(numbers[0]) > pressed,
                 qPrintable(QString("frame %1 was sent %2 s before START")
                                .arg(numbers[0])
                                .arg(pressed - sent.value(numbers[0]))));
        // The frame before the first one taken went before the recording ran.
        QVERIFY2(sent.value(numbers[0] - 1) < running,
                 qPrintable(QString("frame %1, sent after the start, is missing").arg(numbers[0] - 1)));
    }

    // A trigger frame whose data does not all come within the data time-out
    // (1.5 s serial, 2 s TCP) is dropped, and counted lost; the next one, 2.3 s
    // later, is taken whole. Cut: the rest never comes; stalled: it comes 2.6 s late, just
    // before the next frame.
    void triggerFrameCutShortIsDroppedAlone_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("fault");
        for (const char* t : {"tcp", "pty"}) {
            QTest::addRow("%s, cut after 6 data bytes", t) << t << QStringList{"--cut", "14"};
            QTest::addRow("%s, the rest 2.6 s late", t) << t << QStringList{"--stall", "14:2600"};
        }
    }
    void triggerFrameCutShortIsDroppedAlone() {
        QFETCH(QString, transport);
        QFETCH(QStringList, fault);
        QVERIFY(startOn(transport, QStringList{"--param", "17=1", "--trigger-period", "2300", "--trigger-numbered",
                                               "--fault-command", "18", "--fault-count", "1"} +
                                       fault));
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_DROPrs232mode, 1);
        record(2, 1.0);
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        QSet<quint32> faulted;
        QTRY_VERIFY(sentTriggers(&faulted).contains(3));
        QCOMPARE(faulted, QSet<quint32>{1});
        QCOMPARE(recordedNumbers(readAll(m_file)), (QList<quint32>{2, 3}));
        // The frame given up is a sample lost, and said.
        QCOMPARE(status(), QString("Data-Recorder completed successfully! Frames lost: 1"));
        QCOMPARE(attribute(pages().main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor), 0xFF0000);
    }

    // A record file that can be neither removed nor emptied: the recording
    // does not start and says why, and the file keeps its old content. The
    // record-file chooser's overwrite keeps the old path then.
    void unremovableRecordFile_data() {
        QTest::addColumn<bool>("chooser");
        QTest::newRow("START RECORDING") << false;
        QTest::newRow("RECORD-FILE chooser") << true;
    }
    void unremovableRecordFile() {
        QFETCH(bool, chooser);
        QVERIFY(start());
        QVERIFY(QDir(m_dir->dir.path()).mkdir("locked"));
        m_file = m_dir->path("locked/record.dat");
        std::snprintf(texts().recordFilePath, sizeof texts().recordFilePath, "%s", QFile::encodeName(m_file).constData());
        const QByteArray old("Date:\t01-02-2025\r\nthe old recording\r\n");
        writeAll(m_file, old);
        Unremovable lock;
        if (!lock.lock(m_file)) QSKIP(qPrintable(lock.why));
        const QString reason = QString("Old record file cannot be removed! (%1)").arg(std::strerror(lock.expectedError));
        if (chooser) {
            const QByteArray before = QFile::encodeName(m_dir->path("before.dat"));
            std::snprintf(texts().recordFilePath, sizeof texts().recordFilePath, "%s", before.constData());
            m_popups.AnswerFile(QFile::encodeName(m_file).toStdString());
            m_popups.AnswerYes();
            clickOn(form::RECORDERPAGE_PICBTNrecfile);
            QCOMPARE(QByteArray(texts().recordFilePath), before);
        } else {
            m_popups.AnswerYes();
            record(2, 0.1);
            QCOMPARE(recStatus(), QString("DATA-RECORDER NOT STARTED!"));
            QCOMPARE(attribute(pages().recorder, form::RECORDERPAGE_TEXTrecStatus, ui::kAttrTextColor), 0xFF0000);
            QCOMPARE(attribute(pages().recorder, form::RECORDERPAGE_CBTNStartRecord, ui::kAttrDimmed), 0);
        }
        QCOMPARE(status(), reason);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor), 0xFF0000);
        QCOMPARE(readAll(m_file), old);
    }

    // A FIFO in the record file's place is never removed (as root, neither
    // would a device be): START and the chooser's overwrite refuse it.
    void nonRegularRecordFileIsKept_data() {
        QTest::addColumn<bool>("chooser");
        QTest::newRow("START RECORDING") << false;
        QTest::newRow("RECORD-FILE chooser") << true;
    }
    void nonRegularRecordFileIsKept() {
        QFETCH(bool, chooser);
        QVERIFY(start());
        const QByteArray fifo = QFile::encodeName(m_dir->path("record.dat"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const QByteArray before = QFile::encodeName(m_dir->path("before.dat"));
        std::snprintf(texts().recordFilePath, sizeof texts().recordFilePath, "%s", (chooser ? before : fifo).constData());
        // The dialog does not count a FIFO as an existing file: no question then.
        if (chooser) m_popups.AnswerFile(fifo.toStdString());
        else m_popups.AnswerYes();
        if (chooser) {
            clickOn(form::RECORDERPAGE_PICBTNrecfile);
            QCOMPARE(QByteArray(texts().recordFilePath), before);
        } else {
            record(2, 0.1);
            QCOMPARE(recStatus(), QString("DATA-RECORDER NOT STARTED!"));
        }
        QCOMPARE(status(), QString("Record file not replaced! (not a regular file)"));
        struct stat st{};
        QVERIFY(::lstat(fifo.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }

    // RS-232-MODE shows a mode the sensor was not sent: no recording in
    // another mode than the header would state; nothing is asked or written,
    // the StatusLine names SEND. After SEND the recording runs in that mode.
    void modeNotSentIsRefused_data() {
        QTest::addColumn<int>("sensorMode");
        QTest::addColumn<int>("shownMode");
        QTest::newRow("shows EXT-IN0-L/H, sensor in STATIC(REC)") << 0 << 1;
        QTest::newRow("shows STATIC(REC), sensor in EXT-IN0-L/H") << 1 << 0;
    }
    void modeNotSentIsRefused() {
        QFETCH(int, sensorMode);
        QFETCH(int, shownMode);
        QVERIFY(start({"--param", QString("17=%1").arg(sensorMode), "--trigger-period", "20"}));
        QCOMPARE(int(sensor().parameters.Rs232Mode), sensorMode);
        pick(pages().recorder, form::RECORDERPAGE_DROPrs232mode, shownMode);
        writeAll(m_file, "old");
        const std::size_t popupsBefore = m_popups.Shown().size();
        clickOn(form::RECORDERPAGE_CBTNStartRecord);
        QCOMPARE(recStatus(), QString("RS-232-MODE NOT SENT! - PRESS SEND"));
        QCOMPARE(status(), QString("RS-232-MODE %1 is not sent: the sensor works in %2. Press SEND, then START RECORDING.")
                               .arg(kModeNames[shownMode], kModeNames[sensorMode]));
        QCOMPARE(readAll(m_file), QByteArray("old"));
        QCOMPARE(m_popups.Shown().size(), popupsBefore);
        QCOMPARE(sensor().acquisition.state, int(kAcqIdle));

        clickOn(form::MAINPANEL_BTNSend);
        QCOMPARE(int(sensor().parameters.Rs232Mode), shownMode);
        m_popups.AnswerYes();
        record(2, 0.1);
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        const QList<QByteArray> l = lines(readAll(m_file));
        QCOMPARE(l.value(2), QByteArray(shownMode == 1 ? "Time-Increment[s]:\t0.0\r" : "Time-Increment[s]:\t0.1\r"));
        QCOMPARE(l.size(), 7 + 2);
    }

    // The record path is shown as the file system names it: a folder "prüf"
    // (bytes C3 BC in the path) shows as "prüf", not "prÃ¼f".
    void recordPathShownAsNamed_data() {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("at start-up, beside the program") << false;
        QTest::newRow("chosen with RECORD-FILE") << true;
    }
    void recordPathShownAsNamed() {
        QFETCH(bool, chosen);
        QString expected;
        if (chosen) {
            QVERIFY(start());
            QVERIFY(QDir(m_dir->dir.path()).mkdir(QString::fromUtf8("pr\xC3\xBC" "f")));
            expected = m_dir->dir.path() + QString::fromUtf8("/pr\xC3\xBC" "f/RECORD.DAT");
            m_popups.AnswerFile(QFile::encodeName(expected).toStdString());
            clickOn(form::RECORDERPAGE_PICBTNrecfile);
            QCOMPARE(QByteArray(texts().recordFilePath), QFile::encodeName(expected));
        } else {
            m_sim = std::make_unique<SimProcess>();
            QVERIFY(m_sim->start());
            m_base = std::make_unique<QTemporaryDir>();
            const QString dir = m_base->path() + QString::fromUtf8("/pr\xC3\xBC" "f");
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(QFile::copy(DURAX_FORM_FILE, dir + "/DURAX-TB-RidadV40.uir"));
            writeAll(dir + "/TB-Ridad.ini", tcpSettings(m_sim->tcpPort()));
            QCOMPARE(StartApplication(QFile::encodeName(dir).constData()), 0);
            expected = dir + "/RECORD.DAT";
        }
        auto* box = qobject_cast<QLineEdit*>(widgetOf(form::RECORDERPAGE_TEXTrecFile));
        QVERIFY(box);
        QCOMPARE(box->text(), expected);
    }

    // The window does not read for 1.5 s while the sensor sends a frame every
    // millisecond, far more than the panel's input queue (4096 bytes) holds:
    // the rest waits in the driver (or the socket), and every frame sent from
    // the first line to the last is in the file, in order. No input is lost,
    // so none is reported. The simulator's TRIG lines say which frames it
    // handed to the link and when.
    void stalledWindowLosesNoTriggerFrame_data() {
        QTest::addColumn<QString>("transport");
        QTest::newRow("pty") << "pty";
        QTest::newRow("tcp") << "tcp";
    }
    void stalledWindowLosesNoTriggerFrame() {
        QFETCH(QString, transport);
        QVERIFY(startOn(transport, {"--param", "17=1", "--trigger-period", "1", "--trigger-numbered"}));
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_DROPrs232mode, 1);
        double stalled = 0, resumed = 0;
        QTimer::singleShot(300, [&] {
            stalled = monotonicNow();
            QThread::msleep(1500);
            resumed = monotonicNow();
        });
        record(3000, 1.0);
        QVERIFY(resumed > stalled);
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        QCOMPARE(status(), QString("Data-Recorder completed successfully!"));
        QCOMPARE(attribute(pages().main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor), 0x000000);
        const QList<quint32> numbers = recordedNumbers(readAll(m_file));
        QCOMPARE(numbers.size(), 3000);
        QMap<quint32, double> sent;
        QTRY_VERIFY((sent = sentTriggers()).contains(numbers.last()));
        int during = 0;
        for (double at : sent) during += at > stalled && at < resumed ? 1 : 0;
        QVERIFY2(during * 20 > int(2 * kSerialQueueSize),
                 qPrintable(QString("only %1 frames sent while the window stalled").arg(during)));
        QList<quint32> expected;
        for (auto it = sent.constFind(numbers.first()); it != sent.constEnd() && it.key() <= numbers.last(); ++it)
            expected << it.key();
        QCOMPARE(numbers, expected);
    }

    // More trigger frames at once than the link keeps (1024): the oldest go,
    // and the recording says how many, during and at the end, in red. A
    // harness link hands the recorder 1500 numbered frames at once, then 100.
    void framesLostAreCounted() {
        QVERIFY(start({"--param", "17=1", "--trigger-period", "100000"}));
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_DROPrs232mode, 1);
        static QByteArray queue;
        queue.clear();
        static Transport harness{
            "harness", 1.5, [](const std::uint8_t*, std::size_t n) { return int(n); },
            [] { return std::size_t(queue.size()); }, [] {},
            [](std::uint8_t* b, std::size_t n) {
                n = std::min(n, std::size_t(queue.size()));
                std::memcpy(b, queue.constData(), n);
                return n;
            },
            [](std::size_t n) { queue.remove(0, qsizetype(n)); }, [] { queue.clear(); }, [] {}, [] { return 0; }};
        struct Restore {
            Link& link;
            ~Restore() { UseTransport(link, nullptr); }
        } restore{sensor().link};
        UseTransport(sensor().link, &harness);
        const auto frames = [](quint32 from, quint32 to) {
            static Exchange ex;
            QByteArray bytes;
            for (quint32 n = from; n <= to; ++n) {
                std::uint8_t data[proto::kTriggerSampleSize] = {1, 0, 2, 0, 3, 0, 2, 0};
                proto::putU32(data + 8, n);
                BuildRequest(ex, proto::kCmdTriggerSample, std::uint16_t(n), data, sizeof data);
                bytes.append(reinterpret_cast<const char*>(ex.tx), int(proto::kHeaderSize + sizeof data));
            }
            return bytes;
        };
        QString during;
        QTimer::singleShot(200, [&] { queue += frames(1, 1500); });
        QTimer::singleShot(500, [&] { during = status(); });
        QTimer::singleShot(600, [&] { queue += frames(1501, 1600); });
        record(1100, 1.0);
        QCOMPARE(during, QString("Data-Recorder active!   Sample: 1024 Frames lost: 476"));
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        QCOMPARE(status(), QString("Data-Recorder completed successfully! Frames lost: 476"));
        QCOMPARE(attribute(pages().main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor), 0xFF0000);
        QList<quint32> expected;
        for (quint32 n = 477; n <= 1576; ++n) expected << n;
        QCOMPARE(recordedNumbers(readAll(m_file)), expected);
    }

    // More samples asked for than 32000: the recording stops at 32000.
    void stopsAt32000() {
        QVERIFY(start({"--param", "17=1", "--trigger-period", "0.4"}));
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_DROPrs232mode, 1);
        record(40000, 1.0);
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        const QList<QByteArray> l = lines(readAll(m_file));
        QCOMPARE(l[3], QByteArray("Number of Samples:\t40000\r"));
        QCOMPARE(l.size(), 7 + 32000);
        QCOMPARE(intValue(pages().recorder, form::RECORDERPAGE_NUMsampleCount), 32000);
    }

    // A silent sensor ends a timed recording; the lines written stay.
    void silentSensorEndsTheRecording() {
        QVERIFY(start({"--fault-command", "8", "--fault-from", "2", "--silent"}));
        record(10, 0.1);
        QCOMPARE(recStatus(), QString("DATA-REC. ERROR - TIMEOUT!"));
        QCOMPARE(status(), QString("Data-Recorder error - rs232 timeout!"));
        QCOMPARE(lines(readAll(m_file)).size(), 7 + 2);
    }

    void stopByTheUser() {
        QVERIFY(start());
        after(700, [] { clickOn(form::RECORDERPAGE_PICBTNStopRecord); });
        record(100, 0.1);
        QCOMPARE(recStatus(), QString("DATA-RECORDER STOPPED!"));
        QCOMPARE(status(), QString("Data-Recorder stopped!"));
        const int written = int(lines(readAll(m_file)).size()) - 7;
        QVERIFY2(written >= 3 && written < 100, qPrintable(QString::number(written)));
    }

    // Closing the window during a recording ends it: no question, whole lines.
    void closeDuringRecording() {
        QVERIFY(start());
        const std::size_t popupsBefore = m_popups.Shown().size();
        after(600, [] { mainWindow()->close(); });
        record(1000, 0.1);
        QCOMPARE(RunApplication(), 0);
        QVERIFY(!mainWindow());
        QCOMPARE(m_popups.Shown().size(), popupsBefore);
        const QByteArray file = readAll(m_file);
        QVERIFY(file.endsWith("\r\n"));
        QVERIFY(lines(file).size() > 7);
        QVERIFY(QFile::exists(m_dir->settings()));
    }

    // A record file that cannot be written: the samples are counted, the loss is said.
    void unwritableFile() {
        QVERIFY(start());
        std::snprintf(texts().recordFilePath, sizeof texts().recordFilePath, "%s",
                      QFile::encodeName(m_dir->path("missing-dir/record.dat")).constData());
        record(3, 0.1);
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        QCOMPARE(RecordLinesLost(app().recorder), std::size_t(3));
        QCOMPARE(status(), QString("Data-Recorder completed successfully! Lines lost: 3"));
        QCOMPARE(attribute(pages().main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor), 0xFF0000);
    }

    // A frame in a 3-byte mode: nothing is recorded and no file is deleted.
    void threeByteModeRecordsNothing() {
        QVERIFY(start({"--param", "17=2"}));
        // The drop-down changed to STATIC(REC) without a SEND: the frame keeps mode 2.
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_DROPrs232mode, 0);
        ApplyRecorderMode(app().recorder, 0);
        writeAll(m_file, "old");
        const std::size_t popupsBefore = m_popups.Shown().size();
        clickOn(form::RECORDERPAGE_CBTNStartRecord);
        QCOMPARE(recStatus(), QString("DATA-RECORDING NOT POSSIBLE!"));
        QCOMPARE(readAll(m_file), QByteArray("old"));
        QCOMPARE(m_popups.Shown().size(), popupsBefore);
    }

    void plannedDuration_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("interval");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("130 x 1 s") << 130 << 1.0 << QList<int>{0, 0, 2, 10};
        QTest::newRow("1000 x 3599.9 s") << 1000 << 3599.9 << QList<int>{41, 15, 58, 20};
    }
    void plannedDuration() {
        QFETCH(int, samples);
        QFETCH(double, interval);
        QFETCH(QList<int>, shown);
        QVERIFY(start());
        ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_NUMinctime, interval);
        auto* box = qobject_cast<QSpinBox*>(widgetOf(form::RECORDERPAGE_NUMsample));
        QVERIFY(box);
        box->setValue(samples);  // as typed: the value-changed event
        const int r = pages().recorder;
        QCOMPARE((QList<int>{intValue(r, form::RECORDERPAGE_NUMdays), intValue(r, form::RECORDERPAGE_NUMhours),
                             intValue(r, form::RECORDERPAGE_NUMminutes), intValue(r, form::RECORDERPAGE_NUMseconds)}),
                 shown);
        // At 32000 samples and more the planned duration is left as it is.
        box->setValue(32000);
        QCOMPARE(intValue(r, form::RECORDERPAGE_NUMminutes), shown[2]);
    }
};

QTEST_MAIN(TstRecorder)
#include "tst_recorder.moc"
