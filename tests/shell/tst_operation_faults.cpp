// The window's operations with a link fault in their middle, against the
// simulator over TCP and over a pty: RUN, VIDEO, SEND, GET, the recorder and
// the calibration commands. Each ends with its own text, nothing hangs, and
// the window goes on working: the same operation succeeds right after (after
// TRY TO CONNECT when the fault took the link down).
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "acquisition_state.h"
#include "calibration.h"
#include "calibration_feature.h"
#include "link.h"
#include "link_fixture.h"
#include "panel_fixture.h"
#include "popup.h"
#include "serial.h"
#include "shared_data.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace
using link_fixture::transports;
using ui::testing::ScriptedPopups;

namespace {

QString status() { return text(pages().main, form::MAINPANEL_TEXTstatus); }
QString recStatus() { return text(pages().recorder, form::RECORDERPAGE_TEXTrecStatus); }
QString lastLogLine() {
    QStringList lines = text(pages().connect, form::CONNECTPAGE_TEXTconnectionLog).split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

bool linkUp() { return sensor().link.settings.TcpConnected == 1 || (sensor().link.settings.SerialOpen == 1 && SerialIsOpen(sensor().link)); }

enum Operation : int {
    kOpRun,
    kOpVideo,
    kOpSend,
    kOpGet,
    kOpTimedRecording,
    kOpTriggeredRecording,
    kOpCalibrationStep,
    kOpCalibrationSave,
    kOpXflashRead,
    kOpXflashWrite,
};

// Longer than any operation of these rows takes; a loop still going then is
// stopped as the user would, and the row fails.
constexpr int kHangGuardMs = 15000;

// The running panel's two-point calibration procedure.
CalibrationProcedure& calibrationProcedure() { return RunningPanelApp()->calibration.procedure; }

// The calibration record's page with WRITE/READ XFLASH, as a right double
// click on "SENSOR CALIBRATION" shows it.
void showXflashButtons() {
    if (calibrationProcedure().editMode) return;
    ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 2);
    QWidget* w = widgetOf(form::CALIBPAGE_TEXTcalibration);
    QVERIFY(w);
    QTest::mouseDClick(w, Qt::RightButton);
    QVERIFY(calibrationProcedure().editMode);
}

}  // namespace

class TstOperationFaults : public QObject {
    Q_OBJECT
    ScriptedPopups m_popups;
    QTemporaryDir m_tmp;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<ProgramDir> m_dir;
    bool m_guardFired = false;

    QString ptyLink() const { return m_tmp.filePath("sensor-tty"); }
    QString recordFile() const { return m_dir->path("record.dat"); }

    // The window connected to a simulator started with `simArgs`, identified;
    // the pty through a name that stays when the simulator replaces its pty.
    bool start(const QString& transport, const QStringList& simArgs) {
        m_sim = std::make_unique<SimProcess>();
        if (!m_sim->start(simArgs + QStringList{"--pty-link", ptyLink()})) {
            qWarning() << m_sim->error();
            return false;
        }
        m_dir = std::make_unique<ProgramDir>(transport == "tcp" ? tcpSettings(m_sim->tcpPort()) : ptySettings(ptyLink()));
        if (StartApplication(qPrintable(m_dir->dir.path())) != 0) return false;
        std::snprintf(texts().recordFilePath, sizeof texts().recordFilePath, "%s", QFile::encodeName(recordFile()).constData());
        if (linkUp() && activePage() == 0) return true;
        qWarning() << "not identified:" << status();
        return false;
    }

