// Start-up, settings file and shutdown of the real panel, headless.
#include <QtTest>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "shared_data.h"
#include "acquisition_state.h"
#include "app.h"
#include "combo.h"
#include "form.h"
#include "commands.h"
#include "frame.h"
#include "panel_fixture.h"
#include "simprocess.h"
#include "ui.h"

using namespace panel_fixture;

class TstStartup : public QObject {
    Q_OBJECT
private slots:
    void startsWithoutSettingsFile() {
        ProgramDir dir;
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QVERIFY(mainWindow()->isVisible());
        QCOMPARE(mainWindow()->windowTitle(), QString("DURAX-TB-Series CONTROL-PANEL"));
        QCOMPARE(LinkSettings.CommType, std::uint16_t(kCommRs232));
        QCOMPARE(LinkSettings.ComPort, std::uint16_t(1));
        QCOMPARE(LinkSettings.BaudIndex, std::uint16_t(4));
        QCOMPARE(QByteArray(LinkSettings.TcpPortText), QByteArray("5000"));
        QCOMPARE(text(Panels.connect, form::CONNECTPAGE_TEXTcomDevice), QString("/dev/ttyS0"));
        QCOMPARE(activePage(), 4);
        // Whatever COM 1 is on this machine, the attempt is on the status line and in the log.
        QVERIFY(!text(Panels.main, form::MAINPANEL_TEXTstatus).isEmpty());
        QVERIFY(text(Panels.connect, form::CONNECTPAGE_TEXTconnectionLog).split('\n').contains(text(Panels.main, form::MAINPANEL_TEXTstatus)));
        closeAndShutDown();
        QVERIFY(readAll(dir.settings()).startsWith(crlf("[CONNECTION]\nCOMM TYPE = 0\nRS232 PORT = 1\n")));
    }

    void connectsOverTcpAndWritesTheSettingsForm() {
        SimProcess sim;
        QVERIFY2(sim.start({"--quiet"}), qPrintable(sim.error()));
        QByteArray settings = tcpSettings(sim.tcpPort());
        settings += crlf("[IP ADDRESSES]\nLIST ITEMS = 2\nIP ADDR 1 = \"10.0.0.7\"\nIP ADDR 2 = \"sensor-hall-3\"\n\n"
                         "[APPLICATION]\nPanel max = 0\nPanel pos. x = 40\nPanel pos. y = 30\n"
                         "Panel width  = 800\nPanel height = 560\nGUI mmButtonState = 1\nMAX/MIN State = 0\n\n"
                         "[COM PORTS]\nCOM3 = \"/dev/ttyUSB0\"\n\n");
        ProgramDir dir(settings);
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(LinkSettings.TcpConnected, 1);
        QCOMPARE(text(Panels.main, form::MAINPANEL_TEXTstatus), QString("DURAX-TB-50.V4   FW-V4.03"));
        QVERIFY(text(Panels.connect, form::CONNECTPAGE_TEXTconnectionLog).startsWith("TCP-server-connect successful!\nEcho Check - Line Ok!\n"));
        QCOMPARE(activePage(), 0);
        QCOMPARE(text(Panels.connect, form::CONNECTPAGE_TEXTcomDevice), QString("/dev/ttyUSB0"));
        QCOMPARE(Acquisition.millimetreMode, 1);
        // With the TCP link the serial controls step back.
        int visible = -1;
        ui::GetCtrlAttribute(Panels.connect, form::CONNECTPAGE_NUMrs232comport, ui::kAttrVisible, &visible);
        QCOMPARE(visible, 0);
        ui::GetCtrlAttribute(Panels.main, form::MAINPANEL_TEXTipAddress, ui::kAttrVisible, &visible);
        QCOMPARE(visible, 1);
        closeAndShutDown();
        QCOMPARE(LinkSettings.TcpConnected, 0);

        // The baud-rate ring shows the sensor's own rate once its parameter frame is in.
        const QByteArray expected = crlf(
            "[CONNECTION]\nCOMM TYPE = 1\nRS232 PORT = 3\nRS232 BAUDRATE = 4\n"
            "IP ADDRESS = \"127.0.0.1\"\nPORT NUMBER = \"" + QByteArray::number(sim.tcpPort()) + "\"\n\n"
            "[IP ADDRESSES]\nLIST ITEMS = 2\nIP ADDR 1 = \"10.0.0.7\"\nIP ADDR 2 = \"sensor-hall-3\"\n\n"
            "[APPLICATION]\nPanel max = 0\nPanel pos. x = 40\nPanel pos. y = 30\n"
            "Panel width  = 800\nPanel height = 560\nGUI mmButtonState = 1\nMAX/MIN State = 0\n\n"
            "[COM PORTS]\nCOM3 = \"/dev/ttyUSB0\"\n\n"
            "[SERVICE]\nSERVICE CODE = 23235\n\n");
        QCOMPARE(readAll(dir.settings()), expected);
    }

