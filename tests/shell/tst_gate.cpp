// One way to the sensor: callbacks that would talk to it, or open a pop-up,
// while an exchange waits for its answer run once the link is free, between
// a loop's turns or after it, never inside the wait.
#include <QtTest>

#include <QTimer>

#include <functional>
#include <memory>

#include "acquisition_state.h"
#include "frame.h"
#include "link.h"
#include "panel_fixture.h"
#include "popup.h"
#include "shared_data.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace
using ui::testing::PopupShown;
using ui::testing::ScriptedPopups;

namespace {

QString status() { return text(pages().main, form::MAINPANEL_TEXTstatus); }
QString connectionLog() { return text(pages().connect, form::CONNECTPAGE_TEXTconnectionLog); }

void after(int ms, std::function<void()> during) { QTimer::singleShot(ms, during); }

// A press now and the release `ms` later, as a hand does.
void pressAndRelease(int control, int ms) {
    QWidget* w = widgetOf(control);
    QVERIFY(w);
    QTest::mousePress(w, Qt::LeftButton);
    after(ms, [w] { QTest::mouseRelease(w, Qt::LeftButton); });
}

QList<QByteArray> without(QList<QByteArray> requests, const QByteArray& request) {
    requests.removeAll(request);
    return requests;
}

// What the program was doing when a pop-up showed.
struct SeenAtPopup {
    bool exchangeWaiting = true;
    int state = -99;
};

}  // namespace

class TstGate : public QObject, public panel_fixture::PanelSession {
    Q_OBJECT

