// Start-up, settings file and shutdown of the real panel, headless.
#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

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

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }

// This process's TCP connections to 127.0.0.1:port that are established, as
// the kernel lists them (/proc/self/net/tcp, sockets in /proc/self/fd).
int connectionsTo(int port) {
    // A socket's link in /proc/self/fd reads like "socket:[48213]". The inode is what remains
    // after the 8 characters in front and the bracket at the end: 15 characters in all give mid(8,
    // 6), which is 48213.
    QSet<QByteArray> inodes;
    const QDir fds("/proc/self/fd");
    // The links of sockets point to no real path, so QDir counts them as broken links and lists
    // them only with QDir::System. Without that flag the set would stay empty and the count would
    // be 0.
    for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = "";
        // readlink writes no closing zero and returns -1 on failure, for instance when the
        // descriptor was closed after the listing. The length is therefore taken from n, and a
        // failure gives an empty name that matches nothing.
        const ssize_t n = ::readlink(qPrintable(fds.filePath(name)), target, sizeof target - 1);
        const QByteArray link(target, n > 0 ? int(n) : 0);
        if (link.startsWith("socket:[")) inodes.insert(link.mid(8, link.size() - 9));
    }
    QFile table("/proc/self/net/tcp");
    // -1 keeps an unreadable table apart from "no connection", so a check for 0 cannot pass by
    // accident.
    if (!table.open(QIODevice::ReadOnly)) return -1;
    const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    table.readLine();  // the heading
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Counting from 0, field 2 is the remote address, 3 the state (01 is established) and 9
        // the socket's inode. The table also lists sockets of other processes, so the inode must
        // be one of ours. The size test skips short lines before they are indexed.
        if (f.size() > 9 && f[2] == remote && f[3] == "01" && inodes.contains(f[9])) ++count;
    }
    return count;
}
}  // namespace

namespace {

// Ends the test program when a step does not finish in time: a start that
// hangs fails the test instead of holding it (and memory) until CTest's limit.
class Watchdog {
public:
    // The thread starts in the constructor and sleeps on cv_ until the destructor sets done_ or
    // the time is up. Because the predicate looks at done_, a step that finishes before the thread
    // begins to wait is noticed too.
    Watchdog(int seconds, const char* what) : thread_([this, seconds, what] {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fprintf(stderr, "FAIL: %s did not finish within %d s\n", what, seconds);
            // The main thread may be stuck in the step, so the process ends at once, without
            // destructors or exit handlers that could wait for it.
            std::_Exit(3);
        }
    }) {}
    // done_ is set under the lock so that the change cannot slip in between the thread's test and
    // its sleep. The lock is released before the join, because the thread needs it to wake up and
    // return.
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last on purpose: members are built in this order, and the thread uses the mutex,
    // the condition variable and the flag as soon as it runs.
    std::thread thread_;
};

// The form and its start size and place (the resource's own numbers).
const QRect kLaidOut(0, 0, 780, 548);

// The program with its form in a folder of its own, for the panel as a process.
struct ProgramCopy {
    QTemporaryDir dir;
    // QFile::copy carries the permissions over, so the copy can be executed. No settings file is
    // made here: a test writes one to settings() before it starts the program.
    ProgramCopy() {
        QFile::copy(DURAX_PANEL_EXE, exe());
        QFile::copy(DURAX_FORM_FILE, dir.filePath("DURAX-TB-RidadV40.uir"));
    }
    QString exe() const { return dir.filePath("durax-tb-ridad"); }
    QString settings() const { return dir.filePath("TB-Ridad.ini"); }
};

