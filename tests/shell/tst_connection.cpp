// Connecting to the simulator: identification, the ConnectPage buttons, the
// IP address list and the baud-rate change, over TCP and over a pty.
#include <QtTest>

#include <sys/stat.h>
#include <termios.h>

#include "shared_data.h"
#include "acquisition_state.h"
#include "combo.h"
#include "connection.h"
#include "firmware_text.h"
#include "link.h"
#include "model.h"
#include "panel_fixture.h"
#include "popup.h"
#include "serial.h"
#include "simprocess.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
// Gives a reference into the running program, looked up again at each call, so a test that starts
// the program twice reads the current handles. Use the handles only after StartApplication has
// loaded the window.
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
// The reference is writable: buttons() overwrites settingsFilePath through it to steer where the
// next save goes.
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace

namespace {

// Reads the attribute as a number, 1 for dimmed and 0 for usable, so that states can be compared
// directly or gathered into a list.
int dimmed(int panel, int control) { return attribute(panel, control, ui::kAttrDimmed); }

// A control id that matches no widget fails the test here, but QVERIFY returns only from this
// helper, so the lines after the call still run.
void click(int panel, int control) {
    // The button as the user presses it: mouse-down, then commit.
    QWidget* w = nullptr;
    // Control ids are not widget properties. The form table maps the id to an object name, and the
    // widget under the main window with that name is the one to press.
    for (QWidget* c : mainWindow()->findChildren<QWidget*>())
        for (const form::ControlEntry& e : form::kControls)
            if (e.id == control && c->objectName() == e.objectName) w = c;
    QVERIFY(w);
    // The id alone finds the widget. The panel is taken so that calls read like the other panel
    // and control calls.
    Q_UNUSED(panel);
    QTest::mouseClick(w, Qt::LeftButton);
}

// Splits at each newline, so a log that ends in one gives an empty last entry, and an empty log
// gives one empty entry. Callers therefore look for a line or compare the first few, not the whole
// list.
QList<QByteArray> logLines() {
    return text(pages().connect, form::CONNECTPAGE_TEXTconnectionLog).toLatin1().split('\n');
}

}  // namespace

