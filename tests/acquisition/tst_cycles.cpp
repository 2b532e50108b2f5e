// RUN and VIDEO against the simulator over TCP: the loops stream, stop, fail
// on a silent sensor, serve the raised requests between turns in their order,
// never nest, and answer to their keys.
#include <QtTest>

#include <QTimer>

#include <functional>
#include <memory>

#include "measurement_frame.h"
#include "shared_data.h"
#include "acquisition_state.h"
#include "commands.h"
#include "gate.h"
#include "graph.h"
#include "link.h"
#include "measurement_display.h"
#include "model.h"
#include "panel_fixture.h"
#include "parameter_frame.h"
#include "popup.h"

using namespace panel_fixture;

namespace {

QString status() { return text(app().window.panels.main, form::MAINPANEL_TEXTstatus); }

// Runs `during` once the loop is `ms` old, from inside the loop's waits.
void after(int ms, std::function<void()> during) { QTimer::singleShot(ms, during); }

// Takes the list by value, so the caller's list stays whole; every occurrence of the request is
// dropped, which strips a loop's repeated polling.
QList<QByteArray> without(QList<QByteArray> requests, const QByteArray& request) {
    requests.removeAll(request);
    return requests;
}

}  // namespace

// Each case starts with a fresh simulator and program. A click on RUN or VIDEO blocks until that
// loop ends, so whatever has to happen during the loop is put on a timer beforehand and runs from
// inside the loop's waits.
class TstCycles : public QObject, public PanelSession {
    Q_OBJECT
    ui::testing::ScriptedPopups m_noDialogs;

