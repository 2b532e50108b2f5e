// The data recorder on the real window against the simulator: timed and
// triggered recording into a real file, read back byte for byte.
#include <QtTest>

#include <QFile>
#include <QSpinBox>
#include <QTimer>

#include <functional>

#include "acquisition_state.h"
#include "frame.h"
#include "link.h"
#include "panel_fixture.h"
#include "popup.h"
#include "recorder.h"
#include "shared_data.h"

using namespace panel_fixture;
using ui::testing::ScriptedPopups;

namespace {

QString recStatus() { return text(Panels.recorder, form::RECORDERPAGE_TEXTrecStatus); }
QString status() { return text(Panels.main, form::MAINPANEL_TEXTstatus); }
void after(int ms, std::function<void()> during) { QTimer::singleShot(ms, during); }

QList<QByteArray> lines(const QByteArray& file) {
    QList<QByteArray> l = file.split('\n');
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

// HH:MM:SS as seconds of the day.
int secondsOf(const QByteArray& time) {
    const QList<QByteArray> p = time.split(':');
    return p.size() == 3 ? p[0].toInt() * 3600 + p[1].toInt() * 60 + p[2].toInt() : -1;
}

}  // namespace

class TstRecorder : public QObject, public PanelSession {
    Q_OBJECT
    ScriptedPopups m_popups;
    QString m_file;

    bool start(const QStringList& simArgs = {}) {
        if (!startWithSensor(simArgs)) return false;
        m_file = m_dir->path("record.dat");
        std::snprintf(App.recordFilePath, sizeof App.recordFilePath, "%s", QFile::encodeName(m_file).constData());
        ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, 3);
        return true;
    }

    void record(int samples, double interval) {
        ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_NUMsample, samples);
        ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_NUMinctime, interval);
        clickOn(form::RECORDERPAGE_CBTNStartRecord);
        QCOMPARE(Acquisition.state, int(kAcqIdle));
    }

private slots:
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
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
        QCOMPARE(l[4], QByteArray("Offset-Value [\xB5m]:\t") + QByteArray::number(CalibrationRecord.umOffset) + "\r");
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
        QCOMPARE(intValue(Panels.recorder, form::RECORDERPAGE_NUMsampleCount), 3);
        // The progress bar is full and no time is left.
        QCOMPARE(intValue(Panels.recorder, form::RECORDERPAGE_PROGRESSrecord), 3);
        QCOMPARE(attribute(Panels.recorder, form::RECORDERPAGE_PROGRESSrecord, ui::kAttrMaxValue), 3);
        char caption[64] = "";
        ui::GetCtrlAttribute(Panels.recorder, form::RECORDERPAGE_PROGRESSrecord, ui::kAttrLabelText, caption, 64);
        QCOMPARE(QByteArray(caption), QByteArray("LEFT 00:00:00"));
        QCOMPARE(attribute(Panels.recorder, form::RECORDERPAGE_CBTNStartRecord, ui::kAttrDimmed), 0);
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
        const QStringList args{"--param", "17=1", "--trigger-period", "5"};
        if (transport == "tcp") {
            QVERIFY(start(args));
        } else {
            m_sim = std::make_unique<SimProcess>();
            QVERIFY(m_sim->start(args));
            m_dir = std::make_unique<ProgramDir>(ptySettings(m_sim->ptyPath()));
            QCOMPARE(StartApplication(qPrintable(m_dir->dir.path())), 0);
            m_file = m_dir->path("record.dat");
            std::snprintf(App.recordFilePath, sizeof App.recordFilePath, "%s", QFile::encodeName(m_file).constData());
        }
        QCOMPARE(int(ParameterFrame.Rs232Mode), 1);
        ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_DROPrs232mode, 1);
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
        QCOMPARE(UnaskedFramesLost(), std::size_t(0));
    }

    // More samples asked for than 32000: the recording stops at 32000.
    void stopsAt32000() {
        QVERIFY(start({"--param", "17=1", "--trigger-period", "0.4"}));
        ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_DROPrs232mode, 1);
        record(40000, 1.0);
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        const QList<QByteArray> l = lines(readAll(m_file));
        QCOMPARE(l[3], QByteArray("Number of Samples:\t40000\r"));
        QCOMPARE(l.size(), 7 + 32000);
        QCOMPARE(intValue(Panels.recorder, form::RECORDERPAGE_NUMsampleCount), 32000);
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
        std::snprintf(App.recordFilePath, sizeof App.recordFilePath, "%s",
                      QFile::encodeName(m_dir->path("missing-dir/record.dat")).constData());
        record(3, 0.1);
        QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
        QCOMPARE(RecordLinesLost(), std::size_t(3));
        QCOMPARE(status(), QString("Data-Recorder completed successfully! Lines lost: 3"));
        QCOMPARE(attribute(Panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor), 0xFF0000);
    }

    // A frame in a 3-byte mode: nothing is recorded and no file is deleted.
    void threeByteModeRecordsNothing() {
        QVERIFY(start({"--param", "17=2"}));
        // The drop-down changed to STATIC(REC) without a SEND: the frame keeps mode 2.
        ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_DROPrs232mode, 0);
        ApplyRecorderMode(0);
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
        ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_NUMinctime, interval);
        auto* box = qobject_cast<QSpinBox*>(widgetOf(form::RECORDERPAGE_NUMsample));
        QVERIFY(box);
        box->setValue(samples);  // as typed: the value-changed event
        const int r = Panels.recorder;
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