    bool startOverPty(const QStringList& simArgs) {
        m_sim = std::make_unique<SimProcess>();
        if (!m_sim->start(simArgs)) return false;
        m_dir = std::make_unique<ProgramDir>(ptySettings(m_sim->ptyPath()));
        return StartApplication(qPrintable(m_dir->dir.path())) == 0 && sensor().link.settings.SerialOpen == 1 &&
               activePage() == 0;
    }

private slots:
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
        m_dir.reset();
    }

    // TRY TO CONNECT pressed and released while a VIDEO turn waits on a slow
    // line: the loop ends, then the connect runs on a free link.
    void tryToConnectDuringAVideoTurn() {
        ScriptedPopups noDialogs;
        QVERIFY(startWithSensor({"--pace", "9600"}));
        ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 4);
        ui::ResetTextBox(pages().connect, form::CONNECTPAGE_TEXTconnectionLog, "");
        after(300, [] { pressAndRelease(form::CONNECTPAGE_CBTNTryToConnect, 150); });
        clickOn(form::MAINPANEL_BTNVideo);
        QVERIFY(!sensor().acquisition.cycleActive);
        const QString log = connectionLog();
        QVERIFY2(!log.contains("read error"), qPrintable(log));
        QVERIFY2(log.contains("TRY TO CONNECT! ...\nTCP-server-connect successful!\nEcho Check - Line Ok!\n"),
                 qPrintable(log));
        QCOMPARE(sensor().link.settings.TcpConnected, 1);
        QCOMPARE(sensor().acquisition.state, int(kAcqIdle));
        QCOMPARE(attribute(pages().main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor), 0x000000);
        QCOMPARE(attribute(pages().connect, form::CONNECTPAGE_CBTNAcceptComSetting, ui::kAttrDimmed), 0);
        QCOMPARE(attribute(pages().main, form::MAINPANEL_BTNRun, ui::kAttrDimmed), 0);
    }

    // CHANGE BAUDRATE the same way: command 190 goes out after the loop.
    void changeBaudrateDuringAVideoTurn() {
        ScriptedPopups noDialogs;
        QVERIFY(startOverPty({"--pace", "9600"}));
        ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 4);
        ui::SetCtrlVal(pages().connect, form::CONNECTPAGE_DROPBaudRate, 3);
        ui::ResetTextBox(pages().connect, form::CONNECTPAGE_TEXTconnectionLog, "");
        const qsizetype seen = m_sim->requests().size();
        after(300, [] { pressAndRelease(form::CONNECTPAGE_CBTNChangeBaudRate, 150); });
        clickOn(form::MAINPANEL_BTNVideo);
        const QString log = connectionLog();
        QVERIFY2(log.startsWith("Try to change baudrate...\nBaudrate-change OK!\n"), qPrintable(log));
        QVERIFY(!log.contains("Timeout"));
        QVERIFY(m_sim->requests().mid(seen).contains("REQ 190 3 0"));
        QCOMPARE(sensor().link.settings.SerialOpen, 1);
        QCOMPARE(int(sensor().link.settings.BaudIndex), 3);
    }

    // The store-threshold confirmation asked for while a GET waits for a slow
    // answer opens after the GET, and the GET ends as it would have.
    void storeThresholdDuringAWaitingGet() {
        ScriptedPopups popups;
        SeenAtPopup seenAt;
        popups.OnShow([&](const PopupShown&) {
            seenAt.exchangeWaiting = ExchangeInProgress(sensor().link);
            seenAt.state = sensor().acquisition.state;
        });
        popups.AnswerYes();
        // AUTO_TRACK, so the store button is enabled; the EEPROM read answers late.
        QVERIFY(startWithSensor({"--param", "14=1", "--delay", "800", "--fault-command", "4"}));
        clickOn(form::MAINPANEL_RBTEeprom);
        ui::SetCtrlVal(pages().optics, form::OPTICSPAGE_BINSWTarget, 1);  // store to RAM
        const qsizetype seen = m_sim->requests().size();
        after(200, [] { clickOn(form::OPTICSPAGE_CBTNSaveThreshold); });
        clickOn(form::MAINPANEL_BTNGet);
        QCOMPARE(popups.Shown().size(), std::size_t(1));
        QVERIFY(!seenAt.exchangeWaiting);
        QCOMPARE(status(), QString("SAVE video-threshold to RAM ... -> Ok!"));
        const QByteArray stored = QByteArray::number(sensor().parameters.VideoThdAuto);
        QCOMPARE(requestsSince(*m_sim, seen),
                 (QList<QByteArray>{"REQ 4 0 0", "REQ 9 1 0", "REQ 13 " + stored + " 0", "REQ 9 1 0"}));
    }

    // SEND to a file during RUN: the file dialog opens between two turns, and
    // RUN goes on after it.
    void sendToFileDuringRun() {
        ScriptedPopups popups;
        SeenAtPopup seenAt;
        popups.OnShow([&](const PopupShown&) {
            seenAt.exchangeWaiting = ExchangeInProgress(sensor().link);
            seenAt.state = sensor().acquisition.state;
        });
        QVERIFY(startWithSensor());
        const QString file = m_dir->path("during-run.ini");
        popups.AnswerFile(file.toStdString());
        qsizetype framesAfterDialog = 0;
        after(200, [] {
            clickOn(form::MAINPANEL_RBTFile);
            clickOn(form::MAINPANEL_BTNSend);
        });
        after(300, [&] { framesAfterDialog = m_sim->requests().size(); });
        after(700, [] { clickOn(form::MAINPANEL_BTNStop); });
        clickOn(form::MAINPANEL_BTNRun);
        QCOMPARE(popups.Shown().size(), std::size_t(1));
        QVERIFY(!seenAt.exchangeWaiting);
        QCOMPARE(seenAt.state, int(kAcqRunning));
        QVERIFY(readAll(file).startsWith("[PARAMETER]"));
        QVERIFY2(m_sim->requests().size() > framesAfterDialog + 5, "RUN went on after the dialog");
        QCOMPARE(sensor().acquisition.state, int(kAcqIdle));
        QCOMPARE(status(), QString("Data-Transfer Stopped!"));
    }

    // STOP, then GET, both within RUN's last turn: the GET runs once the loop
    // has returned, with the threshold curve read as from an idle window.
    void getAfterStopInTheLastTurn() {
        ScriptedPopups noDialogs;
        QVERIFY(startWithSensor());
        const qsizetype seen = m_sim->requests().size();
        after(200, [] {
            clickOn(form::MAINPANEL_BTNStop);
            clickOn(form::MAINPANEL_BTNGet);
        });
        clickOn(form::MAINPANEL_BTNRun);
        QCOMPARE(status(), QString("Transmission successful  - Line Ok!"));
        QCOMPARE(attribute(pages().main, form::MAINPANEL_GRAPHVideo, ui::kAttrVisible), 1);
        QCOMPARE(without(requestsSince(*m_sim, seen), "REQ 8 0 0"), (QList<QByteArray>{"REQ 2 0 0", "REQ 9 1 0"}));
    }
};

QTEST_MAIN(TstGate)
#include "tst_gate.moc"