    // Clicks a button that starts a loop; returns when the loop has ended.
    void runLoop(int button, int stopAfterMs) {
        // The timer has to be armed before the click, which does not return while the loop runs.
        // With 0 no STOP is scheduled and the case must end the loop in another way.
        if (stopAfterMs > 0) after(stopAfterMs, [] { clickOn(form::MAINPANEL_BTNStop); });
        clickOn(button);
        QVERIFY(!app().session.acquisition.cycleActive);
    }

private slots:
    void init() { QVERIFY(startWithSensor()); }
    // A case may have closed the window itself; then there is nothing left to shut down but the
    // simulator.
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
    }

    void runShowsTheLastFrameAfterStop() {
        // Requests sent while the program started are counted here, so that later checks see only
        // those of the loop.
        const qsizetype seen = m_sim->requests().size();
        runLoop(form::MAINPANEL_BTNRun, 400);
        QCOMPARE(status(), QString("Data-Transfer Stopped!"));
        QCOMPARE(app().session.acquisition.state, int(kAcqIdle));
        const QList<QByteArray> requests = requestsSince(*m_sim, seen);
        QVERIFY2(requests.size() > 10, "frames kept coming while RUN ran");
        // Apart from its polling request, RUN sends nothing when no button asked for it.
        QCOMPARE(without(requests, "REQ 8 0 0"), QList<QByteArray>{});

        // The frame in flight when STOP came is the one on the window.
        const MeasurementValues m = UnpackMeasurementFrame(app().session.measurement);
        QCOMPARE(intValue(app().window.panels.main, form::MAINPANEL_NUMmValue), int(m.value));
        QCOMPARE(intValue(app().window.panels.main, form::MAINPANEL_NUMeLeft), int(m.leftEdge));
        // The newest row ends the history: the measured value is third from the end, and the teach
        // value sits one place before it (see shortMeasurementAnswerLeavesFieldsZero).
        QCOMPARE(app().acquisition.display.rollHistory[kRollHistorySize - 3], double(m.value));
        double trace[200];
        int count = 0;
        // The trace must come back with kRollSamples points, the newest one last, so trace[count -
        // 1] is compared with the last frame's value.
        ui::GetStripChartData(app().window.panels.main, form::MAINPANEL_GRAPHRaw, 4, trace, 200, &count);
        QCOMPARE(count, kRollSamples);
        QCOMPARE(trace[count - 1], double(m.value));

        // The buttons that start a loop or read from the sensor must be usable again once it has
        // ended.
        for (int c : {form::MAINPANEL_BTNRun, form::MAINPANEL_BTNVideo, form::MAINPANEL_BTNGet})
            QCOMPARE(attribute(app().window.panels.main, c, ui::kAttrDimmed), 0);
        // RUN shows the raw graph and hides the video graph; VIDEO does the reverse.
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_GRAPHRaw, ui::kAttrVisible), 1);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_GRAPHVideo, ui::kAttrVisible), 0);
    }

    // Both loops have to serve the raised requests in the same order, so one expected list covers
    // both rows.
    void requestsAreServedBetweenTurnsInOrder_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("RUN") << int(form::MAINPANEL_BTNRun);
        QTest::newRow("VIDEO") << int(form::MAINPANEL_BTNVideo);
    }
    void requestsAreServedBetweenTurnsInOrder() {
        QFETCH(int, button);
        const qsizetype seen = m_sim->requests().size();
        // Asked together in one turn through their buttons, listed against
        // their order (the ones a loop dims are made pressable); the
        // calibration stop ends the loop by itself.
        after(200, [] {
            clickOn(form::CALIBSTEPSPAGE_CBTNDiscardCalib);
            clickOn(form::MAINPANEL_ButtonReset);
            ui::SetCtrlVal(app().window.panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope, 1.0);
            ui::SetCtrlAttribute(app().window.panels.calibSteps, form::CALIBSTEPSPAGE_ButtonSaveCalValues, ui::kAttrDimmed, 0);
            clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
            ui::SetCtrlAttribute(app().window.panels.main, form::MAINPANEL_BTNGet, ui::kAttrDimmed, 0);
            clickOn(form::MAINPANEL_BTNGet);
            clickOn(form::EVALPAGE_ButtonTeach);
            clickOn(form::MAINPANEL_BTNSend);
        });
        // No STOP is scheduled: if the calibration stop were not served, this call would not
        // return.
        runLoop(button, 0);
        // REQ 8 and REQ 9 are taken out as the loops' own repeated requests; what remains is what
        // the buttons raised.
        QList<QByteArray> requests = without(requestsSince(*m_sim, seen), "REQ 8 0 0");
        requests.removeAll("REQ 9 0 0");
        // The order is that of the TurnRequest list below: Send, Get, Teach, Reset,
        // CalibrationSave, CalibrationStop. Discard was clicked first yet goes out last, as REQ 12
        // 0 0, and Send was clicked last yet goes out first, as REQ 1 0 54.
        QCOMPARE(requests, (QList<QByteArray>{"REQ 1 0 54", "REQ 2 0 0", "REQ 6 0 0", "REQ 11 0 0", "REQ 12 2 8",
                                              "REQ 12 0 0"}));
        QCOMPARE(app().session.acquisition.state, int(kAcqIdle));
        // A request that stayed raised would still be waiting when the next loop starts.
        for (TurnRequest r : {TurnRequest::Send, TurnRequest::Get, TurnRequest::Teach, TurnRequest::Reset,
                              TurnRequest::CalibrationSave, TurnRequest::CalibrationStop})
            QVERIFY(!TurnRequestWaiting(app().session.link, r));
    }

    // With no loop running there are no turns to wait for, so the click itself sends the request
    // and leaves nothing raised. After a failed link the same click only raises it, as
    // lostSensorEndsRunInRed checks.
    void resetWhileIdleGoesOutAtOnce() {
        const qsizetype seen = m_sim->requests().size();
        clickOn(form::MAINPANEL_ButtonReset);
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{"REQ 11 0 0"});
        QVERIFY(!TurnRequestWaiting(app().session.link, TurnRequest::Reset));
    }

    // The timer's clicks run inside the first loop's wait, with that loop still on the call stack.
    // Both start buttons must then return without starting anything.
    void aSecondLoopNeverStartsWhileOneRuns() {
        bool nestedReturned = false;
        bool ownerStillOnStack = false;
        after(200, [&] {
            // STOP enables RUN and VIDEO again while the loop finishes its turn.
            clickOn(form::MAINPANEL_BTNStop);
            clickOn(form::MAINPANEL_BTNRun);
            clickOn(form::MAINPANEL_BTNVideo);
            // Reached only when both clicks have returned; a loop nested here would have no
            // further STOP to end it.
            nestedReturned = true;
            // STOP alone does not clear cycleActive. It stays true until the first loop has
            // finished its turn, which is what keeps a second one out.
            ownerStillOnStack = app().session.acquisition.cycleActive;
        });
        // Passes 0 because the timer above presses STOP itself.
        runLoop(form::MAINPANEL_BTNRun, 0);
        QVERIFY(nestedReturned);
        QVERIFY(ownerStillOnStack);
        QCOMPARE(status(), QString("Data-Transfer Stopped!"));
        QCOMPARE(app().session.acquisition.state, int(kAcqIdle));
    }

    void keysStartAndStop() {
        // The keys work in the active window, wherever the focus is.
        mainWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainWindow()));
        const qsizetype seen = m_sim->requests().size();
        // The stop key is scheduled first, since the F5 click returns only after RUN has ended.
        after(300, [] { QTest::keyClick(mainWindow(), Qt::Key_Escape); });
        QTest::keyClick(mainWindow(), Qt::Key_F5);
        QCOMPARE(status(), QString("Data-Transfer Stopped!"));
        // The status text alone would not prove that F5 started RUN; the polling request does.
        QVERIFY(requestsSince(*m_sim, seen).contains("REQ 8 0 0"));

        // The second half uses the other pair of keys: F6 starts VIDEO and F8 stops it.
        after(300, [] { QTest::keyClick(mainWindow(), Qt::Key_F8); });
        QTest::keyClick(mainWindow(), Qt::Key_F6);
        QCOMPARE(status(), QString("Data-Transfer Stopped!"));
        // The status text is the same as after RUN, so the visible video graph is the sign that
        // VIDEO ran.
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_GRAPHVideo, ui::kAttrVisible), 1);
    }

    void videoDrawsTheProfileWithItsThreshold() {
        // Selects the fixed threshold, which the RAW part below compares against.
        ui::SetCtrlVal(app().window.panels.optics, form::OPTICSPAGE_DROPvthdmode, 0);
        runLoop(form::MAINPANEL_BTNVideo, 400);
        QCOMPARE(status(), QString("Data-Transfer Stopped!"));
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_GRAPHVideo, ui::kAttrVisible), 1);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_TOGGButtonRaw, ui::kAttrVisible), 1);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_GRAPHRaw, ui::kAttrVisible), 0);
        int plots = 0;
        ui::GetNumGraphPlots(app().window.panels.main, form::MAINPANEL_GRAPHVideo, &plots);
        // One plot is the profile, the other its threshold.
        QCOMPARE(plots, 2);

        // RAW binarises the profile against the fixed threshold.
        ui::SetCtrlVal(app().window.panels.main, form::MAINPANEL_TOGGButtonRaw, 1);
        runLoop(form::MAINPANEL_BTNVideo, 400);
        // A binarised pixel is either 0 or full scale minus 1; a full scale of 1024 gives 1023.
        const int top = app().session.profile.videoFullScale - 1;
        // onlyTwo fails on any level in between. both needs at least one pixel at the top level,
        // so a profile that is all 0 does not pass.
        bool both = false, onlyTwo = true;
        for (std::uint16_t v : app().session.video) onlyTwo = onlyTwo && (v == 0 || v == top);
        for (std::uint16_t v : app().session.video) both = both || v == top;
        QVERIFY(onlyTwo);
        QVERIFY(both);
    }

    void closingTheWindowEndsTheLoop() {
        // Closing the window is the only thing that ends this loop; the RUN click below must
        // return without STOP.
        after(200, [] { mainWindow()->close(); });
        clickOn(form::MAINPANEL_BTNRun);
        QVERIFY(!app().session.acquisition.cycleActive);
        QCOMPARE(RunApplication(), 0);  // the close asked to quit already
        // With the window gone, cleanup() skips closeAndShutDown().
        QVERIFY(!mainWindow());
    }

    void videoInAutoTrackDrawsTheCurveReadAtStart() {
        // init() has already started a sensor with default arguments; this case needs one started
        // with its own parameter, so the first session is ended here.
        closeAndShutDown();
        QVERIFY(startWithSensor({"--param", "14=1"}));
        runLoop(form::MAINPANEL_BTNVideo, 300);
        const std::vector<int> plots = ui::testing::GraphPlotHandles(app().window.panels.main, form::MAINPANEL_GRAPHVideo);
        QCOMPARE(plots.size(), std::size_t(2));
        double y[256];
        int n = 0;
        ui::GetPlotData(app().window.panels.main, form::MAINPANEL_GRAPHVideo, plots[1], nullptr, y, 256, &n);
        QCOMPARE(n, 256);
        // Two curves of zeros would also match, so the middle point must be above 0 before the
        // comparison means anything.
        QVERIFY(y[128] > 0);
        // Plot 1 is the threshold; it must show the received curve point by point, without
        // scaling.
        for (int i = 0; i < 256; ++i) QCOMPARE(y[i], double(app().session.receivedThreshold[i]));
    }

    void videoInCorrectionModeDrawsTheSensorsThreshold() {
        // The mode is set both in the session's parameters and in the drop-down, so that the two
        // agree when VIDEO starts.
        app().session.parameters.VideoThdMode = kThdTcLeft;
        ui::SetCtrlVal(app().window.panels.optics, form::OPTICSPAGE_DROPvthdmode, int(kThdTcLeft));
        runLoop(form::MAINPANEL_BTNVideo, 300);
        const std::uint16_t level = UnpackMeasurementFrame(app().session.measurement).threshold;
        QVERIFY(level > 0);
        // In this mode the threshold is a flat line: every pixel takes the single level reported
        // in the measurement frame.
        for (std::uint16_t v : app().session.threshold) QCOMPARE(v, level);
    }
};

