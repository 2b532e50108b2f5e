// Two links in one process, each to a simulator of its own, over TCP
// loopback and over a pty: the sensor commands on one link reach its sensor
// alone, and what one link receives, waits for or fails with stays its own.
#include <QtTest>

#include <cstring>
#include <memory>

#include "commands.h"
#include "events.h"
#include "frame.h"
#include "link_fixture.h"
#include "parameter_record.h"
#include "serial.h"

using link_fixture::openLink;

namespace {

// What tells the two simulators apart: serial number, firmware text, and the
// start value of parameter words 6 (Teach-Value) and 7 (Upper-Tolerance).
struct SensorConfig {
    std::uint16_t serial;
    const char* firmware;
    std::uint16_t teach;
    std::uint16_t upper;
};
const SensorConfig kFirst{1111, "DURAX-TB FIRST SENSOR SN1111", 3000, 4100};
const SensorConfig kSecond{2222, "DURAX-TB SECOND SENSOR SN2222", 3500, 4700};

QStringList argsOf(const SensorConfig& c, const QStringList& more = {}) {
    return QStringList{"--serial", QString::number(c.serial), "--firmware-text", c.firmware, "--param",
                       QString("6=%1").arg(c.teach), "--param", QString("7=%1").arg(c.upper)} +
           more;
}

// The request lines a simulator printed for `command`.
int requestsFor(SimProcess& sim, int command) {
    int n = 0;
    for (const QByteArray& line : sim.requests())
        if (line.startsWith("REQ " + QByteArray::number(command) + ' ')) ++n;
    return n;
}

// Transports of the two links: every pair.
void addTransportPairs() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("tcp+pty") << "tcp" << "pty";
    QTest::newRow("pty+tcp") << "pty" << "tcp";
    QTest::newRow("tcp+tcp") << "tcp" << "tcp";
    QTest::newRow("pty+pty") << "pty" << "pty";
}

// The two links of a test and their simulators; links close before the
// simulators stop.
struct TwoSensors {
    SimProcess simA, simB;
    std::unique_ptr<Link> a = std::make_unique<Link>();
    std::unique_ptr<Link> b = std::make_unique<Link>();

    bool open(const QString& first, const QString& second, const QStringList& moreA = {},
              const QStringList& moreB = {}) {
        return simA.start(argsOf(kFirst, moreA)) && simB.start(argsOf(kSecond, moreB)) &&
               openLink(*a, first, simA, 11) && openLink(*b, second, simB, 12);
    }
    ~TwoSensors() {
        link_fixture::closeLink(*a);
        link_fixture::closeLink(*b);
        ClearComPortMap();
    }
};

// The work a wait puts off, run later by a link's gate: an echo on `link`.
struct PutOff {
    Link* link = nullptr;
    int rc = 0;
    std::uint16_t serial = 0;
    bool ranWhileAnyWaited = false;
    int runs = 0;
};
PutOff g_putOff;
void echoPutOff() {
    ++g_putOff.runs;
    g_putOff.ranWhileAnyWaited = AnyExchangeInProgress();
    g_putOff.rc = SendEcho(*g_putOff.link, &g_putOff.serial);
}

}  // namespace