// Cases that need a sensor keep one order: start the simulator, write settings that name its port
// or pty, start the application, and end with closeAndShutDown. The settings come second because
// they need the address of a simulator that already runs. The two firmware text cases call the
// text functions directly and start nothing.
class TstConnection : public QObject {
    Q_OBJECT
    // No pop-up ever blocks a test; cases that look at them script their own.
    ui::testing::ScriptedPopups m_noDialogs;
private slots:
    void firmwareText_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("formatted");
        // The text splits into P up to the first dot, Q up to the next dot, R up to a space and S
        // up to the next space. The result is P, a dot, Q, three spaces and S. Here P is
        // DURAX-TB-50, Q is V4, R is 03 and S is FW-V4.03; R and the trailing 2016 are dropped.
        QTest::newRow("P.Q.R S T") << QByteArray("DURAX-TB-50.V4.03 FW-V4.03 2016") << QByteArray("DURAX-TB-50.V4   FW-V4.03");
        QTest::newRow("no dot") << QByteArray("CHROMAX") << QByteArray("CHROMAX.   ");
        // Repeated delimiters count as one, and leading ones are skipped: P is A, Q is B, R is C
        // and S is D.
        QTest::newRow("runs of delimiters") << QByteArray("..A..B.C  D  E") << QByteArray("A.B   D");
        // Missing parts become empty but the fixed dot and three spaces stay, so empty input still
        // gives four characters.
        QTest::newRow("empty") << QByteArray() << QByteArray(".   ");
        // The raw step keeps 72 of the 100 characters. Formatting then stops at 71, before the dot
        // that would follow P.
        QTest::newRow("cut to 71") << QByteArray(100, 'x') << QByteArray(71, 'x');
    }
    void firmwareText() {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, formatted);
        // One byte more than the raw size, because the terminator comes after a completely filled
        // text.
        char rawText[kRawFirmwareTextSize + 1];
        TakeRawFirmwareText(reinterpret_cast<const std::uint8_t*>(raw.constData()), std::size_t(raw.size()), rawText);
        char out[kFormattedFirmwareTextSize];
        FormatFirmwareText(rawText, out);
        QCOMPARE(QByteArray(out), formatted.left(71));
    }
    void rawTextIsBounded() {
        // A sensor that fills all 72 bytes without a terminator still gives a terminated text.
        const QByteArray full(200, 'D');
        char raw[kRawFirmwareTextSize + 1];
        // With no zero byte in the buffer beforehand, a terminator found at 72 can only have been
        // written by the call.
        std::memset(raw, 'Z', sizeof raw);
        TakeRawFirmwareText(reinterpret_cast<const std::uint8_t*>(full.constData()), 200, raw);
        QCOMPARE(std::strlen(raw), std::size_t(72));
    }

    void startupIdentifiesInRequestOrder_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QList<QByteArray>>("requests");
        // The order matters as much as the content. Request 5 is the echo and 10 the hardware
        // information, the same numbers that refusals_data() gives to --fault-command.
        const QList<QByteArray> base{"REQ 5 0 0", "REQ 7 0 0", "REQ 10 0 0", "REQ 24 4352 0", "REQ 2 0 0", "REQ 9 1 0"};
        QTest::newRow("fixed threshold") << QStringList() << base;
        // Setting parameter 14 to 1 makes the program send REQ 9 1 0 twice, so seven requests are
        // expected instead of six.
        QTest::newRow("threshold mode 1 asks once more") << QStringList{"--param", "14=1"}
                                                         << (base + QList<QByteArray>{"REQ 9 1 0"});
    }
    void startupIdentifiesInRequestOrder() {
        QFETCH(QStringList, simArgs);
        QFETCH(QList<QByteArray>, requests);
        SimProcess sim;
        QVERIFY(sim.start(simArgs));
        ProgramDir dir(tcpSettings(sim.tcpPort()));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(activePage(), 0);
        // Compares again while events are processed, until the lists match or time runs out, so a
        // request reported a little late still counts. The whole list is compared, so an extra,
        // missing or swapped request fails.
        QTRY_COMPARE(sim.requests(), requests);
        QVERIFY(text(pages().connect, form::CONNECTPAGE_TEXTconnectionLog).contains("Serial-No:1234"));
        QCOMPARE(dimmed(pages().main, form::MAINPANEL_BTNRun), 0);
        QCOMPARE(dimmed(pages().main, form::MAINPANEL_BTNSend), 0);
        closeAndShutDown();
    }

    // An empty box means that no message box may appear. An empty status is left unchecked when
    // the sensor is identified. The identified column decides the expected page and which of the
    // later checks apply.
    void refusals_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("box");      // empty: no message box
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("identified");
        QTest::newRow("DURAX-LT") << QStringList{"--firmware-text", "DURAX-LT-10.V4.01 FW-V4.01 X"}
                                  << "Incompatible hardware detected!\nPlease use DURAX-LT-Ridad software version!"
                                  << "Please use DURAX-LT-Ridad software version!" << 0;
        QTest::newRow("CHROMAX") << QStringList{"--firmware-text", "CHROMAX-1.V4.01 FW-V4.01 X"}
                                 << "Incompatible hardware detected!\nPlease use CHROMAX-Ridad software version!"
                                 << "Please use CHROMAX-Ridad software version!" << 0;
        QTest::newRow("unknown family") << QStringList{"--firmware-text", "OTHER.V1.00 X Y"} << ""
                                        << "OTHER.V1   X" << 0;
        // A box does not imply refusal: this sensor brings up a message and is still identified,
        // so page 0 is shown.
        QTest::newRow("VRN12 is served") << QStringList{"--firmware-text", "VRN12-50.V4.03 FW-V4.03 X"}
                                         << "VESSARA VRN-TOOL firmware-version detected!\nPlease use VRN-TOOL-V4.x software!"
                                         << "VRN12-50.V4   FW-V4.03" << 1;
        // With the next three rows this pins both ends of the accepted range: 4.00 and 4.09 pass,
        // 3.99 and 4.10 do not, and each side has its own message.
        QTest::newRow("version 3.99") << QStringList{"--firmware-version", "3.99"}
                                      << "Incompatible hardware detected!\nPlease use DURAX-TB-Ridad software version 3.x !"
                                      << "Please use DURAX-TB-Ridad Version 3.x !" << 0;
        QTest::newRow("version 4.10") << QStringList{"--firmware-version", "4.10"}
                                      << "Incompatible or newer firmware detected!\nPlease use DURAX-TB-Ridad software version newer than V4.0 !"
                                      << "Please use DURAX-TB-Ridad Version newer than V4.0 !" << 0;
        QTest::newRow("version 4.00") << QStringList{"--firmware-version", "4.00"} << "" << "" << 1;
        QTest::newRow("version 4.09") << QStringList{"--firmware-version", "4.09"} << "" << "" << 1;
        // One byte short of the 72-byte firmware text, which is reported as a read failure and not
        // as an unknown family.
        QTest::newRow("71-byte firmware answer") << QStringList{"--firmware-length", "71"} << ""
                                                 << "Timeout/Error reading firmware-info!" << 0;
        QTest::newRow("echo fails") << QStringList{"--error-answer", "9", "--fault-command", "5"} << ""
                                    << "read error - not sync byte 0x55!" << 0;
        // A hardware information answer cut short is refused, not read with zeros.
        QTest::newRow("hardware information of 11 bytes") << QStringList{"--short-answer", "11", "--fault-command", "10"}
                                                          << "" << "Error reading HARDWARE-info!" << 0;
        QTest::newRow("hardware information of 20 bytes") << QStringList{"--short-answer", "20", "--fault-command", "10"}
                                                          << "" << "Error reading HARDWARE-info!" << 0;
    }
    void refusals() {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, box);
        QFETCH(QString, status);
        QFETCH(int, identified);
        SimProcess sim;
        QVERIFY(sim.start(simArgs));
        ProgramDir dir(tcpSettings(sim.tcpPort()));
        // Created before the application starts, because the boxes under test appear during
        // startup.
        ui::testing::ScriptedPopups popups;
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        // Tab 0 is in front after a successful identification. Otherwise tab 4 is.
        QCOMPARE(activePage(), identified ? 0 : 4);
        if (box.isEmpty()) {
            QCOMPARE(int(popups.Shown().size()), 0);
        } else {
            QCOMPARE(int(popups.Shown().size()), 1);
            QCOMPARE(QString::fromStdString(popups.Shown()[0].title), QString("Attention !!!"));
            QCOMPARE(QString::fromStdString(popups.Shown()[0].text), box);
        }
        if (!identified) {
            QCOMPARE(text(pages().main, form::MAINPANEL_TEXTstatus), status);
        } else if (!status.isEmpty()) {
            QCOMPARE(text(pages().main, form::MAINPANEL_TEXTstatus), status);
        }
        // A sensor whose answers failed is not refused: only its reading ended.
        const bool refusedSensor = !identified && !status.startsWith("Timeout") && !status.startsWith("Error reading");
        // The comparison is case-sensitive. "Error reading HARDWARE-info!" is left out, while
        // "read error - not sync byte 0x55!" from the failed echo passes and is checked together
        // with the refused families and versions.
        if (refusedSensor) {
            QCOMPARE(dimmed(pages().main, form::MAINPANEL_BTNRun), 1);
            QCOMPARE(dimmed(pages().eval, form::EVALPAGE_ButtonTeach), 1);
            // Starts at a value other than the expected one, so an attribute that was not read
            // cannot pass.
            int colour = 0;
            ui::GetCtrlAttribute(pages().main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor, &colour);
            QCOMPARE(colour, 0xFF0000);
        }
        if (status.startsWith("read error")) QCOMPARE(dimmed(pages().connect, form::CONNECTPAGE_CBTNAcceptComSetting), 1);
        closeAndShutDown();
    }

    // The buttons that talk to the sensor, each dimmed by the page that owns it.
    void sensorButtons() {
        struct Button {
            int panel, control;
        };
        // Panel handles are known once the window is loaded.
        auto common = [] {
            return QList<Button>{{pages().main, form::MAINPANEL_BTNSend},
                                 {pages().main, form::MAINPANEL_BTNGet},
                                 {pages().main, form::MAINPANEL_BTNVideo},
                                 {pages().main, form::MAINPANEL_BTNRun},
                                 {pages().calibSteps, form::CALIBSTEPSPAGE_ButtonSaveCalValues},
                                 {pages().calibSteps, form::CALIBSTEPSPAGE_CBTNDiscardCalib},
                                 {pages().eval, form::EVALPAGE_ButtonTeach}};
        };
        // Keeps the order of the buttons, so the index in a failed comparison names the button at
        // that place in the list.
        auto states = [](const QList<Button>& buttons) {
            QList<int> out;
            for (const Button& b : buttons) out << dimmed(b.panel, b.control);
            return out;
        };

        // No sensor answers the echo: RESET too.
        {
            // The block ends the first simulator and removes its program directory before the
            // second pair is created.
            SimProcess sim;
            QVERIFY(sim.start({"--error-answer", "9", "--fault-command", "5"}));
            ProgramDir dir(tcpSettings(sim.tcpPort()));
            QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
            const QList<Button> noSensor = common() + QList<Button>{{pages().main, form::MAINPANEL_ButtonReset}};
            const QList<int> got = states(noSensor);
            // The states are read while the panel runs and compared after it is closed. A failed
            // QCOMPARE leaves the function at once, and by then the application is already shut
            // down.
            closeAndShutDown();
            // The expected list is as long as the button list and filled with ones: seven common
            // buttons and RESET give eight.
            QCOMPARE(got, QList<int>(noSensor.size(), 1));
        }
        // DISCONNECT: STOP and START RECORD too; connected again, every one is back.
        SimProcess sim;
        QVERIFY(sim.start());
        ProgramDir dir(tcpSettings(sim.tcpPort()));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(activePage(), 0);
        // RESET is not in this list. Its state is read separately, after the reconnect.
        const QList<Button> withLink = common() + QList<Button>{{pages().main, form::MAINPANEL_BTNStop},
                                                                {pages().recorder, form::RECORDERPAGE_CBTNStartRecord}};
        click(pages().connect, form::CONNECTPAGE_CBTNDisconnect);
        const QList<int> disconnected = states(withLink);
        click(pages().connect, form::CONNECTPAGE_CBTNTryToConnect);
        const QList<int> connected = states(withLink);
        const int reset = dimmed(pages().main, form::MAINPANEL_ButtonReset);
        closeAndShutDown();
        QCOMPARE(disconnected, QList<int>(withLink.size(), 1));
        QCOMPARE(connected, QList<int>(withLink.size(), 0));
        QCOMPARE(reset, 0);
    }

    void buttons_data() {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("pty") << "pty";
    }
    void buttons() {
        QFETCH(QString, transport);
        SimProcess sim;
        QVERIFY(sim.start());
        ProgramDir dir(settingsFor(transport, sim));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(activePage(), 0);

        click(pages().connect, form::CONNECTPAGE_CBTNDisconnect);
        QCOMPARE(text(pages().main, form::MAINPANEL_TEXTstatus), QString("SENSOR DISCONNECTED!"));
        // One of the two flags belongs to each transport, so the sum serves both rows: 0 means
        // neither link is open, and 1 after the reconnect means exactly one is.
        QCOMPARE(sensor().link.settings.SerialOpen + sensor().link.settings.TcpConnected, 0);
        QCOMPARE(sensor().link.abortWait, 0);
        QCOMPARE(dimmed(pages().main, form::MAINPANEL_BTNRun), 1);
        QCOMPARE(dimmed(pages().main, form::MAINPANEL_BTNStop), 1);

        click(pages().connect, form::CONNECTPAGE_CBTNTryToConnect);
        QVERIFY(logLines().contains("TRY TO CONNECT! ..."));
        QCOMPARE(sensor().link.settings.SerialOpen + sensor().link.settings.TcpConnected, 1);
        QCOMPARE(dimmed(pages().main, form::MAINPANEL_BTNRun), 0);
        QCOMPARE(dimmed(pages().connect, form::CONNECTPAGE_CBTNAcceptComSetting), 0);
        QVERIFY(text(pages().main, form::MAINPANEL_TEXTstatus).startsWith("DURAX-TB"));

        // Moves away from tab 0 first, so that finding it active afterwards shows that the accept
        // button switched the page.
        ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 4);
        click(pages().connect, form::CONNECTPAGE_CBTNAcceptComSetting);
        QCOMPARE(activePage(), 0);
        // The start of the file depends on the transport: type 1 for TCP, type 0 with a port line
        // for the pty. The expected text is converted to CRLF line ends before comparing.
        QVERIFY(readAll(dir.settings()).startsWith(crlf(transport == "tcp" ? "[CONNECTION]\nCOMM TYPE = 1\n"
                                                                           : "[CONNECTION]\nCOMM TYPE = 0\nRS232 PORT = 5\n")));

        // A settings file that cannot be written is said, with the system's
        // reason: its folder's place is taken by a file (root cannot write there either).
        const QByteArray kept = readAll(dir.settings());
        const QString blocker = dir.dir.filePath("not-a-folder");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Changes the path inside the running program, so the next save goes there while the
        // original settings file stays available for comparison.
        std::snprintf(texts().settingsFilePath, sizeof texts().settingsFilePath, "%s",
                      QFile::encodeName(blocker + "/TB-Ridad.ini").constData());
        click(pages().connect, form::CONNECTPAGE_CBTNAcceptComSetting);
        QCOMPARE(text(pages().main, form::MAINPANEL_TEXTstatus), QString("Settings not saved! (Not a directory)"));
        // The failed save must leave the earlier settings file byte for byte as it was.
        QCOMPARE(readAll(dir.settings()), kept);
        // A FIFO in the file's place is not replaced (as root a rename would).
        const QByteArray fifo = QFile::encodeName(dir.dir.filePath("fifo.ini"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        std::snprintf(texts().settingsFilePath, sizeof texts().settingsFilePath, "%s", fifo.constData());
        click(pages().connect, form::CONNECTPAGE_CBTNAcceptComSetting);
        QCOMPARE(text(pages().main, form::MAINPANEL_TEXTstatus), QString("Settings not saved! (not a regular file)"));
        struct stat st{};
        // lstat looks at the path itself without opening it. Opening a FIFO for reading could
        // block until a writer appears.
        QVERIFY(::lstat(fifo.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        closeAndShutDown();
    }

    void recentAddresses() {
        ProgramDir dir;
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        // Sets the field and then calls its commit callback directly, which stands for a user
        // typing an address and confirming it.
        auto enter = [](const char* address) {
            ui::SetCtrlVal(pages().connect, form::CONNECTPAGE_STRINGipAddress, address);
            CC_STRINGipAddress(pages().connect, form::CONNECTPAGE_STRINGipAddress, ui::kEventCommit, &panel_fixture::app(), 0, 0);
        };
        // Reads the list from index 0, the newest entry, to the end.
        auto list = [] {
            QStringList out;
            int n = 0;
            ui::Combo_GetComboAttribute(pages().connect, form::CONNECTPAGE_STRINGipAddress, ui::kComboItemCount, &n);
            for (int i = 0; i < n; ++i) {
                char buf[300] = "";
                ui::Combo_GetValueFromIndex(pages().connect, form::CONNECTPAGE_STRINGipAddress, i, buf, sizeof buf);
                out << buf;
            }
            return out;
        };
        for (int i = 1; i <= 11; ++i) enter(qPrintable(QString("10.0.0.%1").arg(i)));
        QStringList expected;
        for (int i = 11; i >= 2; --i) expected << QString("10.0.0.%1").arg(i);
        QCOMPARE(list(), expected);
        QCOMPARE(QByteArray(sensor().link.settings.IpAddress), QByteArray("10.0.0.11"));
        // An address already in the list moves to the front and is not added twice. The order
        // becomes 5, 11, 10, 9, 8, 7, 6, 4, 3, 2, still ten entries.
        enter("10.0.0.5");
        expected.removeAll("10.0.0.5");
        expected.prepend("10.0.0.5");
        QCOMPARE(list(), expected);
        QCOMPARE(dimmed(pages().connect, form::CONNECTPAGE_CBTNAcceptComSetting), 1);
        closeAndShutDown();
    }

    void baudChangeOverPty() {
        SimProcess sim;
        QVERIFY(sim.start());
        ProgramDir dir(ptySettings(sim.ptyPath(), 4));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        // Clears the startup messages, so the first four log lines checked below belong to the
        // baud-rate change alone.
        ui::ResetTextBox(pages().connect, form::CONNECTPAGE_TEXTconnectionLog);
        ui::SetCtrlVal(pages().connect, form::CONNECTPAGE_DROPBaudRate, 0);
        click(pages().connect, form::CONNECTPAGE_CBTNChangeBaudRate);
        QCOMPARE(sensor().link.settings.SerialOpen, 1);
        termios tio{};
        QCOMPARE(tcgetattr(SerialFd(sensor().link), &tio), 0);
        // Index 0 of the drop-down is 9600 baud. The speed is read from the open descriptor, so
        // this checks the line itself and not just the stored setting.
        QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
        QCOMPARE(logLines().mid(0, 4), (QList<QByteArray>{"Try to change baudrate...", "Baudrate-change OK!",
                                                          "RS232 open-com-port: successful!",
                                                          "RS232 open-com-port: successful!"}));
        // Startup has already sent its own requests, so only the presence of request 190 is
        // checked.
        QVERIFY(sim.requests().contains("REQ 190 0 0"));
        // The sensor answers at its new rate on the same line.
        QCOMPARE(EchoCheck(sensor()), 1);
        closeAndShutDown();
    }

    void baudChangeWithoutSensor() {
        SimProcess sim;
        // The simulator stays silent for request 190 only, so startup succeeds and just the
        // baud-rate change times out.
        QVERIFY(sim.start({"--silent", "--fault-command", "190"}));
        ProgramDir dir(ptySettings(sim.ptyPath(), 4));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        // Differs from the index 4 in the settings, so a rate that was wrongly switched would show
        // in the check below.
        ui::SetCtrlVal(pages().connect, form::CONNECTPAGE_DROPBaudRate, 1);
        click(pages().connect, form::CONNECTPAGE_CBTNChangeBaudRate);
        QCOMPARE(text(pages().main, form::MAINPANEL_TEXTstatus), QString("Timeout: changing RS-232-baudrate..."));
        termios tio{};
        QCOMPARE(tcgetattr(SerialFd(sensor().link), &tio), 0);
        // After the timeout the port is still open at the rate it started with.
        QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
        closeAndShutDown();
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstConnection)
#include "tst_connection.moc"