// Cases that need a sensor that misbehaves from the start.
class TstCycleFailures : public QObject {
    Q_OBJECT
    ui::testing::ScriptedPopups m_noDialogs;

private slots:
    // The logged line names the transport, while the StatusLine shows the same text for all four
    // rows.
    void lostSensorEndsRunInRed_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("logged");
        const QStringList silent{"--silent", "--fault-command", "8", "--fault-from", "20"};
        const QStringList pulled{"--fault-command", "8", "--disconnect-after", "40"};
        QTest::newRow("TCP, sensor falls silent") << "tcp" << silent << "Timeout TCP-Server!\n";
        QTest::newRow("TCP, connection pulled") << "tcp" << pulled << "Timeout TCP-Server!\n";
        QTest::newRow("RS-232, sensor falls silent") << "pty" << silent << "Timeout RS232-Line!\n";
        QTest::newRow("RS-232, line hung up") << "pty" << pulled << "Timeout RS232-Line!\n";
    }
    void lostSensorEndsRunInRed() {
        QFETCH(QString, transport);
        QFETCH(QStringList, simArgs);
        QFETCH(QString, logged);
        SimProcess sim;
        QVERIFY(sim.start(simArgs));
        // The settings are built from the running simulator, so it has to be started before the
        // program's directory is made.
        ProgramDir dir(settingsFor(transport, sim));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(activePage(), 0);
        // Emptied so that the log can be compared with the failure line alone, without what
        // connecting wrote.
        ui::ResetTextBox(app().window.panels.connect, form::CONNECTPAGE_TEXTconnectionLog);
        // No STOP is scheduled; the click returns because the lost sensor ends the loop.
        clickOn(form::MAINPANEL_BTNRun);
        // The failure brings page 4 to the front; page 0 was active before.
        QCOMPARE(activePage(), 4);
        QCOMPARE(app().session.acquisition.state, int(kAcqLinkFailed));
        QCOMPARE(status(), QString("Timeout RS232 Line!"));
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor), 0xFF0000);
        QCOMPARE(attribute(app().window.panels.connect, form::CONNECTPAGE_TEXTconnectionLog, ui::kAttrTextColor), 0xFF0000);
        QCOMPARE(text(app().window.panels.connect, form::CONNECTPAGE_TEXTconnectionLog), logged);
        // RUN is offered again, so the user can retry after the failure.
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_BTNRun, ui::kAttrDimmed), 0);

        // A press on RESET now waits for the next loop.
        clickOn(form::MAINPANEL_ButtonReset);
        QVERIFY(TurnRequestWaiting(app().session.link, TurnRequest::Reset));
        closeAndShutDown();
    }

    // The shortened answer still carries the value but not the later fields, which must read as 0
    // and not as something left over.
    void shortMeasurementAnswerLeavesFieldsZero() {
        SimProcess sim;
        QVERIFY(sim.start({"--short-measurement", "8"}));
        ProgramDir dir(tcpSettings(sim.tcpPort()));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QTimer::singleShot(300, [] { clickOn(form::MAINPANEL_BTNStop); });
        clickOn(form::MAINPANEL_BTNRun);
        QCOMPARE(text(app().window.panels.main, form::MAINPANEL_TEXTstatus), QString("Data-Transfer Stopped!"));
        const MeasurementValues m = UnpackMeasurementFrame(app().session.measurement);
        QVERIFY(m.value > 0);
        QCOMPARE(m.valueUm, 0u);
        QCOMPARE(m.teach, 0);
        QCOMPARE(m.cycleTime, 0u);
        QCOMPARE(m.threshold, 0);
        // The cycle time is 0 here, and the rate is then shown as 0 instead of being divided out.
        QCOMPARE(realValue(app().window.panels.main, form::MAINPANEL_NUMrate), 0.0);
        QCOMPARE(realValue(app().window.panels.main, form::MAINPANEL_NUMmmValue), 0.0);
        // A teach value of 0 is shown at pixel 1 in the roll graph.
        QCOMPARE(app().acquisition.display.rollHistory[kRollHistorySize - 4], 1.0);
        closeAndShutDown();
    }
};

// Runs both classes under one QApplication. The single | evaluates both sides, so the second class
// runs even if the first fails, and the result is nonzero when either one is.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TstCycles cycles;
    TstCycleFailures failures;
    return QTest::qExec(&cycles, argc, argv) | QTest::qExec(&failures, argc, argv);
}

#include "tst_cycles.moc"
