// The serial port's exclusive hold: while the program has the port open, no
// other user may open it; once the program closes it, by whatever path, anyone
// may. Root ignores the hold, so the other user is a child process running as
// nobody when the test runs as root.
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link.h"
#include "panel_fixture.h"
#include "serial.h"

using namespace panel_fixture;

namespace {

// Opens `path` read-write in a child process as a user other than root.
// 0 when it opened, else the errno of the open.
int openAsAnotherUser(const QByteArray& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(255);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

class TstSerialHold : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
    }

    // The link alone, on a pty whose other side stays open as a sensor's line
    // would: CloseSerialPort, TRY TO CONNECT's close and open, CHANGE
    // BAUDRATE's open, close and reopen at the new rate.
    void linkReleasesTheHold() {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QByteArray path = ::ptsname(master);
        QCOMPARE(::chmod(path.constData(), 0666), 0);
        const int other = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(other >= 0);
        Link link;
        MapComPort(8, path.constData());
        link.settings.CommType = kCommRs232;
        QCOMPARE(openAsAnotherUser(path), 0);

        QCOMPARE(OpenSerialPort(link, 8, 4), 1);
        QCOMPARE(openAsAnotherUser(path), EBUSY);
        CloseSerialPort(link);
        QCOMPARE(openAsAnotherUser(path), 0);
        for (int i = 0; i < 2; ++i) {
            CloseSerialPort(link);
            QCOMPARE(OpenSerialPort(link, 8, 4), 1);
            QCOMPARE(openAsAnotherUser(path), EBUSY);
        }
        CloseSerialPort(link);
        QCOMPARE(OpenSerialPort(link, 8, 0), 1);
        CloseSerialPort(link);
        QCOMPARE(ReopenSerialPort(link, 8, 0), 1);
        QCOMPARE(openAsAnotherUser(path), EBUSY);
        CloseSerialPort(link);
        QCOMPARE(openAsAnotherUser(path), 0);
        ClearComPortMap();
        ::close(other);
        ::close(master);
    }

    // The window on the simulator's pty: held while connected, also after
    // TRY TO CONNECT and CHANGE BAUDRATE; free after DISCONNECT or closing
    // the window.
    void panelReleasesTheHold_data() {
        QTest::addColumn<QList<int>>("buttons");  // ConnectPage buttons pressed while connected
        QTest::addColumn<bool>("closeWindow");    // the end: closing the window, else DISCONNECT
        const int tryToConnect = form::CONNECTPAGE_CBTNTryToConnect;
        QTest::newRow("DISCONNECT") << QList<int>{} << false;
        QTest::newRow("TRY TO CONNECT twice, DISCONNECT") << QList<int>{tryToConnect, tryToConnect} << false;
        QTest::newRow("CHANGE BAUDRATE, DISCONNECT") << QList<int>{form::CONNECTPAGE_CBTNChangeBaudRate} << false;
        QTest::newRow("TRY TO CONNECT, window closed") << QList<int>{tryToConnect} << true;
    }
    void panelReleasesTheHold() {
        QFETCH(QList<int>, buttons);
        QFETCH(bool, closeWindow);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QByteArray path = QFile::encodeName(sim.ptyPath());
        QCOMPARE(::chmod(path.constData(), 0666), 0);
        ProgramDir dir(ptySettings(sim.ptyPath(), 4));
        QCOMPARE(StartApplication(qPrintable(dir.dir.path())), 0);
        QCOMPARE(app().session.link.settings.SerialOpen, 1);
        QCOMPARE(openAsAnotherUser(path), EBUSY);
        for (int button : buttons) {
            if (button == form::CONNECTPAGE_CBTNChangeBaudRate)
                ui::SetCtrlVal(app().window.panels.connect, form::CONNECTPAGE_DROPBaudRate, 1);
            clickOn(button);
            QCOMPARE(app().session.link.settings.SerialOpen, 1);
            QCOMPARE(openAsAnotherUser(path), EBUSY);
        }
        if (closeWindow) {
            closeAndShutDown();
        } else {
            clickOn(form::CONNECTPAGE_CBTNDisconnect);
            QCOMPARE(app().session.link.settings.SerialOpen, 0);
        }
        QCOMPARE(openAsAnotherUser(path), 0);
    }
};

QTEST_MAIN(TstSerialHold)
#include "tst_serial_hold.moc"
