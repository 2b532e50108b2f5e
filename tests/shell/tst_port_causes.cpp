// Why a serial port does not open: after the usual text the ConnectionLog
// says why and what to do, for a missing device, a file that is no serial
// device, a port another program holds and a port without permission.
#include <QtTest>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link.h"
#include "panel_fixture.h"
#include "popup.h"
#include "serial.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace

namespace {

QStringList logLines() { return text(pages().connect, form::CONNECTPAGE_TEXTconnectionLog).split('\n', Qt::SkipEmptyParts); }

// A pseudo terminal whose other end this test holds; its device stands in for an adapter.
struct Pty {
    int master = -1, slave = -1;
    QString path;
    Pty() {
        char name[256];
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = QString::fromLocal8Bit(name);
        ::close(slave);
        slave = -1;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
};

}  // namespace

class TstPortCauses : public QObject, panel_fixture::PanelSession {
    Q_OBJECT
    ui::testing::ScriptedPopups m_noDialogs;
private slots:
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
    }

    void causes_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("usual");
        QTest::addColumn<QString>("cause");  // %1: the device path
        QTest::newRow("no such device") << "missing" << "No serial port found"
                                        << "%1 does not exist: the adapter is unplugged, or [COM PORTS] in the settings "
                                           "file maps this COM number to another device.";
        QTest::newRow("a regular file") << "file" << "No serial port found"
                                        << "%1 is not a serial device: check [COM PORTS] in the settings file.";
        QTest::newRow("a port that opens") << "free" << "RS232 open-com-port: successful!" << "";
    }
    void causes() {
        QFETCH(QString, setup);
        QFETCH(QString, usual);
        QFETCH(QString, cause);
        QTemporaryDir scratch;
        Pty pty;
        QVERIFY(!pty.path.isEmpty());
        QString device = pty.path;
        if (setup == "missing") {
            device = scratch.filePath("ttyUSB7");
        } else if (setup == "file") {
            device = scratch.filePath("not-a-tty");
            writeAll(device, "x");
        }
        m_dir = std::make_unique<ProgramDir>(crlf(QByteArray("[COM PORTS]\nCOM1 = \"") + QFile::encodeName(device) + "\"\n\n"));
        QCOMPARE(StartApplication(qPrintable(m_dir->dir.path())), 0);
        const QStringList lines = logLines();
        QVERIFY2(lines.contains(usual), qPrintable(lines.join(" | ")));
        if (cause.isEmpty()) {
            QCOMPARE(sensor().link.settings.SerialOpen, 1);
            QVERIFY(QByteArray(SerialOpenCause(sensor().link)).isEmpty());
        } else {
            // The cause follows the usual text directly.
            const int at = int(lines.indexOf(usual));
            QCOMPARE(lines.value(at + 1), cause.arg(device));
        }
    }

    // A port another program holds exclusively: the line names the program.
    // (Root opens it all the same, so the refusal itself needs another user.)
    void heldByAnotherProgram() {
        Pty pty;
        QProcess holder;
        holder.start("python3", {"-c", "import fcntl, os, sys, termios, time\n"
                                       "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                       "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                                       "print('held', flush=True)\n"
                                       "time.sleep(30)\n",
                                 pty.path});
        QVERIFY(holder.waitForReadyRead(10000));
        const QString expected = QString("%1 is in use by python3 (process %2). Close that program and connect again.")
                                     .arg(pty.path).arg(holder.processId());
        char line[512];
        DescribeOpenFailure(QFile::encodeName(pty.path).constData(), EBUSY, line, sizeof line);
        QCOMPARE(QString(line), expected);
        if (::geteuid() != 0) {
            m_dir = std::make_unique<ProgramDir>(crlf(QByteArray("[COM PORTS]\nCOM1 = \"") + QFile::encodeName(pty.path) + "\"\n\n"));
            QCOMPARE(StartApplication(qPrintable(m_dir->dir.path())), 0);
            const QStringList lines = logLines();
            QCOMPARE(lines.value(int(lines.indexOf("Cannot open port")) + 1), expected);
        }
        holder.kill();
        holder.waitForFinished();
    }

    // No permission names the device's group and how to join it; a real
    // refusal needs a user other than root.
    void noPermission() {
        Pty pty;
        char line[512];
        DescribeOpenFailure(QFile::encodeName(pty.path).constData(), EACCES, line, sizeof line);
        const QFileInfo device(pty.path);
        if (device.groupId() == 0)  // some containers leave ptys to root
            QCOMPARE(QString(line), QString("%1: no permission, and the device belongs to root alone. Ask the administrator "
                                            "to give it to the group dialout (a udev rule), then join that group.")
                                        .arg(pty.path));
        else
            QCOMPARE(QString(line), QString("%1: no permission. Add your user to the group %2 (sudo usermod -aG %2 $USER), "
                                            "then log out and in again.").arg(pty.path, device.group()));
        if (::geteuid() == 0) return;  // root opens it all the same
        QVERIFY(::chmod(QFile::encodeName(pty.path).constData(), 0) == 0);
        m_dir = std::make_unique<ProgramDir>(crlf(QByteArray("[COM PORTS]\nCOM1 = \"") + QFile::encodeName(pty.path) + "\"\n\n"));
        QCOMPARE(StartApplication(qPrintable(m_dir->dir.path())), 0);
        const QStringList lines = logLines();
        QCOMPARE(lines.value(int(lines.indexOf("Cannot open port")) + 1), QString(line));
    }
};

QTEST_MAIN(TstPortCauses)
#include "tst_port_causes.moc"