class TstTwoSessions : public QObject {
    Q_OBJECT

private slots:
    // Echo, firmware text and parameter frame, asked of one sensor and the
    // other in turn: each answer is its own sensor's, and each simulator
    // heard only its own link's requests.
    void interleavedCommands_data() { addTransportPairs(); }
    void interleavedCommands() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        TwoSensors s;
        QVERIFY(s.open(first, second));
        for (int round = 0; round < 2; ++round) {
            std::uint16_t serialA = 0, serialB = 0;
            QCOMPARE(SendEcho(*s.a, &serialA), 1);
            QCOMPARE(SendEcho(*s.b, &serialB), 1);
            QCOMPARE(serialA, kFirst.serial);
            QCOMPARE(serialB, kSecond.serial);

            char rawA[kRawFirmwareTextSize + 1] = "", rawB[kRawFirmwareTextSize + 1] = "";
            serialA = serialB = 0;
            QCOMPARE(ReadFirmwareText(*s.b, rawB, &serialB), int(kRawFirmwareTextSize));
            QCOMPARE(ReadFirmwareText(*s.a, rawA, &serialA), int(kRawFirmwareTextSize));
            QCOMPARE(QByteArray(rawA), QByteArray(kFirst.firmware));
            QCOMPARE(QByteArray(rawB), QByteArray(kSecond.firmware));
            QCOMPARE(serialA, kFirst.serial);
            QCOMPARE(serialB, kSecond.serial);

            ParameterFrameRecord frameA{}, frameB{};
            QCOMPARE(ReadParameterFrame(*s.a, false, &frameA), 1);
            QCOMPARE(ReadParameterFrame(*s.b, true, &frameB), 1);
            QCOMPARE(frameA.TeachValue, kFirst.teach);
            QCOMPARE(frameA.UpperTolerance, kFirst.upper);
            QCOMPARE(frameB.TeachValue, kSecond.teach);
            QCOMPARE(frameB.UpperTolerance, kSecond.upper);
        }
        QTRY_COMPARE(requestsFor(s.simA, proto::kCmdEcho), 2);
        QTRY_COMPARE(requestsFor(s.simB, proto::kCmdEcho), 2);
        QTRY_COMPARE(requestsFor(s.simA, proto::kCmdFirmwareInfo), 2);
        QTRY_COMPARE(requestsFor(s.simB, proto::kCmdFirmwareInfo), 2);
        QTRY_COMPARE(requestsFor(s.simA, proto::kCmdReadParamRam), 2);
        QTRY_COMPARE(requestsFor(s.simA, proto::kCmdReadParamEeprom), 0);
        QTRY_COMPARE(requestsFor(s.simB, proto::kCmdReadParamRam), 0);
        QTRY_COMPARE(requestsFor(s.simB, proto::kCmdReadParamEeprom), 2);
    }

    // A frame written to one sensor changes that sensor alone.
    void writeReachesOneSensor_data() { addTransportPairs(); }
    void writeReachesOneSensor() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        TwoSensors s;
        QVERIFY(s.open(first, second));
        ParameterFrameRecord frame{};
        QCOMPARE(ReadParameterFrame(*s.a, false, &frame), 1);
        frame.UpperTolerance = 5123;
        QCOMPARE(WriteParameterFrame(*s.a, false, frame), 1);

        ParameterFrameRecord backA{}, backB{};
        QCOMPARE(ReadParameterFrame(*s.b, false, &backB), 1);
        QCOMPARE(ReadParameterFrame(*s.a, false, &backA), 1);
        QCOMPARE(backA.UpperTolerance, std::uint16_t(5123));
        QCOMPARE(backA.TeachValue, kFirst.teach);
        QCOMPARE(backB.UpperTolerance, kSecond.upper);
        QCOMPARE(backB.TeachValue, kSecond.teach);
        QTRY_VERIFY(s.simA.requests().contains("REQ 1 0 54"));
        QTRY_COMPARE(requestsFor(s.simB, proto::kCmdStoreParamRam), 0);
    }

    // One sensor sends trigger frames unasked (every 20 ms, arguments counting
    // from 0) while the other is asked again and again: the frames are kept
    // by the first link only, all of them, in order.
    void unaskedFramesStayOnTheirLink_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("tcp+pty") << "tcp" << "pty";
        QTest::newRow("pty+tcp") << "pty" << "tcp";
    }
    void unaskedFramesStayOnTheirLink() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        TwoSensors s;
        QVERIFY(s.open(first, second, {"--param", "17=1", "--trigger-period", "20"}));
        // The sensor sends to a link that has sent a request.
        QCOMPARE(SendEcho(*s.a, nullptr), 1);
        const double end = ui::Timer() + 0.5;
        int echoes = 0;
        while (ui::Timer() < end) {
            std::uint16_t serial = 0;
            QCOMPARE(SendEcho(*s.b, &serial), 1);
            QCOMPARE(serial, kSecond.serial);
            ++echoes;
        }
        QVERIFY(echoes > 0);
        QCOMPARE(UnaskedFramesWaiting(*s.b), std::size_t(0));
        QCOMPARE(CollectUnaskedFrames(*s.b), 0);
        QCOMPARE(UnaskedFramesWaiting(*s.b), std::size_t(0));

        // 500 ms at one frame per 20 ms: well over 5 frames came.
        QTRY_VERIFY(CollectUnaskedFrames(*s.a) >= 0 && UnaskedFramesWaiting(*s.a) >= 5);
        const std::size_t kept = UnaskedFramesWaiting(*s.a);
        for (std::size_t i = 0; i < kept; ++i) {
            UnaskedFrame f;
            QVERIFY(TakeUnaskedFrame(*s.a, &f));
            QCOMPARE(f.argument, std::uint16_t(i));
            QCOMPARE(f.dataLength, std::uint16_t(proto::kTriggerSampleSize));
        }
        QCOMPARE(UnaskedFramesLost(*s.a) + UnaskedFramesDropped(*s.a), std::size_t(0));
        QCOMPARE(UnaskedFramesWaiting(*s.b), std::size_t(0));
    }

    // One link times out (its sensor never answers, or has stopped): its
    // status text and outcome say so; the other link's stay as they were,
    // and it goes on answering.
    void oneTimesOutTheOtherGoesOn_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("stopped");  // else silent
        QTest::newRow("tcp+pty silent") << "tcp" << "pty" << false;
        QTest::newRow("pty+tcp silent") << "pty" << "tcp" << false;
        QTest::newRow("tcp+pty stopped") << "tcp" << "pty" << true;
        QTest::newRow("pty+tcp stopped") << "pty" << "tcp" << true;
    }
    void oneTimesOutTheOtherGoesOn() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, stopped);
        TwoSensors s;
        QVERIFY(s.open(first, second, {}, stopped ? QStringList{} : QStringList{"--silent"}));
        std::uint16_t serial = 0;
        QCOMPARE(SendEcho(*s.a, &serial), 1);
        const QByteArray statusA(s.a->statusText);
        if (stopped) s.simB.stop();

        QCOMPARE(SendEcho(*s.b, &serial), -1);
        QCOMPARE(QByteArray(s.b->statusText), QByteArray("TIMEOUT!"));
        QCOMPARE(LastExchangeOutcome(*s.b).fault, ExchangeFault::TimedOut);
        QCOMPARE(QByteArray(s.a->statusText), statusA);
        QCOMPARE(LastExchangeOutcome(*s.a).fault, ExchangeFault::None);

        serial = 0;
        QCOMPARE(SendEcho(*s.a, &serial), 1);
        QCOMPARE(serial, kFirst.serial);
        char raw[kRawFirmwareTextSize + 1] = "";
        QCOMPARE(ReadFirmwareText(*s.a, raw, nullptr), int(kRawFirmwareTextSize));
        QCOMPARE(QByteArray(raw), QByteArray(kFirst.firmware));
        QCOMPARE(LastExchangeOutcome(*s.b).fault, ExchangeFault::TimedOut);
        // The sensor that went quiet got its request and nothing else.
        if (!stopped) QTRY_COMPARE(requestsFor(s.simB, proto::kCmdEcho), 1);
        QTRY_COMPARE(requestsFor(s.simA, proto::kCmdEcho), 2);
    }

    // Waits nest on the one event loop, so no exchange runs inside another
    // exchange's wait, on its own link or on any other: a second exchange
    // started from a callback of the wait is refused (Busy) before it sends
    // anything; work handed to the gate of either link is put off and runs
    // once the wait has ended, and then talks to its own sensor.
    void noExchangeInsideAnotherWait_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("sameLink");
        QTest::newRow("other link, tcp+pty") << "tcp" << "pty" << false;
        QTest::newRow("other link, pty+tcp") << "pty" << "tcp" << false;
        QTest::newRow("same link, tcp") << "tcp" << "pty" << true;
        QTest::newRow("same link, pty") << "pty" << "tcp" << true;
    }
    void noExchangeInsideAnotherWait() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, sameLink);
        TwoSensors s;
        // The first sensor answers 300 ms late: the callback comes during the wait.
        QVERIFY(s.open(first, second, {"--delay", "300"}));
        Link& other = sameLink ? *s.a : *s.b;
        SimProcess& otherSim = sameLink ? s.simA : s.simB;
        g_putOff = PutOff{};
        g_putOff.link = &other;

        Exchange nested;
        int nestedRc = 0;
        bool calledInsideWait = false;
        std::size_t queuedInsideWait = 0;
        QTimer::singleShot(50, [&] {
            calledInsideWait = ExchangeInProgress(*s.a);
            BuildRequest(nested, proto::kCmdEcho, 0, nullptr, 0);
            nestedRc = Transceive(other, nested);
            WhenLinkFree(other, echoPutOff);
            queuedInsideWait = WaitingActions(other);
        });
        std::uint16_t serial = 0;
        QCOMPARE(SendEcho(*s.a, &serial), 1);
        QCOMPARE(serial, kFirst.serial);
        QVERIFY(calledInsideWait);
        QCOMPARE(nestedRc, -1);
        QCOMPARE(nested.fault, ExchangeFault::Busy);
        QCOMPARE(queuedInsideWait, std::size_t(1));

        // The put-off echo ran once the wait was over, on its own link.
        QCOMPARE(g_putOff.runs, 1);
        QVERIFY(!g_putOff.ranWhileAnyWaited);
        QCOMPARE(g_putOff.rc, 1);
        QCOMPARE(g_putOff.serial, sameLink ? kFirst.serial : kSecond.serial);
        QCOMPARE(WaitingActions(other), std::size_t(0));
        // The refused exchange sent nothing: the simulators heard the test's
        // echo and the put-off one.
        QTRY_COMPARE(requestsFor(otherSim, proto::kCmdEcho), sameLink ? 2 : 1);
        if (!sameLink) QCOMPARE(requestsFor(s.simA, proto::kCmdEcho), 1);
    }

    // A serial port that does not open says why on its own link: status
    // text, cause and hooks; the other link, open on its pty, goes on.
    void openFailureStaysOnItsLink() {
        SimProcess sim;
        QVERIFY(sim.start(argsOf(kFirst)));
        auto a = std::make_unique<Link>();
        auto b = std::make_unique<Link>();
        static QList<QByteArray> shownB, loggedB;
        shownB.clear();
        loggedB.clear();
        b->hooks.showStatus = [](const char* text) { shownB << text; };
        b->hooks.appendLog = [](const char* text) { loggedB << text; };
        QVERIFY(openLink(*a, "pty", sim, 21));
        MapComPort(22, "/nonexistent/ttyDURAX");
        QCOMPARE(OpenSerialPort(*b, 22, 4), int(kSerialNoPortFound));
        QCOMPARE(QByteArray(b->statusText), QByteArray("No serial port found"));
        QVERIFY(QByteArray(SerialOpenCause(*b)).startsWith("/nonexistent/ttyDURAX does not exist"));
        QCOMPARE(shownB, QList<QByteArray>{"No serial port found"});
        QCOMPARE(loggedB, QList<QByteArray>{SerialOpenCause(*b)});
        QCOMPARE(b->settings.SerialOpen, 0);

        QCOMPARE(QByteArray(a->statusText), QByteArray("RS232 open-com-port: successful!"));
        QCOMPARE(QByteArray(SerialOpenCause(*a)), QByteArray());
        QCOMPARE(a->settings.SerialOpen, 1);
        std::uint16_t serial = 0;
        QCOMPARE(SendEcho(*a, &serial), 1);
        QCOMPARE(serial, kFirst.serial);
        QCOMPARE(SendEcho(*b, &serial), -1);
        link_fixture::closeLink(*a);
        ClearComPortMap();
    }

    // The abort flag of one link ends its own wait only.
    void abortEndsItsOwnLinkOnly() {
        TwoSensors s;
        QVERIFY(s.open("tcp", "pty", {}, {"--delay", "300"}));
        s.a->setAbortWait(1);
        std::uint16_t serial = 0;
        QCOMPARE(SendEcho(*s.b, &serial), 1);
        QCOMPARE(serial, kSecond.serial);
        QCOMPARE(SendEcho(*s.a, &serial), -1);
        QCOMPARE(LastExchangeOutcome(*s.a).fault, ExchangeFault::Aborted);
        s.a->setAbortWait(0);
        QCOMPARE(SendEcho(*s.a, &serial), 1);
        QCOMPARE(serial, kFirst.serial);
    }
};

QTEST_GUILESS_MAIN(TstTwoSessions)
#include "tst_two_sessions.moc"