// The settings as the panel writes them, every key with a value of its own.
QByteArray ownSettingsForm() {
    // settingsWithEveryLineEnd compares this text byte for byte with what the panel writes, so key
    // order, blank lines and the two blanks in "Panel width  =" count. Values such as port 3, baud
    // index 2 and TCP port 5001 differ from the defaults 1, 4 and 5000, so a key that was not read
    // shows up.
    return crlf("[CONNECTION]\nCOMM TYPE = 0\nRS232 PORT = 3\nRS232 BAUDRATE = 2\n"
                "IP ADDRESS = \"10.0.0.7\"\nPORT NUMBER = \"5001\"\n\n"
                "[IP ADDRESSES]\nLIST ITEMS = 2\nIP ADDR 1 = \"10.0.0.7\"\nIP ADDR 2 = \"sensor-hall-3\"\n\n"
                "[APPLICATION]\nPanel max = 0\nPanel pos. x = 40\nPanel pos. y = 30\n"
                "Panel width  = 760\nPanel height = 520\nGUI mmButtonState = 1\nMAX/MIN State = 0\n\n"
                "[COM PORTS]\nCOM3 = \"/nonexistent/tty3\"\n\n"
                "[SERVICE]\nSERVICE CODE = 4711\n\n");
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and a slot with a _data partner once for
// each row. The tests either run the panel inside this process, where it is one global instance
// that must be shut down before the next start, or run a ProgramCopy as a process of its own when
// signals, exit codes or file permissions matter.
class TstStartup : public QObject {
    Q_OBJECT
private slots:
    void startsWithoutSettingsFile() {
        ProgramDir dir;
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QVERIFY(mainWindow()->isVisible());
        QCOMPARE(mainWindow()->windowTitle(), QString("DURAX-TB-Series CONTROL-PANEL"));
        QCOMPARE(sensor().link.settings.CommType, std::uint16_t(kCommRs232));
        QCOMPARE(sensor().link.settings.ComPort, std::uint16_t(1));
        QCOMPARE(sensor().link.settings.BaudIndex, std::uint16_t(4));
        QCOMPARE(QByteArray(sensor().link.settings.TcpPortText), QByteArray("5000"));
        // With no [COM PORTS] entry, COM 1 falls back to the first serial device of Linux.
        QCOMPARE(text(pages().connect, form::CONNECTPAGE_TEXTcomDevice), QString("/dev/ttyS0"));
        // Without a connected sensor the start ends on page 4. The TCP test below, which has one,
        // ends on page 0.
        QCOMPARE(activePage(), 4);
        // Whatever COM 1 is on this machine, the attempt is on the status line and in the log.
        QVERIFY(!text(pages().main, form::MAINPANEL_TEXTstatus).isEmpty());
        // The log is split so that the status text must match a whole line, not just a part of
        // one.
        QVERIFY(text(pages().connect, form::CONNECTPAGE_TEXTconnectionLog).split('\n').contains(text(pages().main, form::MAINPANEL_TEXTstatus)));
        closeAndShutDown();
        // The file did not exist before, so its beginning also shows that closing creates it with
        // the defaults.
        QVERIFY(readAll(dir.settings()).startsWith(crlf("[CONNECTION]\nCOMM TYPE = 0\nRS232 PORT = 1\n")));
    }

    void connectsOverTcpAndWritesTheSettingsForm() {
        SimProcess sim;
        // The simulator has to run first, because its port number goes into the settings file the
        // panel reads at start.
        QVERIFY2(sim.start({"--quiet"}), qPrintable(sim.error()));
        QByteArray settings = tcpSettings(sim.tcpPort());
        settings += crlf("[IP ADDRESSES]\nLIST ITEMS = 2\nIP ADDR 1 = \"10.0.0.7\"\nIP ADDR 2 = \"sensor-hall-3\"\n\n"
                         "[APPLICATION]\nPanel max = 0\nPanel pos. x = 40\nPanel pos. y = 30\n"
                         "Panel width  = 800\nPanel height = 560\nGUI mmButtonState = 1\nMAX/MIN State = 0\n\n"
                         "[COM PORTS]\nCOM3 = \"/dev/ttyUSB0\"\n\n");
        ProgramDir dir(settings);
        // The connection is made within the start itself, so the link state, status line and log
        // can be checked as soon as this returns.
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(sensor().link.settings.TcpConnected, 1);
        QCOMPARE(text(pages().main, form::MAINPANEL_TEXTstatus), QString("DURAX-TB-50.V4   FW-V4.03"));
        QVERIFY(text(pages().connect, form::CONNECTPAGE_TEXTconnectionLog).startsWith("TCP-server-connect successful!\nEcho Check - Line Ok!\n"));
        QCOMPARE(activePage(), 0);
        // The port in use is COM 3, so the page shows the device mapped to COM3 in the file.
        QCOMPARE(text(pages().connect, form::CONNECTPAGE_TEXTcomDevice), QString("/dev/ttyUSB0"));
        QCOMPARE(sensor().acquisition.millimetreMode, 1);
        // With the TCP link the serial controls step back.
        int visible = -1;
        ui::GetCtrlAttribute(pages().connect, form::CONNECTPAGE_NUMrs232comport, ui::kAttrVisible, &visible);
        QCOMPARE(visible, 0);
        ui::GetCtrlAttribute(pages().main, form::MAINPANEL_TEXTipAddress, ui::kAttrVisible, &visible);
        QCOMPARE(visible, 1);
        // The panel's link is closed at shutdown: the kernel holds no
        // connection of this process to the simulator any more.
        QCOMPARE(connectionsTo(sim.tcpPort()), 1);
        closeAndShutDown();
        QCOMPARE(connectionsTo(sim.tcpPort()), 0);

        // The baud-rate ring shows the sensor's own rate once its parameter frame is in.
        const QByteArray expected = crlf(
            "[CONNECTION]\nCOMM TYPE = 1\nRS232 PORT = 3\nRS232 BAUDRATE = 4\n"
            "IP ADDRESS = \"127.0.0.1\"\nPORT NUMBER = \"" + QByteArray::number(sim.tcpPort()) + "\"\n\n"
            "[IP ADDRESSES]\nLIST ITEMS = 2\nIP ADDR 1 = \"10.0.0.7\"\nIP ADDR 2 = \"sensor-hall-3\"\n\n"
            "[APPLICATION]\nPanel max = 0\nPanel pos. x = 40\nPanel pos. y = 30\n"
            "Panel width  = 800\nPanel height = 560\nGUI mmButtonState = 1\nMAX/MIN State = 0\n\n"
            "[COM PORTS]\nCOM3 = \"/dev/ttyUSB0\"\n\n"
            "[SERVICE]\nSERVICE CODE = 23235\n\n");
        // The whole file is compared, so a section lost or moved fails as well. The address list,
        // place, size and COM mapping must come back as they were read, while the baud index has
        // changed from 2 to 4.
        QCOMPARE(readAll(dir.settings()), expected);
    }

    void readingEdgeCases_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("comPort");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QSize>("size");    // invalid: as laid out
        QTest::addColumn<QPoint>("pos");    // (-1,-1): not applied
        // A default QSize is -1 x -1 and so not valid, which the test takes as "expect the size of
        // the form".
        const QSize laidOut;
        const QPoint notMoved(-1, -1);
        // These two rows mark the upper limit: 255 is the last port number accepted, and 256
        // leaves the default 1 in place.
        QTest::newRow("COM 256 is ignored") << crlf("[CONNECTION]\nRS232 PORT = 256\n\n") << 1 << QStringList() << laidOut << notMoved;
        QTest::newRow("COM 255 is taken") << crlf("[CONNECTION]\nRS232 PORT = 255\n\n") << 255 << QStringList() << laidOut << notMoved;
        QStringList twelve, ten;
        QByteArray list = "[IP ADDRESSES]\nLIST ITEMS = 12\n";
        for (int i = 1; i <= 12; ++i) {
            list += "IP ADDR " + QByteArray::number(i) + " = \"10.0.0." + QByteArray::number(i) + "\"\n";
            if (i <= 10) ten << QString("10.0.0.%1").arg(i);
        }
        QTest::newRow("LIST ITEMS 12 reads ten") << crlf(list + "\n") << 1 << ten << laidOut << notMoved;
        // Entry 2 of 3 is missing, and "c" moves up to index 1 instead of leaving an empty item.
        QTest::newRow("missing entry leaves no gap")
            << crlf("[IP ADDRESSES]\nLIST ITEMS = 3\nIP ADDR 1 = \"a\"\nIP ADDR 3 = \"c\"\n\n") << 1
            << QStringList{"a", "c"} << laidOut << notMoved;
        // Place and size are read only when the key "Panel max" is there, so four good numbers
        // have no effect here.
        QTest::newRow("no Panel max: neither position nor size")
            << crlf("[APPLICATION]\nPanel pos. x = 50\nPanel pos. y = 60\nPanel width  = 900\nPanel height = 600\n\n")
            << 1 << QStringList() << laidOut << notMoved;
        // Width and height count as a pair: with no width the height 600 is dropped, while the
        // place is still applied.
        QTest::newRow("Panel max 0 without width: position only")
            << crlf("[APPLICATION]\nPanel max = 0\nPanel pos. x = 50\nPanel pos. y = 60\nPanel height = 600\n\n")
            << 1 << QStringList() << laidOut << QPoint(50, 60);
        // The writer puts two blanks before the equals sign. This key has one and different letter
        // case, and must still be found.
        QTest::newRow("Panel width with its trailing blank")
            << crlf("[APPLICATION]\nPanel max = 0\npanel WIDTH = 790\nPanel height = 590\n\n")
            << 1 << QStringList() << QSize(790, 590) << notMoved;
        // The length is given because the data holds a zero byte, where a plain C string would
        // end. The 8 bytes include the literal's closing zero.
        QTest::newRow("garbage file gives the defaults") << QByteArray("\x01\x02\x00\xff[[[", 8) << 1 << QStringList() << laidOut << notMoved;
        // The text breaks off inside a key, and the test appends its [COM PORTS] text directly to
        // it. That heading therefore becomes the tail of the broken line, and the port must stay
        // at 1.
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
        QCOMPARE(int(sensor().link.settings.ComPort), comPort);
        QStringList got;
        int count = 0;
        // The items are read back through the combo box by index, so the comparison covers their
        // number and order as well as their text.
        ui::Combo_GetComboAttribute(pages().connect, form::CONNECTPAGE_STRINGipAddress, ui::kComboItemCount, &count);
        for (int i = 0; i < count; ++i) {
            char buf[1100] = "";
            ui::Combo_GetValueFromIndex(pages().connect, form::CONNECTPAGE_STRINGipAddress, i, buf, sizeof buf);
            got << QString::fromLatin1(buf);
        }
        QCOMPARE(got, addresses);
        int w = 0, h = 0, x = 0, y = 0;
        ui::GetPanelAttribute(pages().main, ui::kPanelWidth, &w);
        ui::GetPanelAttribute(pages().main, ui::kPanelHeight, &h);
        ui::GetPanelAttribute(pages().main, ui::kPanelLeft, &x);
        ui::GetPanelAttribute(pages().main, ui::kPanelTop, &y);
        if (size.isValid()) QCOMPARE(QSize(w, h), size);
        else QCOMPARE(QSize(w, h), QSize(form::kPanelWidth, form::kPanelHeight));
        if (pos != QPoint(-1, -1)) QCOMPARE(QPoint(x, y), pos);
        // This picks the two COM number rows. Their ports, 1 and 255, are both mapped to a missing
        // device, so the start must report that it found none.
        if (sensor().link.settings.CommType == kCommRs232 && file.startsWith("[CONNECTION]\r\nRS232"))
            QCOMPARE(text(pages().main, form::MAINPANEL_TEXTstatus), QString("No serial port found"));
        closeAndShutDown();
        // Whatever was read, the file written back is whole and reads again.
        const QByteArray written = readAll(dir.settings());
        QVERIFY(written.startsWith("[CONNECTION]\r\nCOMM TYPE = "));
        // Each section ends with a blank line, so a file cut off inside a section fails here.
        QVERIFY(written.endsWith("\r\n\r\n"));
    }

    // A place and size the screen cannot hold give the start values; the
    // offscreen platform's one screen is the reference.
    void windowPlaceAndSizeFromTheFile_data() {
        // The file's four numbers as they stand (a QRect of them could overflow).
        QTest::addColumn<QList<int>>("inFile");
        QTest::addColumn<QRect>("expected");
        const auto place = [](const QRect& r) { return QList<int>{r.x(), r.y(), r.width(), r.height()}; };
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        // The rows below expect the start size to fit on the screen; on a smaller one their
        // expected values would not hold.
        QVERIFY(a.width() >= 780 && a.height() >= 548);
        const QPoint at(a.x() + 10, a.y() + 20);
        // On a free area of 800 x 800 at 0,0 this gives a window of 780 x 770 at 10,20. It ends at
        // 790 both ways and so lies fully inside.
        const QSize good(a.width() - 20, a.height() - 30);  // the form's least size is 740 x 508
        QTest::newRow("good values kept") << place(QRect(at, good)) << QRect(at, good);
        QTest::newRow("the whole free area kept") << place(a) << a;
        // One unusable number discards the size as a whole: the height 560 would fit, yet 780 x
        // 548 is expected. The place is judged separately and kept.
        QTest::newRow("width 2147483647") << QList<int>{at.x(), at.y(), INT_MAX, 560} << QRect(at, kLaidOut.size());
        QTest::newRow("20000 x 20000") << QList<int>{at.x(), at.y(), 20000, 20000} << QRect(at, kLaidOut.size());
        // Together with the row for the whole free area this fixes the limit: a width equal to the
        // area is kept, one pixel more is not.
        QTest::newRow("one pixel wider than the free area")
            << QList<int>{at.x(), at.y(), a.width() + 1, 560} << QRect(at, kLaidOut.size());
        QTest::newRow("zero width") << QList<int>{at.x(), at.y(), 0, 560} << QRect(at, kLaidOut.size());
        QTest::newRow("negative height") << QList<int>{at.x(), at.y(), 760, -560} << QRect(at, kLaidOut.size());
        // The reverse case: the place falls back to 0,0 and the good size 760 x 520 stays.
        QTest::newRow("far off to the right and below")
            << QList<int>{a.right() + 5000, a.bottom() + 5000, 760, 520} << QRect(kLaidOut.topLeft(), QSize(760, 520));
        QTest::newRow("far off to the left and above")
            << QList<int>{-30000, -30000, 760, 520} << QRect(kLaidOut.topLeft(), QSize(760, 520));
        // Adding the width 760 to this place exceeds a 32-bit int. A sum that wrapped round to a
        // negative number could make the place look valid.
        QTest::newRow("place 2147483647 does not wrap round")
            << QList<int>{INT_MAX, INT_MAX, 760, 520} << QRect(kLaidOut.topLeft(), QSize(760, 520));
        // The window covers x from -700 to 59 relative to the screen, so 60 columns are visible,
        // and that is enough to keep the place.
        QTest::newRow("partly on the screen kept")
            << QList<int>{a.x() - 700, a.y() + 10, 760, 520} << QRect(a.x() - 700, a.y() + 10, 760, 520);
        // With x at -760 the last column is -1, so nothing is visible and the place is given up.
        QTest::newRow("ending one pixel left of the screen")
            << QList<int>{a.x() - 760, a.y() + 10, 760, 520} << QRect(kLaidOut.topLeft(), QSize(760, 520));
        // Both fallbacks at once: the size becomes 780 x 548, and the place, one pixel past the
        // right edge, shows none of that window either.
        QTest::newRow("huge size, place off the screen for the start size")
            << QList<int>{a.right() + 1, a.y(), 20000, 20000} << kLaidOut;
    }
    void windowPlaceAndSizeFromTheFile() {
        QFETCH(QList<int>, inFile);
        QFETCH(QRect, expected);
        const QByteArray file = crlf("[APPLICATION]\nPanel max = 0\nPanel pos. x = " + QByteArray::number(inFile[0]) +
                                     "\nPanel pos. y = " + QByteArray::number(inFile[1]) +
                                     "\nPanel width  = " + QByteArray::number(inFile[2]) +
                                     "\nPanel height = " + QByteArray::number(inFile[3]) +
                                     "\n\n[COM PORTS]\nCOM1 = \"/nonexistent/tty\"\n\n");
        ProgramDir dir(file);
        {
            // The braces limit the watch to the start and the first drawing. An oversized window
            // would cost its time and memory there.
            Watchdog dog(20, "the start with this window place and size");
            QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
            QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
            // Every graph draws at the window's size.
            mainWindow()->repaint();
            QCoreApplication::processEvents();
        }
        int x = 0, y = 0, w = 0, h = 0;
        ui::GetPanelAttribute(pages().main, ui::kPanelLeft, &x);
        ui::GetPanelAttribute(pages().main, ui::kPanelTop, &y);
        ui::GetPanelAttribute(pages().main, ui::kPanelWidth, &w);
        ui::GetPanelAttribute(pages().main, ui::kPanelHeight, &h);
        QCOMPARE(QRect(x, y, w, h), expected);
        closeAndShutDown();
        const QByteArray written = readAll(dir.settings());
        // The four keys must stand together with the values in use, so a refused number from the
        // old file does not come back at the next start.
        QVERIFY2(written.contains(crlf("Panel pos. x = " + QByteArray::number(expected.x()) + "\nPanel pos. y = " +
                                       QByteArray::number(expected.y()) + "\nPanel width  = " +
                                       QByteArray::number(expected.width()) + "\nPanel height = " +
                                       QByteArray::number(expected.height()) + "\n")),
                 written.constData());
    }

    // A file with any line ends reads the same, and what the panel writes at
    // close is the user's file in the writer's form.
    void settingsWithEveryLineEnd_data() {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void settingsWithEveryLineEnd() {
        QFETCH(QByteArray, lineEnd);
        QByteArray file = ownSettingsForm();
        // ownSettingsForm comes with CR LF, so each pair is exchanged for the line end under test;
        // for CR LF the text stays as it is.
        file.replace("\r\n", lineEnd);
        ProgramDir dir(file);
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(int(sensor().link.settings.ComPort), 3);
        QCOMPARE(int(sensor().link.settings.BaudIndex), 2);
        QCOMPARE(QByteArray(sensor().link.settings.TcpPortText), QByteArray("5001"));
        QCOMPARE(text(pages().connect, form::CONNECTPAGE_TEXTcomDevice), QString("/nonexistent/tty3"));
        QCOMPARE(int(sensor().serviceCode), 4711);
        QCOMPARE(sensor().acquisition.millimetreMode, 1);
        QCOMPARE(sensor().acquisition.maxMinDisplay, 0);
        int x = 0, y = 0;
        ui::GetPanelAttribute(pages().main, ui::kPanelLeft, &x);
        ui::GetPanelAttribute(pages().main, ui::kPanelTop, &y);
        QCOMPARE(QRect(QPoint(x, y), mainWindow()->size()), QRect(40, 30, 760, 520));
        closeAndShutDown();
        // The comparison is with the CR LF form in each row, whatever line ends were read.
        QCOMPARE(readAll(dir.settings()), ownSettingsForm());
    }

    // A signal while the start waits for the sensor closes the window as the
    // user does: an orderly end with code 0 and the settings written.
    void signalDuringStartClosesInOrder_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("atOnce");  // as soon as the panel catches it, else at the echo
        QTest::newRow("SIGTERM at the echo") << int(SIGTERM) << false;
        QTest::newRow("SIGINT at the echo") << int(SIGINT) << false;
        QTest::newRow("SIGHUP at the echo") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM as soon as caught") << int(SIGTERM) << true;
    }
    void signalDuringStartClosesInOrder() {
        QFETCH(int, signal);
        QFETCH(bool, atOnce);
        // A sensor that never answers: the start waits for its echo.
        SimProcess silent;
        QVERIFY2(silent.start({"--silent"}), qPrintable(silent.error()));
        ProgramCopy program;
        // The place and size are unusable on purpose: the file written at the end must show 0, 0,
        // 780 and 548 even though the start was interrupted.
        const QByteArray settings = tcpSettings(silent.tcpPort()) +
                                    crlf("[APPLICATION]\nPanel max = 0\nPanel pos. x = 2147483647\n"
                                         "Panel pos. y = 5\nPanel width  = 2147483647\nPanel height = 20000\n\n");
        writeAll(program.settings(), settings);
        QProcess panel;
        panel.start(program.exe(), {});
        QVERIFY(panel.waitForStarted(10000));
        // The simulator records the requests it receives. One starting with "REQ 5 " shows that
        // the panel has connected and now waits for the echo.
        auto askedForEcho = [&silent] {
            for (const QByteArray& r : silent.requests())
                if (r.startsWith("REQ 5 ")) return true;
            return false;
        };
        if (atOnce) {
            // The kernel's mask of caught signals: the panel catches them
            // before it talks to the sensor, so none of them kills it.
            const QString status = QString("/proc/%1/status").arg(panel.processId());
            // Signal n is bit n - 1 of the mask: SIGTERM is 15, so its bit is 14, or 4000 in
            // hexadecimal.
            const qulonglong bit = 1ull << (signal - 1);
            QElapsedTimer t;
            t.start();
            bool caught = false;
            while (!caught && t.elapsed() < 20000 && panel.state() == QProcess::Running) {
                for (const QByteArray& l : readAll(status).split('\n'))
                    if (l.startsWith("SigCgt:")) caught = l.mid(7).trimmed().toULongLong(nullptr, 16) & bit;
                // The pause is only 200 microseconds, so that the signal goes out very soon after
                // the handler is installed and before the echo request.
                if (!caught) ::usleep(200);
            }
            QVERIFY2(caught, "the panel does not catch the signal");
            QVERIFY2(!askedForEcho(), "the panel caught the signal only after it asked for the echo");
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(askedForEcho(), 20000);
        }
        ::kill(pid_t(panel.processId()), signal);
        QVERIFY2(panel.waitForFinished(20000), "the panel did not end");
        // A process killed by the signal would be reported as CrashExit, so this shows that the
        // handler ran and the program ended by itself.
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.exitCode(), 0);
        // The settings as read, the window at its start place and size.
        const QByteArray expected = crlf(
            "[CONNECTION]\nCOMM TYPE = 1\nRS232 PORT = 3\nRS232 BAUDRATE = 2\n"
            "IP ADDRESS = \"127.0.0.1\"\nPORT NUMBER = \"" + QByteArray::number(silent.tcpPort()) + "\"\n\n"
            "[IP ADDRESSES]\nLIST ITEMS = 0\n\n"
            "[APPLICATION]\nPanel max = 0\nPanel pos. x = 0\nPanel pos. y = 0\n"
            "Panel width  = 780\nPanel height = 548\nGUI mmButtonState = 0\nMAX/MIN State = 1\n\n"
            "[SERVICE]\nSERVICE CODE = 23235\n\n");
        QCOMPARE(readAll(program.settings()), expected);
    }

    // A settings file that is there but cannot be read is not replaced by the
    // defaults at close. Run as nobody when root, who could read it.
    void unreadableSettingsFileIsKept() {
        ProgramCopy program;
        const QByteArray settings = ownSettingsForm();
        writeAll(program.settings(), settings);
        QVERIFY(::chmod(qPrintable(program.settings()), 0) == 0);
        QProcess panel;
        if (::geteuid() == 0) {
            if (QStandardPaths::findExecutable("setpriv").isEmpty()) QSKIP("setpriv is needed to run the panel as nobody");
            // nobody may write the program's folder, so the file would be replaced if the panel wrote it.
            QVERIFY(::chown(qPrintable(program.dir.path()), 65534, 65534) == 0);
            QVERIFY(::chmod(qPrintable(program.dir.path()), 0755) == 0);
            panel.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program.exe()});
        } else {
            panel.start(program.exe(), {});
        }
        QVERIFY(panel.waitForStarted(10000));
        // The start says so; the signal ends the panel in any case.
        QByteArray err;
        QElapsedTimer t;
        t.start();
        // The message must arrive before the signal is sent. The loop also ends after 10 s or when
        // the panel has stopped, and the checks below then report what is wrong.
        while (!err.contains("not read") && t.elapsed() < 10000 && panel.state() == QProcess::Running) {
            QTest::qWait(20);
            err += panel.readAllStandardError();
        }
        panel.terminate();
        QVERIFY2(panel.waitForFinished(20000), "the panel did not end");
        // Collects what was written between the last read and the end of the process.
        err += panel.readAllStandardError();
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.exitCode(), 0);
        // The test itself needs read permission again to compare the content.
        QVERIFY(::chmod(qPrintable(program.settings()), 0600) == 0);
        QCOMPARE(readAll(program.settings()), settings);
        QVERIFY2(err.contains(QFile::encodeName(program.settings()) + " not read (Permission denied): kept as it is"),
                 err.constData());
    }

    void writesAtMostTenAddresses() {
        ProgramDir dir;
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        // Index -1 appends, so the list holds host1 to host12 in that order. The file must give
        // the count 10, not 12, and stop at host10.
        for (int i = 1; i <= 12; ++i)
            ui::Combo_InsertComboItem(pages().connect, form::CONNECTPAGE_STRINGipAddress, -1, qPrintable(QString("host%1").arg(i)));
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
        // The point lies 3 pixels inside the lower right corner, at 997, 697 for a window of 1000
        // x 700.
        QTest::mouseDClick(w, Qt::RightButton, {}, QPoint(w->width() - 3, w->height() - 3));
        QTRY_COMPARE(w->size(), QSize(780, 548));
        closeAndShutDown();
    }

    void closingDuringAWaitEndsPromptly() {
        SimProcess sim;
        QVERIFY(sim.start({"--silent", "--quiet"}));
        ProgramDir dir(tcpSettings(sim.tcpPort()));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(sensor().link.settings.TcpConnected, 1);
        // The timer can fire only if the wait for the frame keeps the event loop going, so the
        // test also proves that the window stays responsive while the sensor is silent.
        QTimer::singleShot(200, [] { mainWindow()->close(); });
        QElapsedTimer t;
        t.start();
        std::uint8_t frame[proto::kMeasurementFrameSize];
        // The silent sensor sends no frame, and the close after 200 ms must break off the wait
        // with -1 long before the limit of 1500 ms.
        QCOMPARE(GetMeasurementFrame(sensor().link, frame), -1);
        QVERIFY2(t.elapsed() < 1500, "the wait did not end when the window closed");
        // The window is already closed, so the main loop must return at once with code 0. This
        // call takes the place of closeAndShutDown, and the settings file must exist afterwards.
        QCOMPARE(RunApplication(), 0);
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(QFile::exists(dir.settings()));
    }

    void badFormEndsWithMinusOne_data() {
        QTest::addColumn<QByteArray>("form");  // null: no form file at all
        // A null array, not merely an empty one: the test checks isNull() to decide whether to
        // write a form file at all.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("broken") << QByteArray("<?xml version=\"1.0\"?><ui><widget class=");
    }
    void badFormEndsWithMinusOne() {
        QFETCH(QByteArray, form);
        QTemporaryDir dir;
        // ProgramCopy is not used here because it would bring the good form along.
        const QString exe = dir.filePath("durax-tb-ridad");
        QVERIFY(QFile::copy(DURAX_PANEL_EXE, exe));
        if (!form.isNull()) writeAll(dir.filePath("DURAX-TB-RidadV40.uir"), form);
        QProcess p;
        p.start(exe, {});
        QVERIFY(p.waitForFinished(20000));
        // The system keeps the low 8 bits of an exit code, so -1 arrives as 255.
        QCOMPARE(p.exitCode(), 255);
        const QList<QByteArray> lines = p.readAllStandardError().split('\n');
        int naming = 0;
        for (const QByteArray& l : lines)
            if (l.contains("DURAX-TB-RidadV40.uir")) ++naming;
        // The form must be named in exactly one line of the error output: the user is told what is
        // wrong, and told once.
        QCOMPARE(naming, 1);
        // A start that fails on its form must not leave a settings file behind.
        QVERIFY(!QFile::exists(dir.filePath("TB-Ridad.ini")));
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
