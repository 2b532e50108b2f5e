// The link's fault matrix: faults in the sensor's answer and in the link
// itself, one table run against the simulator over TCP loopback and over a
// pty. Each row says what the exchange reports, and that the exchanges after
// it get their own answers on the same link (or on the link opened again,
// as TRY TO CONNECT does, when the fault took it down).
#include <QtTest>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "frame.h"
#include "link_fixture.h"
#include "transport.h"

using namespace link_fixture;

namespace {

constexpr const char* kHeaderBad = "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!";
constexpr const char* kDataBad = "ATTENTION! RECEIVED DATA FRAME IS INCORRECT!";
constexpr const char* kTooLong = "ATTENTION! ANSWER TOO LONG FOR THE RECEIVE BUFFER!";
constexpr const char* kTimeout = "TIMEOUT!";
// What an exchange leaves in the link's status text when it ends without a text of its own.
constexpr const char* kCallersText = "caller's text";

constexpr int kSerialNumber = 1234;  // the simulator's default

// The link the tests talk over: the test's own, kept to the end of the
// process (its socket and pty notifiers belong to the event loop).
Link& sensorLink() {
    static Link* link = new Link;
    return *link;
}

Exchange g_ex;

int exchangeOnce(int command, int argument = 0) {
    BuildRequest(g_ex, std::uint8_t(command), std::uint16_t(argument), nullptr, 0);
    return Transceive(sensorLink(), g_ex);
}

int limitMs(const QString& transport) {
    const Transport& t = transport == "tcp" ? TcpTransport(sensorLink()) : SerialTransport(sensorLink());
    return int(t.answerLimit * 1000.0 + 0.5);
}

// "L+300" in a simulator argument stands for 300 ms past the transport's answer limit.
QStringList withLimit(QStringList args, int limit) {
    static const QRegularExpression token("L([+-]\\d+)");
    for (QString& a : args) {
        const QRegularExpressionMatch m = token.match(a);
        if (m.hasMatch()) a.replace(m.capturedStart(), m.capturedLength(), QString::number(limit + m.captured(1).toInt()));
    }
    return args;
}

bool linkOpen(const QString& transport) {
    return transport == "tcp" ? sensorLink().settings.TcpConnected == 1 : sensorLink().settings.SerialOpen == 1 && SerialIsOpen(sensorLink());
}

// The exchanges after a fault: the faulted command with another argument gets
// an answer that carries that argument (no rest of the faulted answer is taken
// for it), and an echo gets the serial number.
void nextExchangesWork() {
    QVERIFY2(exchangeOnce(8, 7) == 1, sensorLink().statusText);
    QCOMPARE(int(g_ex.answer.command), 8);
    QCOMPARE(int(g_ex.answer.argument), 7);
    QCOMPARE(int(g_ex.answer.dataLength), int(proto::kMeasurementFrameSize));
    QCOMPARE(Crc8(g_ex.rx, proto::kOffData, proto::kMeasurementFrameSize), g_ex.answer.dataCrc);
    QVERIFY2(exchangeOnce(5) == 1, sensorLink().statusText);
    QCOMPARE(int(g_ex.answer.command), 5);
    QCOMPARE(int(g_ex.answer.argument), kSerialNumber);
}

}  // namespace

class TstFaultMatrix : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The simulator's pty under a name that stays when a hang-up replaces the pty.
    QString ptyLink() const { return m_dir.filePath("sensor-tty"); }