    void readingEdgeCases_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("comPort");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QSize>("size");    // invalid: as laid out
        QTest::addColumn<QPoint>("pos");    // (-1,-1): not applied
        const QSize laidOut;
        const QPoint notMoved(-1, -1);
        QTest::newRow("COM 256 is ignored") << crlf("[CONNECTION]\nRS232 PORT = 256\n\n") << 1 << QStringList() << laidOut << notMoved;
        QTest::newRow("COM 255 is taken") << crlf("[CONNECTION]\nRS232 PORT = 255\n\n") << 255 << QStringList() << laidOut << notMoved;
        QStringList twelve, ten;
        QByteArray list = "[IP ADDRESSES]\nLIST ITEMS = 12\n";
        for (int i = 1; i <= 12; ++i) {
            list += "IP ADDR " + QByteArray::number(i) + " = \"10.0.0." + QByteArray::number(i) + "\"\n";
            if (i <= 10) ten << QString("10.0.0.%1").arg(i);
        }
        QTest::newRow("LIST ITEMS 12 reads ten") << crlf(list + "\n") << 1 << ten << laidOut << notMoved;
        QTest::newRow("missing entry leaves no gap")
            << crlf("[IP ADDRESSES]\nLIST ITEMS = 3\nIP ADDR 1 = \"a\"\nIP ADDR 3 = \"c\"\n\n") << 1
            << QStringList{"a", "c"} << laidOut << notMoved;
        QTest::newRow("no Panel max: neither position nor size")
            << crlf("[APPLICATION]\nPanel pos. x = 50\nPanel pos. y = 60\nPanel width  = 900\nPanel height = 600\n\n")
            << 1 << QStringList() << laidOut << notMoved;
        QTest::newRow("Panel max 0 without width: position only")
            << crlf("[APPLICATION]\nPanel max = 0\nPanel pos. x = 50\nPanel pos. y = 60\nPanel height = 600\n\n")
            << 1 << QStringList() << laidOut << QPoint(50, 60);
        QTest::newRow("Panel width with its trailing blank")
            << crlf("[APPLICATION]\nPanel max = 0\npanel WIDTH = 900\nPanel height = 600\n\n")
            << 1 << QStringList() << QSize(900, 600) << notMoved;
        QTest::newRow("garbage file gives the defaults") << QByteArray("\x01\x02\x00\xff[[[", 8) << 1 << QStringList() << laidOut << notMoved;
        QTest::newRow("truncated file") << QByteArray("[CONNECTION]\r\nCOMM TYPE = 1\r\nRS232 PO") << 1 << QStringList() << laidOut << notMoved;
    }
    void readingEdgeCases() {
        QFETCH(QByteArray, file);
        QFETCH(int, comPort);
        QFETCH(QStringList, addresses);
        QFETCH(QSize, size);
        QFETCH(QPoint, pos);
        // A COM port with no device behind it: start-up reports it and goes on.
        ProgramDir dir(file + crlf("[COM PORTS]\nCOM1 = \"/nonexistent/tty\"\nCOM255 = \"/nonexistent/tty\"\n\n"));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(int(LinkSettings.ComPort), comPort);
        QStringList got;
        int count = 0;
        ui::Combo_GetComboAttribute(Panels.connect, form::CONNECTPAGE_STRINGipAddress, ui::kComboItemCount, &count);
        for (int i = 0; i < count; ++i) {
            char buf[1100] = "";
            ui::Combo_GetValueFromIndex(Panels.connect, form::CONNECTPAGE_STRINGipAddress, i, buf, sizeof buf);
            got << QString::fromLatin1(buf);
        }
        QCOMPARE(got, addresses);
        int w = 0, h = 0, x = 0, y = 0;
        ui::GetPanelAttribute(Panels.main, ui::kPanelWidth, &w);
        ui::GetPanelAttribute(Panels.main, ui::kPanelHeight, &h);
        ui::GetPanelAttribute(Panels.main, ui::kPanelLeft, &x);
        ui::GetPanelAttribute(Panels.main, ui::kPanelTop, &y);
        if (size.isValid()) QCOMPARE(QSize(w, h), size);
        else QCOMPARE(QSize(w, h), QSize(form::kPanelWidth, form::kPanelHeight));
        if (pos != QPoint(-1, -1)) QCOMPARE(QPoint(x, y), pos);
        if (LinkSettings.CommType == kCommRs232 && file.startsWith("[CONNECTION]\r\nRS232"))
            QCOMPARE(text(Panels.main, form::MAINPANEL_TEXTstatus), QString("No serial port found"));
        closeAndShutDown();
        // Whatever was read, the file written back is whole and reads again.
        const QByteArray written = readAll(dir.settings());
        QVERIFY(written.startsWith("[CONNECTION]\r\nCOMM TYPE = "));
        QVERIFY(written.endsWith("\r\n\r\n"));
    }

    void writesAtMostTenAddresses() {
        ProgramDir dir;
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        for (int i = 1; i <= 12; ++i)
            ui::Combo_InsertComboItem(Panels.connect, form::CONNECTPAGE_STRINGipAddress, -1, qPrintable(QString("host%1").arg(i)));
        closeAndShutDown();
        const QByteArray written = readAll(dir.settings());
        QVERIFY(written.contains("LIST ITEMS = 10\r\n"));
        QVERIFY(written.contains("IP ADDR 10 = \"host10\"\r\n"));
        QVERIFY(!written.contains("host11"));
    }

    void rightDoubleClickRestoresTheSize() {
        ProgramDir dir;
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QWidget* w = mainWindow();
        w->resize(1000, 700);
        QTest::mouseDClick(w, Qt::RightButton, {}, QPoint(w->width() - 3, w->height() - 3));
        QTRY_COMPARE(w->size(), QSize(780, 548));
        closeAndShutDown();
    }

    void closingDuringAWaitEndsPromptly() {
        SimProcess sim;
        QVERIFY(sim.start({"--silent", "--quiet"}));
        ProgramDir dir(tcpSettings(sim.tcpPort()));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(LinkSettings.TcpConnected, 1);
        QTimer::singleShot(200, [] { mainWindow()->close(); });
        QElapsedTimer t;
        t.start();
        std::uint8_t frame[proto::kMeasurementFrameSize];
        QCOMPARE(GetMeasurementFrame(frame), -1);
        QVERIFY2(t.elapsed() < 1500, "the wait did not end when the window closed");
        QCOMPARE(RunApplication(), 0);
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(QFile::exists(dir.settings()));
    }

    void badFormEndsWithMinusOne_data() {
        QTest::addColumn<QByteArray>("form");  // null: no form file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("broken") << QByteArray("<?xml version=\"1.0\"?><ui><widget class=");
    }
    void badFormEndsWithMinusOne() {
        QFETCH(QByteArray, form);
        QTemporaryDir dir;
        const QString exe = dir.filePath("durax-tb-ridad");
        QVERIFY(QFile::copy(DURAX_PANEL_EXE, exe));
        if (!form.isNull()) writeAll(dir.filePath("DURAX-TB-RidadV40.uir"), form);
        QProcess p;
        p.start(exe, {});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 255);
        const QList<QByteArray> lines = p.readAllStandardError().split('\n');
        int naming = 0;
        for (const QByteArray& l : lines)
            if (l.contains("DURAX-TB-RidadV40.uir")) ++naming;
        QCOMPARE(naming, 1);
        QVERIFY(!QFile::exists(dir.filePath("TB-Ridad.ini")));
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