    // Clicks `control`; a loop it starts is stopped after `stopAfterMs`.
    void clickWithStop(int control, int stopAfterMs, int stop = form::MAINPANEL_BTNStop) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this, stop] {
            m_guardFired = true;
            clickOn(stop);
        });
        guard.start(stopAfterMs);
        clickOn(control);
        guard.stop();
        QVERIFY(!sensor().acquisition.cycleActive);
    }

    // One operation as the user starts it; returns when it is over. A loop or
    // a recording is ended by STOP after `stopAfterMs` unless it ends before.
    void perform(int op, int stopAfterMs, int samples = 5) {
        m_guardFired = false;
        switch (op) {
            case kOpRun:
                clickWithStop(form::MAINPANEL_BTNRun, stopAfterMs);
                break;
            case kOpVideo:
                clickWithStop(form::MAINPANEL_BTNVideo, stopAfterMs);
                break;
            case kOpSend:
                clickOn(form::MAINPANEL_BTNSend);
                break;
            case kOpGet:
                clickOn(form::MAINPANEL_BTNGet);
                break;
            case kOpTimedRecording:
            case kOpTriggeredRecording:
                QFile::remove(recordFile());
                ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 3);
                ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_DROPrs232mode, op == kOpTimedRecording ? 0 : 1);
                ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_NUMsample, samples);
                ui::SetCtrlVal(pages().recorder, form::RECORDERPAGE_NUMinctime, 0.1);
                clickWithStop(form::RECORDERPAGE_CBTNStartRecord, stopAfterMs, form::RECORDERPAGE_PICBTNStopRecord);
                break;
            case kOpCalibrationStep:
                // The box starts the calibration and RUN; ACCEPT-1 takes the point and ends it.
                ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 2);
                // A box left checked is cleared as at start: unchecked by hand while
                // idle it would leave STOP for the next RUN, which then ends after one frame.
                ui::SetCtrlVal(pages().calibSteps, form::CALIBSTEPSPAGE_CheckStep1, 0);
                calibrationProcedure().accepted1 = false;
                clickWithStop(form::CALIBSTEPSPAGE_CheckStep1, stopAfterMs, form::CALIBSTEPSPAGE_ButtonAcceptObject1);
                break;
            case kOpCalibrationSave:
                ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 2);
                clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
                break;
            case kOpXflashRead:
                showXflashButtons();
                clickOn(form::CALIBPAGE_ReadXFLASH);
                break;
            case kOpXflashWrite:
                showXflashButtons();
                clickOn(form::CALIBPAGE_WriteXFLASH);
                break;
            default:
                QFAIL("no such operation");
        }
    }

    // The operation once more, with a good link: it does what it does.
    void performsWell(int op) {
        // Loops and the triggered recording go on until stopped; the timed one ends by itself.
        perform(op, op == kOpTimedRecording ? kHangGuardMs : 400, op == kOpTriggeredRecording ? 1000 : 5);
        switch (op) {
            case kOpRun:
            case kOpVideo:
                QCOMPARE(status(), QString("Data-Transfer Stopped!"));
                QVERIFY(m_guardFired);
                QCOMPARE(sensor().acquisition.state, int(kAcqIdle));
                break;
            case kOpSend:
                QCOMPARE(status(), QString("Transmission successful - Line Ok!"));
                break;
            case kOpGet:
                // The threshold curve read after the frame has the last word.
                QCOMPARE(status(), QString("Transmission successful  - Line Ok!"));
                break;
            case kOpTimedRecording:
                QVERIFY(!m_guardFired);
                QCOMPARE(recStatus(), QString("DATA-RECORDER COMPLETED!"));
                QCOMPARE(status(), QString("Data-Recorder completed successfully!"));
                break;
            case kOpTriggeredRecording:
                // The recording waits for triggers until STOP RECORDING.
                QCOMPARE(recStatus(), QString("DATA-RECORDER STOPPED!"));
                QCOMPARE(status(), QString("Data-Recorder stopped!"));
                QVERIFY(intValue(pages().recorder, form::RECORDERPAGE_NUMsampleCount) > 0);
                break;
            case kOpCalibrationStep:
                QCOMPARE(status(), QString("Data-Transfer Stopped!"));
                QVERIFY(calibrationProcedure().accepted1);
                break;
            case kOpCalibrationSave:
                QCOMPARE(status(), QString("SAVE calibration ... -> Ok!"));
                break;
            case kOpXflashRead:
                QCOMPARE(status(), QString("Read XFLASH-ADDR: 0x1100 ... Bytes OK: 24"));
                break;
            case kOpXflashWrite:
                QCOMPARE(status(), QString("WRITE calibration-data to XFLASH ... -> Ok!"));
                break;
            default:
                break;
        }
    }