private slots:
    void init() { sensorLink().reset(); }
    void cleanup() {
        closeLinkAndMap(sensorLink());
        sensorLink().abortWait = 0;
    }

    // One fault in the answer to a measurement request (command 8, argument 0).
    void answerFault_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");    // the link's status text after a failure
        QTest::addColumn<bool>("linkGoesDown");  // the fault closes the link: open it again
        struct Case {
            const char* name;
            QStringList args;
            int result;
            const char* status;
            bool linkGoesDown = false;
            const char* only = nullptr;  // a fault of one transport
        };
        const Case cases[] = {
            // A flipped bit anywhere in the header spoils its CRC.
            {"bit flipped in the sync byte", {"--flip-bit", "0"}, -1, kHeaderBad},
            {"bit flipped in the command", {"--flip-bit", "10"}, -1, kHeaderBad},
            {"bit flipped in the argument", {"--flip-bit", "17"}, -1, kHeaderBad},
            {"bit flipped in the data length", {"--flip-bit", "37"}, -1, kHeaderBad},
            {"bit flipped in the data CRC", {"--flip-bit", "51"}, -1, kHeaderBad},
            {"bit flipped in the header CRC", {"--flip-bit", "63"}, -1, kHeaderBad},
            {"bit flipped in the data", {"--flip-bit", "100"}, -1, kDataBad},
            {"bit flipped in the header, the rest in single bytes", {"--flip-bit", "3", "--split"}, -1, kHeaderBad},
            {"stray bytes before the sync byte", {"--prefix", "00FF13"}, -1, kHeaderBad},
            {"a stray 0x55 before the sync byte", {"--prefix", "55"}, -1, kHeaderBad},
            {"answer cut short in the header", {"--cut", "5"}, -1, kTimeout},
            {"answer cut short in the data", {"--cut", "20"}, -1, kTimeout},
            {"answer in single bytes", {"--split"}, 1, ""},
            {"header stall just under the limit", {"--stall", "0:L-300"}, 1, ""},
            {"header stall just over the limit", {"--stall", "0:L+300"}, -1, kTimeout},
            {"data stall just under the limit", {"--stall", "8:L-300"}, 1, ""},
            {"data stall just over the limit", {"--stall", "8:L+300"}, -1, kTimeout},
            // It lands while the next exchange waits.
            {"late answer after the time-out", {"--delay", "L+600"}, -1, kTimeout},
            {"no answer", {"--silent"}, -1, kTimeout},
            {"length larger than the receive buffer", {"--oversized-length"}, -1, kTooLong},
            {"length 0xFFFF", {"--length", "65535"}, -1, kTooLong},
            {"length more than the data sent", {"--length", "40"}, -1, kTimeout},
            {"length less than the data sent", {"--length", "30"}, -1, kDataBad},
            // Skipped whole as a late answer to another request; the own one never comes.
            {"wrong command echoed", {"--wrong-command", "9"}, -1, kTimeout},
            {"error answer 1", {"--error-answer", "1"}, -1, "INVALIDE ORDER NUMBER!"},
            {"error answer 2", {"--error-answer", "2"}, -1, "COMM ERROR! YOU MAY REDUCE BAUDRATE!"},
            {"error answer 7", {"--error-answer", "7"}, -1, kCallersText},
            {"two answers to one request", {"--twice"}, 1, ""},
            {"link goes down mid-frame", {"--hang-up-at", "20"}, -1, kTimeout, true},
            {"link goes down mid-header", {"--hang-up-at", "3"}, -1, kTimeout, true},
            {"connection reset mid-frame", {"--hang-up-at", "20", "--reset"}, -1, kTimeout, true, "tcp"},
        };
        for (const QString& t : transports())
            for (const Case& c : cases)
                if (!c.only || t == c.only)
                    QTest::addRow("%s %s", qPrintable(t), c.name)
                        << t << withLimit(c.args, limitMs(t)) << c.result << QString(c.status) << c.linkGoesDown;
    }
    void answerFault() {
        QFETCH(QString, transport);
        QFETCH(QStringList, simArgs);
        QFETCH(int, result);
        QFETCH(QString, status);
        QFETCH(bool, linkGoesDown);
        SimProcess sim;
        // The fault hits one measurement answer: the ones after it are good again.
        QVERIFY2(sim.start(simArgs + QStringList{"--fault-command", "8", "--fault-count", "1", "--pty-link", ptyLink()}),
                 qPrintable(sim.error()));
        QVERIFY2(openLink(sensorLink(), transport, sim, kSimComPort, ptyLink()), sensorLink().statusText);
        sensorLink().setStatusText(kCallersText);
        QCOMPARE(exchangeOnce(8), result);
        if (result == 1) {
            QCOMPARE(int(g_ex.answer.command), 8);
            QCOMPARE(int(g_ex.answer.argument), 0);
            QCOMPARE(int(g_ex.answer.dataLength), int(proto::kMeasurementFrameSize));
            QCOMPARE(Crc8(g_ex.rx, proto::kOffData, proto::kMeasurementFrameSize), g_ex.answer.dataCrc);
        } else {
            QCOMPARE(QString::fromLatin1(sensorLink().statusText), status);
        }
        if (linkGoesDown) {
            // The transport noticed: the link shows as closed, as the window sees it.
            QTRY_VERIFY(!linkOpen(transport));
            QVERIFY2(openLink(sensorLink(), transport, sim, kSimComPort, ptyLink()), sensorLink().statusText);
        }
        QVERIFY(linkOpen(transport));
        nextExchangesWork();
    }

    // A link that does not open, then the one that does.
    void openFault_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("where");      // host, or what the pty's name points to
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("status");  // any of these
        const QStringList all = transports();
        if (all.contains("tcp")) {
            // Port 1 needs a server nobody runs here.
            QTest::newRow("tcp refused connect") << "tcp" << "127.0.0.1" << "1" << QStringList{"FailedToConnect"};
            QTest::newRow("tcp host name does not resolve")
                << "tcp" << "no-such-host.invalid" << "5000" << QStringList{"UnableToEstablishConnection", "TimeOutError"};
        }
        if (all.contains("pty")) {
            QTest::newRow("pty device gone") << "pty" << "" << "" << QStringList{"No serial port found"};
            QTest::newRow("pty name points to no terminal") << "pty" << "/dev/null" << "" << QStringList{"No serial port found"};
        }
    }
    void openFault() {
        QFETCH(QString, transport);
        QFETCH(QString, where);
        QFETCH(QString, port);
        QFETCH(QStringList, status);
        SimProcess sim;
        QVERIFY2(sim.start({"--pty-link", ptyLink()}), qPrintable(sim.error()));
        if (transport == "tcp") {
            sensorLink().settings.CommType = kCommTcp;
            std::snprintf(sensorLink().settings.IpAddress, sizeof sensorLink().settings.IpAddress, "%s", qPrintable(where));
            std::snprintf(sensorLink().settings.TcpPortText, sizeof sensorLink().settings.TcpPortText, "%s", qPrintable(port));
            QCOMPARE(ConnectTcp(sensorLink()), 0);
        } else {
            // The device is unplugged, or its name now points elsewhere.
            const QString target = QFile::symLinkTarget(ptyLink());
            QVERIFY(QFile::remove(ptyLink()));
            if (!where.isEmpty()) QVERIFY(QFile::link(where, ptyLink()));
            sensorLink().settings.CommType = kCommRs232;
            MapComPort(kSimComPort, QFile::encodeName(ptyLink()).constData());
            QVERIFY(OpenSerialPort(sensorLink(), kSimComPort, 4) < 0);
            QFile::remove(ptyLink());
            QVERIFY(QFile::link(target, ptyLink()));
        }
        QVERIFY2(status.contains(QString::fromLatin1(sensorLink().statusText)), sensorLink().statusText);
        QVERIFY(!linkOpen(transport));
        QVERIFY2(openLink(sensorLink(), transport, sim, kSimComPort, ptyLink()), sensorLink().statusText);
        nextExchangesWork();
    }
};

QTEST_GUILESS_MAIN(TstFaultMatrix)
#include "tst_fault_matrix.moc"