private slots:
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
        m_dir.reset();
    }

    void operationFault_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<QString>("logLine");     // the ConnectionLog's last line; empty: not looked at
        QTest::addColumn<QString>("recorder");    // the recorder page's status; empty: not looked at
        QTest::addColumn<bool>("linkGoesDown");   // TRY TO CONNECT before the operation again
        struct Texts {
            const char* tcp;
            const char* pty;  // nullptr: as over TCP
        };
        struct Case {
            const char* name;
            int op;
            QStringList args;
            Texts status;
            Texts log = {"", nullptr};
            const char* recorder = "";
            bool linkGoesDown = false;
        };
        const QString one = "--fault-count";
        // RUN and VIDEO end in red on the connection page; RUN logs the reason.
        const Texts runLog{"Timeout TCP-Server!", "Timeout RS232-Line!"};
        const Texts loopEnd{"Timeout RS232 Line!", nullptr};
        const Texts fetchFailure{"TCP-Server-error!", "Timeout RS232-Line!"};
        const Texts calibrationFailure{"Timeout TCP-Server-error!", "Timeout RS232-Line!"};
        const Case cases[] = {
            {"RUN, a measurement with a bad header", kOpRun,
             {"--fault-command", "8", "--fault-from", "5", one, "1", "--flip-bit", "3"}, loopEnd, runLog},
            {"RUN, a measurement that never comes", kOpRun,
             {"--fault-command", "8", "--fault-from", "5", one, "1", "--silent"}, loopEnd, runLog},
            {"RUN, the link goes down between frames", kOpRun,
             {"--fault-command", "8", "--fault-from", "4", one, "1", "--disconnect-after", "1"}, loopEnd, runLog, "",
             true},
            {"RUN, the link goes down mid-frame (TCP with a reset)", kOpRun,
             {"--fault-command", "8", "--fault-from", "4", one, "1", "--hang-up-at", "20", "--reset"}, loopEnd, runLog,
             "", true},
            {"VIDEO, a video block with bad data", kOpVideo,
             {"--fault-command", "9", "--fault-from", "4", one, "1", "--flip-bit", "200"}, loopEnd},
            {"VIDEO, a measurement cut short", kOpVideo,
             {"--fault-command", "8", "--fault-from", "3", one, "1", "--cut", "30"}, loopEnd},
            {"SEND, error answer 2", kOpSend, {"--fault-command", "1", one, "1", "--error-answer", "2"},
             {"Transmission error [SEND]!", nullptr}},
            {"SEND, another command echoed", kOpSend, {"--fault-command", "1", one, "1", "--wrong-command", "3"},
             {"Transmission error [SEND]!", nullptr}},
            {"GET, the frame cut short", kOpGet, {"--fault-command", "2", "--fault-from", "1", one, "1", "--cut", "30"},
             {"Timeout-RS-232...", nullptr}},
            {"GET, the threshold curve after the frame bad", kOpGet,
             {"--fault-command", "9", "--fault-from", "1", one, "1", "--flip-bit", "0"}, fetchFailure},
            {"timed recording, a measurement with bad data", kOpTimedRecording,
             {"--fault-command", "8", "--fault-from", "2", one, "1", "--flip-bit", "100"},
             {"Data-Recorder error - rs232 timeout!", nullptr}, {"", nullptr}, "DATA-REC. ERROR - TIMEOUT!"},
            {"calibration step, the link goes down at START", kOpCalibrationStep,
             {"--fault-command", "12", one, "1", "--disconnect-after", "0"}, loopEnd, runLog, "", true},
            {"calibration step, its RUN loses a measurement", kOpCalibrationStep,
             {"--fault-command", "8", "--fault-from", "3", one, "1", "--stall", "0:2500"}, loopEnd, runLog},
            {"WRITE-XF, stray bytes before the answer", kOpCalibrationSave,
             {"--fault-command", "12", one, "1", "--prefix", "55"}, calibrationFailure},
            {"READ XFLASH, the page cut short", kOpXflashRead,
             {"--fault-command", "24", "--fault-from", "1", one, "1", "--cut", "100"},
             {"XFlash-Read-Error:Timeout TCP-Server-error!", "XFlash-Read-Error:Timeout RS232-Line!"}},
            {"WRITE XFLASH, two answers", kOpXflashWrite, {"--fault-command", "23", one, "1", "--twice"},
             {"WRITE calibration-data to XFLASH ... -> Ok!", nullptr}},
            {"WRITE XFLASH, a bit flipped in the header", kOpXflashWrite,
             {"--fault-command", "23", one, "1", "--flip-bit", "9"},
             {"CALIB-Write-Error:Timeout TCP-Server-error!", "CALIB-Write-Error:Timeout RS232-Line!"}},
        };
        for (const QString& t : transports()) {
            const auto pick = [&t](const Texts& x) { return QString(t == "tcp" || !x.pty ? x.tcp : x.pty); };
            for (const Case& c : cases)
                QTest::addRow("%s %s", qPrintable(t), c.name)
                    << t << c.op << c.args << pick(c.status) << pick(c.log) << QString(c.recorder) << c.linkGoesDown;
        }
    }
    void operationFault() {
        QFETCH(QString, transport);
        QFETCH(int, operation);
        QFETCH(QStringList, simArgs);
        QFETCH(QString, statusLine);
        QFETCH(QString, logLine);
        QFETCH(QString, recorder);
        QFETCH(bool, linkGoesDown);
        QVERIFY(start(transport, simArgs));
        perform(operation, kHangGuardMs);
        QVERIFY2(!m_guardFired, "the operation did not end by itself");
        QCOMPARE(status(), statusLine);
        if (!logLine.isEmpty()) QCOMPARE(lastLogLine(), logLine);
        if (!recorder.isEmpty()) QCOMPARE(recStatus(), recorder);
        if (operation == kOpRun || operation == kOpVideo || (operation == kOpCalibrationStep && statusLine == "Timeout RS232 Line!")) {
            // A loop that lost its link shows the connection settings, in red.
            QCOMPARE(activePage(), 4);
            QCOMPARE(attribute(pages().main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor), 0xFF0000);
        }
        if (linkGoesDown) {
            QTRY_VERIFY(!linkUp());
            clickOn(form::CONNECTPAGE_CBTNTryToConnect);
            QVERIFY2(linkUp(), qPrintable(status()));
            QVERIFY2(status().startsWith("DURAX-TB"), qPrintable(status()));
        }
        // Nothing is left dimmed that the operation needs, and it works again.
        QCOMPARE(attribute(pages().main, form::MAINPANEL_BTNRun, ui::kAttrDimmed), 0);
        QCOMPARE(attribute(pages().recorder, form::RECORDERPAGE_CBTNStartRecord, ui::kAttrDimmed), 0);
        performsWell(operation);
    }

    // The sensor is switched off while a triggered recording waits for its
    // frames (the simulator ends: TCP closes, the pty hangs up and its name
    // goes): nothing asks the sensor in this mode, so the link going down is
    // what ends the recording, as a failure. Switched on again, TRY TO CONNECT
    // and a recording work.
    void sensorGoneDuringTriggeredRecording_data() {
        QTest::addColumn<QString>("transport");
        for (const QString& t : transports()) QTest::newRow(qPrintable(t)) << t;
    }
    void sensorGoneDuringTriggeredRecording() {
        QFETCH(QString, transport);
        // Word 17 is RS-232-Mode: 1 makes the sensor send a frame each trigger.
        const QStringList simArgs{"--param", "17=1", "--trigger-period", "20"};
        QVERIFY(start(transport, simArgs));
        QCOMPARE(int(sensor().parameters.Rs232Mode), 1);
        const int port = m_sim->tcpPort();
        QTimer switchOff;
        QObject::connect(&switchOff, &QTimer::timeout, [&] {
            if (intValue(pages().recorder, form::RECORDERPAGE_NUMsampleCount) < 3) return;
            switchOff.stop();
            m_sim->stop();
        });
        switchOff.start(20);
        perform(kOpTriggeredRecording, kHangGuardMs, 1000);
        QVERIFY2(!m_guardFired, "the recording did not end by itself");
        QCOMPARE(recStatus(), QString("DATA-REC. ERROR - TIMEOUT!"));
        QCOMPARE(status(), QString("Data-Recorder error - rs232 timeout!"));
        QVERIFY(!linkUp());

        m_sim = std::make_unique<SimProcess>();
        QVERIFY(m_sim->start(simArgs + QStringList{"--tcp", QString::number(port), "--pty-link", ptyLink()}));
        clickOn(form::CONNECTPAGE_CBTNTryToConnect);
        QVERIFY2(linkUp(), qPrintable(status()));
        performsWell(kOpTriggeredRecording);
    }

    // The serial device is unplugged during RUN (its pty hangs up and the
    // name leads nowhere), TRY TO CONNECT says so; plugged in again, TRY TO
    // CONNECT and RUN work without a restart of the window.
    void unpluggedDuringRunAndBack() {
        if (!transports().contains("pty")) QSKIP("serial not in this run");
        QVERIFY(start("pty", {"--fault-command", "8", "--fault-from", "4", "--fault-count", "1", "--disconnect-after", "1"}));
        perform(kOpRun, kHangGuardMs);
        QVERIFY(!m_guardFired);
        QCOMPARE(status(), QString("Timeout RS232 Line!"));
        QTRY_VERIFY(!linkUp());
        // The simulator gave its name to a new pty at once; the device is gone until it comes back.
        const QString device = QFile::symLinkTarget(ptyLink());
        QVERIFY(QFile::remove(ptyLink()));
        clickOn(form::CONNECTPAGE_CBTNTryToConnect);
        QCOMPARE(status(), QString("No serial port found"));
        QVERIFY(!linkUp());
        QVERIFY(QFile::link(device, ptyLink()));
        clickOn(form::CONNECTPAGE_CBTNTryToConnect);
        QVERIFY2(linkUp(), qPrintable(status()));
        QVERIFY2(status().startsWith("DURAX-TB"), qPrintable(status()));
        performsWell(kOpRun);
    }
};

QTEST_MAIN(TstOperationFaults)
#include "tst_operation_faults.moc"
