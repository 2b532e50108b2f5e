// One table of exchanges, run against the simulator over TCP loopback and over a pty.
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "events.h"
#include "transport.h"
#include "frame.h"
#include "link_fixture.h"

using namespace link_fixture;

namespace {

// The exchange of the test body: its answer stays for the checks.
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

// A raw pty whose other end the panel opens as COM 8 at 115200 bit/s: the
// master, or -1 when that fails.
int panelOnPty(int extraFlags = 0) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | extraFlags);
    if (master < 0) return -1;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return -1;
    }
    MapComPort(8, ::ptsname(master));
    sensorLink().settings.CommType = kCommRs232;
    if (OpenSerialPort(sensorLink(), 8, 4) != 1) {
        ::close(master);
        return -1;
    }
    return master;
}

// A frame as the sensor sends it by itself: `counter` in the argument and in
// the first data byte.
QByteArray triggerFrame(std::uint8_t command, std::uint16_t counter) {
    Exchange ex;
    std::uint8_t data[proto::kTriggerSampleSize] = {std::uint8_t(counter), 0, 2, 0, 3, 0, 4, 0, 5, 0, 0, 0};
    BuildRequest(ex, command, counter, data, sizeof data);
    return QByteArray(reinterpret_cast<const char*>(ex.tx), int(proto::kHeaderSize + sizeof data));
}

}  // namespace

class TstTransceive : public QObject {
    Q_OBJECT
private slots:
    void init() { sensorLink().reset(); }
    void cleanup() { closeLinkAndMap(sensorLink()); }

    void exchange_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("dataLength");
        QTest::addColumn<QString>("status");  // expected the link's status text after a failure
        struct Case {
            const char* name;
            QStringList args;
            int command, result, dataLength;
            const char* status;
        };
        const Case cases[] = {
            {"echo", {}, 5, 1, 0, ""},
            {"measurement", {}, 8, 1, 36, ""},
            {"video block", {}, 9, 1, 512, ""},
            {"answer in single bytes", {"--split"}, 8, 1, 36, ""},
            {"bad header crc", {"--bad-header-crc"}, 8, -1, 0, "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!"},
            {"wrong sync, good crc", {"--bad-sync"}, 8, -1, 0, "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!"},
            {"bad data crc", {"--bad-data-crc"}, 8, -1, 0, "ATTENTION! RECEIVED DATA FRAME IS INCORRECT!"},
            {"error answer 1", {"--error-answer", "1"}, 8, -1, 0, "INVALIDE ORDER NUMBER!"},
            {"error answer 2", {"--error-answer", "2"}, 8, -1, 0, "COMM ERROR! YOU MAY REDUCE BAUDRATE!"},
            {"error answer 5 keeps the text", {"--error-answer", "5"}, 8, -1, 0, "caller's text"},
            {"oversized dataLength", {"--oversized-length"}, 8, -1, 0, "ATTENTION! ANSWER TOO LONG FOR THE RECEIVE BUFFER!"},
            {"no answer", {"--silent"}, 8, -1, 0, "TIMEOUT!"},
        };
        for (const QString& t : transports())
            for (const Case& c : cases)
                QTest::addRow("%s %s", qPrintable(t), c.name)
                    << t << c.args << c.command << c.result << c.dataLength << QString(c.status);
    }
    void exchange() {
        QFETCH(QString, transport);
        QFETCH(QStringList, simArgs);
        QFETCH(int, command);
        QFETCH(int, result);
        QFETCH(int, dataLength);
        QFETCH(QString, status);
        SimProcess sim;
        // Faults hit the measurement only, so the same link can be used again after.
        QVERIFY2(sim.start(simArgs + QStringList{"--fault-command", "8"}), qPrintable(sim.error()));
        QVERIFY2(openLink(sensorLink(), transport, sim), sensorLink().statusText);
        sensorLink().setStatusText("caller's text");
        QCOMPARE(exchangeOnce(command), result);
        if (result == 1) {
            QCOMPARE(int(g_ex.answer.command), command);
            QCOMPARE(int(g_ex.answer.dataLength), dataLength);
            QCOMPARE(Crc8(g_ex.rx, 8, dataLength), g_ex.answer.dataCrc);
        } else {
            QCOMPARE(QString::fromLatin1(sensorLink().statusText), status);
        }
        // Whatever went wrong, nothing of it leaks into the next exchange.
        QVERIFY2(exchangeOnce(7) == 1, sensorLink().statusText);
        QCOMPARE(int(g_ex.answer.command), 7);
    }

    void abortEndsTheWait_data() {
        QTest::addColumn<QString>("transport");
        for (const QString& t : transports()) QTest::newRow(qPrintable(t)) << t;
    }
    void abortEndsTheWait() {
        QFETCH(QString, transport);
        SimProcess sim;
        QVERIFY(sim.start({"--silent"}));
        QVERIFY(openLink(sensorLink(), transport, sim));
        sensorLink().setStatusText("before");
        QTimer::singleShot(100, [] { sensorLink().setAbortWait(1); });
        const double t0 = ui::Timer();
        QCOMPARE(exchangeOnce(5), -1);
        QVERIFY2(ui::Timer() - t0 < 1.0, "the abort did not end the wait at once");
        QCOMPARE(QByteArray(sensorLink().statusText), QByteArray("before"));
        sensorLink().abortWait = 0;
    }

    void lateAnswerIsNotTakenForTheNext_data() {
        QTest::addColumn<QString>("transport");
        for (const QString& t : transports()) QTest::newRow(qPrintable(t)) << t;
    }
    void lateAnswerIsNotTakenForTheNext() {
        QFETCH(QString, transport);
        SimProcess sim;
        // Only the measurement answers late, after the exchange has given up.
        QVERIFY(sim.start({"--delay", "2300", "--fault-command", "8"}));
        QVERIFY(openLink(sensorLink(), transport, sim));
        QCOMPARE(exchangeOnce(8), -1);
        QCOMPARE(QByteArray(sensorLink().statusText), QByteArray("TIMEOUT!"));
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(exchangeOnce(7) == 1, sensorLink().statusText);
            QCOMPARE(int(g_ex.answer.command), 7);
            QVERIFY(g_ex.answer.dataLength >= 72);
        }
    }

    // A second exchange started while one waits (a callback run by the wait)
    // is refused with a result of its own and leaves the waiting one alone:
    // its request and answer (the data is checked against its own header),
    // its the link's status text and its outcome. The refused request never reaches the
    // sensor.
    void nestedExchangeLeavesTheWaitingOneAlone_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("fault");
        const QStringList slowBlock{"--fault-command", "9", "--delay", "400"};
        const QStringList byteByByte{"--fault-command", "9", "--split"};
        for (const QString& t : transports()) {
            QTest::addRow("%s slow answer", qPrintable(t)) << t << slowBlock << 1 << "caller's text" << int(ExchangeFault::None);
            QTest::addRow("%s answer byte by byte", qPrintable(t))
                << t << byteByByte << 1 << "caller's text" << int(ExchangeFault::None);
            QTest::addRow("%s bad data crc", qPrintable(t))
                << t << (byteByByte + QStringList{"--bad-data-crc"}) << -1 << "ATTENTION! RECEIVED DATA FRAME IS INCORRECT!"
                << int(ExchangeFault::BadData);
        }
    }
    void nestedExchangeLeavesTheWaitingOneAlone() {
        QFETCH(QString, transport);
        QFETCH(QStringList, simArgs);
        QFETCH(int, result);
        QFETCH(QString, status);
        QFETCH(int, fault);
        SimProcess sim;
        QVERIFY(sim.start(simArgs));
        QVERIFY(openLink(sensorLink(), transport, sim));
        sensorLink().setStatusText("caller's text");
        int nested = 0;
        static Exchange other;
        other.fault = ExchangeFault::None;
        QByteArray textBefore, textAfter;
        int outcomeBefore = -1, outcomeAfter = -1;
        // 150 ms into the wait for the block: a SEND with data.
        QTimer::singleShot(150, [&] {
            QVERIFY(ExchangeInProgress(sensorLink()));
            textBefore = sensorLink().statusText;
            outcomeBefore = int(LastExchangeOutcome(sensorLink()).fault);
            const std::uint8_t frame[proto::kParameterFrameSize] = {1, 2, 3};
            BuildRequest(other, proto::kCmdStoreParamRam, 0, frame, sizeof frame);
            nested = Transceive(sensorLink(), other);
            textAfter = sensorLink().statusText;
            outcomeAfter = int(LastExchangeOutcome(sensorLink()).fault);
        });
        const int rc = exchangeOnce(9);
        // The refused one: its own result and fault, nothing else touched.
        QCOMPARE(nested, -1);
        QCOMPARE(int(other.fault), int(ExchangeFault::Busy));
        QCOMPARE(textBefore, QByteArray("caller's text"));
        QCOMPARE(textAfter, textBefore);
        QCOMPARE(outcomeAfter, outcomeBefore);
        // The waiting one ends as it would have without it.
        QCOMPARE(rc, result);
        QCOMPARE(QString::fromLatin1(sensorLink().statusText), status);
        QCOMPARE(int(LastExchangeOutcome(sensorLink()).fault), fault);
        QCOMPARE(int(g_ex.fault), fault);
        if (result == 1) {
            QCOMPARE(int(g_ex.request.command), 9);
            QCOMPARE(int(g_ex.answer.dataLength), 512);
            QCOMPARE(Crc8(g_ex.rx, 8, 512), g_ex.answer.dataCrc);
        }
        QVERIFY2(exchangeOnce(5) == 1, sensorLink().statusText);
        QVERIFY(!sim.requests().contains("REQ 1 0 54"));
    }

    // An answer that arrived while the wait could not look (a callback held
    // the thread past the time limit) is on time.
    void answerAlreadyThereBeatsTheDeadline_data() {
        QTest::addColumn<QString>("transport");
        for (const QString& t : transports()) QTest::newRow(qPrintable(t)) << t;
    }
    void answerAlreadyThereBeatsTheDeadline() {
        QFETCH(QString, transport);
        SimProcess sim;
        QVERIFY(sim.start());
        QVERIFY(openLink(sensorLink(), transport, sim));
        const double limit = ActiveTransport(sensorLink())->answerLimit;
        QTimer::singleShot(0, [limit] { QThread::msleep(static_cast<unsigned long>(limit * 1000 + 500)); });
        QVERIFY2(exchangeOnce(8) == 1, sensorLink().statusText);
        QCOMPARE(int(g_ex.answer.dataLength), 36);
    }

    // Frames the sensor sends by itself (command 18) are kept in order while
    // exchanges go on, and are read without a request too.
    void unaskedFramesAreKept_data() {
        QTest::addColumn<QString>("transport");
        for (const QString& t : transports()) QTest::newRow(qPrintable(t)) << t;
    }
    void unaskedFramesAreKept() {
        QFETCH(QString, transport);
        SimProcess sim;
        // Word 17 is RS-232-Mode: 1 makes the sensor send trigger frames.
        QVERIFY(sim.start({"--param", "17=1", "--trigger-period", "20"}));
        QVERIFY(openLink(sensorLink(), transport, sim));
        ClearUnaskedFrames(sensorLink());
        const double t0 = ui::Timer();
        while (ui::Timer() - t0 < 0.5) QVERIFY2(exchangeOnce(8) == 1, sensorLink().statusText);
        ui::DelayWithEventProcessing(0.2);
        CollectUnaskedFrames(sensorLink());
        const std::size_t kept = UnaskedFramesWaiting(sensorLink());
        QVERIFY2(kept >= 10, qPrintable(QString::number(kept)));
        UnaskedFrame f;
        int previous = -1;
        while (TakeUnaskedFrame(sensorLink(), &f)) {
            QCOMPARE(int(f.dataLength), int(proto::kTriggerSampleSize));
            QVERIFY(int(f.argument) > previous);
            previous = f.argument;
        }
        QCOMPARE(UnaskedFramesLost(sensorLink()), std::size_t(0));
    }

    // Frames the sensor sends by itself, as bytes arrive on a real pty: back
    // to back in one read, after bytes that start no frame, after a header
    // with a bad CRC or another command, and split across two reads.
    void unaskedFramesFromARaggedStream() {
        if (!transports().contains("pty")) QSKIP("serial not in this run");
        const int master = panelOnPty();
        QVERIFY(master >= 0);
        ClearUnaskedFrames(sensorLink());
        const auto frame = [](std::uint8_t command, std::uint16_t counter) { return triggerFrame(command, counter); };
        QByteArray badCrc = frame(18, 99);
        badCrc[proto::kOffHeaderCrc] = char(badCrc[proto::kOffHeaderCrc] ^ 0x01);
        const QByteArray last = frame(18, 5);
        const QByteArray bytes = frame(18, 1) + frame(18, 2) + QByteArray("\x55\x12junk", 6) + frame(18, 3) + badCrc +
                                 frame(8, 98) + frame(18, 4) + last.left(7);
        QCOMPARE(::write(master, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
        ui::DelayWithEventProcessing(0.2);
        QCOMPARE(CollectUnaskedFrames(sensorLink()), 4);
        QCOMPARE(::write(master, last.constData() + 7, std::size_t(last.size() - 7)), ssize_t(last.size() - 7));
        ui::DelayWithEventProcessing(0.2);
        QCOMPARE(CollectUnaskedFrames(sensorLink()), 1);
        QList<int> counters;
        UnaskedFrame f;
        while (TakeUnaskedFrame(sensorLink(), &f)) {
            QCOMPARE(int(f.data[0]), int(f.argument));
            counters << f.argument;
        }
        QCOMPARE(counters, (QList<int>{1, 2, 3, 4, 5}));
        CloseSerialPort(sensorLink());
        ::close(master);
    }

    // On a real pty, without a request: a frame whose data stops short is
    // given up once the data time-out (1.5 s) has passed since its header
    // came, and the next frame, sent after it, is read whole. Frames already
    // in the driver, far more than the panel's queue holds, go with
    // ClearUnaskedFrames: only what is sent after it is read.
    void unaskedFrameCutShortAndTheDriversBacklog() {
        if (!transports().contains("pty")) QSKIP("serial not in this run");
        const int master = panelOnPty(O_NONBLOCK);
        QVERIFY(master >= 0);
        ClearUnaskedFrames(sensorLink());
        const auto frame = [](std::uint16_t counter) { return triggerFrame(proto::kCmdTriggerSample, counter); };
        const auto send = [&](const QByteArray& bytes) {
            QCOMPARE(::write(master, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
        };
        const auto taken = [] {
            QList<int> counters;
            UnaskedFrame f;
            while (TakeUnaskedFrame(sensorLink(), &f)) counters << f.argument;
            return counters;
        };

        // Looked at when the time-out ends (UnaskedFrameDeadline): the header
        // goes, and the rest of the frame, coming late, is no frame.
        send(frame(1).left(14));
        ui::DelayWithEventProcessing(0.1);
        QCOMPARE(CollectUnaskedFrames(sensorLink()), 0);
        QVERIFY(UnaskedFrameDeadline(sensorLink()) > ui::Timer());
        ui::DelayWithEventProcessing(UnaskedFrameDeadline(sensorLink()) - ui::Timer() + 0.01);
        QCOMPARE(CollectUnaskedFrames(sensorLink()), 0);
        QCOMPARE(UnaskedFrameDeadline(sensorLink()), 0.0);
        send(frame(1).mid(14) + frame(2));
        ui::DelayWithEventProcessing(0.1);
        CollectUnaskedFrames(sensorLink());
        QCOMPARE(taken(), QList<int>{2});

        // Looked at only after the next frame came: the bytes taken for the
        // cut frame's data do not check out, and the next frame is read whole.
        send(frame(4).left(14));
        ui::DelayWithEventProcessing(0.1);
        CollectUnaskedFrames(sensorLink());
        ui::DelayWithEventProcessing(UnaskedFrameDeadline(sensorLink()) - ui::Timer() + 0.01);
        send(frame(5));
        ui::DelayWithEventProcessing(0.1);
        CollectUnaskedFrames(sensorLink());
        QCOMPARE(taken(), QList<int>{5});

        // The driver filled with frames while nobody reads: more than twice
        // the panel's own queue.
        std::size_t backlog = 0;
        for (std::uint16_t i = 100;; ++i) {
            const QByteArray f = frame(i);
            const ssize_t n = ::write(master, f.constData(), std::size_t(f.size()));
            if (n <= 0) break;
            backlog += std::size_t(n);
        }
        QVERIFY2(backlog >= 2 * kSerialQueueSize, qPrintable(QString::number(backlog)));
        ClearUnaskedFrames(sensorLink());
        send(frame(3));
        ui::DelayWithEventProcessing(0.1);
        CollectUnaskedFrames(sensorLink());
        QCOMPARE(taken(), QList<int>{3});
        QCOMPARE(TakeUnaskedLineErrors(sensorLink()), 0);
        CloseSerialPort(sensorLink());
        ::close(master);
    }

    // The driver holds bytes while the panel's queue (4096 bytes) is full and
    // nobody reads: they stay in the driver, and every byte is read, in
    // order, once the reader takes from the queue. A pty has no overrun
    // counters: no input is reported lost.
    void fullQueueLeavesTheRestInTheDriver() {
        if (!transports().contains("pty")) QSKIP("serial not in this run");
        const int master = panelOnPty(O_NONBLOCK);
        QVERIFY(master >= 0);
        Transport& t = SerialTransport(sensorLink());
        // Numbered bytes, written while the reader does not run, as many as the driver takes.
        QByteArray sent;
        for (;;) {
            char block[256];
            for (std::size_t i = 0; i < sizeof block; ++i) block[i] = char((sent.size() + qsizetype(i)) * 7 % 251);
            const ssize_t n = ::write(master, block, sizeof block);
            if (n <= 0) break;
            sent.append(block, int(n));
        }
        QVERIFY2(sent.size() > qsizetype(2 * kSerialQueueSize), qPrintable(QString::number(sent.size())));
        // The event loop runs while the queue is full: the driver keeps the rest.
        ui::DelayWithEventProcessing(0.2);
        QCOMPARE(t.waiting(), kSerialQueueSize);
        QByteArray got;
        const double end = ui::Timer() + 5.0;
        while (got.size() < sent.size() && ui::Timer() < end) {
            std::uint8_t buffer[700];
            const std::size_t n = t.peek(buffer, sizeof buffer);
            got.append(reinterpret_cast<const char*>(buffer), int(n));
            t.take(n);
            ui::WaitForEventsUntil(ui::Timer() + 0.05);
        }
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
        QCOMPARE(SerialErrorStatus(sensorLink()), 0);
        CloseSerialPort(sensorLink());
        ::close(master);
    }

    void serverDisconnect() {
        if (!transports().contains("tcp")) QSKIP("TCP not in this run");
        SimProcess sim;
        QVERIFY(sim.start({"--disconnect-after", "1"}));
        QVERIFY(openLink(sensorLink(), "tcp", sim));
        QCOMPARE(exchangeOnce(5), 1);
        QTRY_COMPARE(sensorLink().settings.TcpConnected, 0);
        QCOMPARE(sensorLink().settings.TcpHandle, 0u);
        QCOMPARE(QByteArray(sensorLink().statusText), QByteArray("SERVER HAS CLOSED CONNECTION!"));
        QCOMPARE(exchangeOnce(5), -1);
        QCOMPARE(QByteArray(sensorLink().statusText), QByteArray("TIMEOUT!"));
    }

    void openFailures_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("where");  // host, or COM port number
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("texts");  // any of these
        QTest::newRow("COM port 300") << "serial" << "300" << "" << QStringList{"Invalid port number"};
        QTest::newRow("COM port with no device") << "serial" << "200" << "" << QStringList{"No serial port found"};
        QTest::newRow("COM port that is no tty") << "serial" << "/dev/null" << "" << QStringList{"No serial port found"};
        QTest::newRow("refused") << "tcp" << "127.0.0.1" << "1" << QStringList{"FailedToConnect"};
        QTest::newRow("port text abc") << "tcp" << "127.0.0.1" << "abc" << QStringList{"InvalidParameter"};
        QTest::newRow("name does not resolve") << "tcp" << "no-such-host.invalid" << "5000"
                                               << QStringList{"UnableToEstablishConnection", "TimeOutError"};
        QTest::newRow("empty address") << "tcp" << "" << "5000" << QStringList{"InvalidParameter"};
    }
    void openFailures() {
        QFETCH(QString, transport);
        QFETCH(QString, where);
        QFETCH(QString, port);
        QFETCH(QStringList, texts);
        QByteArray shown;
        static QByteArray* sink;
        sink = &shown;
        sensorLink().hooks = {[](const char* t) { *sink = t; }, nullptr, nullptr, nullptr, nullptr};
        if (transport == "serial") {
            int number = where.toInt();
            if (number == 0) {
                number = 9;
                MapComPort(9, where.toLocal8Bit().constData());
            }
            QVERIFY(OpenSerialPort(sensorLink(), std::uint16_t(number), 4) < 0);
            QCOMPARE(sensorLink().settings.SerialOpen, 0);
        } else {
            std::snprintf(sensorLink().settings.IpAddress, sizeof sensorLink().settings.IpAddress, "%s", qPrintable(where));
            std::snprintf(sensorLink().settings.TcpPortText, sizeof sensorLink().settings.TcpPortText, "%s", qPrintable(port));
            QCOMPARE(ConnectTcp(sensorLink()), 0);
            QCOMPARE(sensorLink().settings.TcpConnected, 0);
        }
        sensorLink().hooks = {};
        QVERIFY2(texts.contains(QString::fromLatin1(sensorLink().statusText)), sensorLink().statusText);
        QCOMPARE(shown, QByteArray(sensorLink().statusText));
    }

    void serialLineSettings_data() {
        QTest::addColumn<int>("baudIndex");
        QTest::addColumn<int>("speed");
        QTest::newRow("9600") << 0 << int(B9600);
        QTest::newRow("57600") << 3 << int(B57600);
        QTest::newRow("index 7 opens at 115200") << 7 << int(B115200);
    }
    void serialLineSettings() {
        if (!transports().contains("pty")) QSKIP("serial not in this run");
        QFETCH(int, baudIndex);
        QFETCH(int, speed);
        SimProcess sim;
        QVERIFY(sim.start());
        MapComPort(3, sim.ptyPath().toLocal8Bit().constData());
        QCOMPARE(OpenSerialPort(sensorLink(), 3, std::uint16_t(baudIndex)), 1);
        QCOMPARE(QByteArray(sensorLink().statusText), QByteArray("RS232 open-com-port: successful!"));
        termios tio{};
        QCOMPARE(tcgetattr(SerialFd(sensorLink()), &tio), 0);
        QCOMPARE(int(cfgetospeed(&tio)), speed);
        QCOMPARE(int(tio.c_cflag & CSIZE), int(CS8));
        QCOMPARE(int(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS)), 0);
        QCOMPARE(int(tio.c_iflag & (IXON | IXOFF)), 0);
        QCOMPARE(int(tio.c_lflag & ICANON), 0);
        QCOMPARE(SerialErrorStatus(sensorLink()), 0);  // a pty has no error counters
    }
};

QTEST_GUILESS_MAIN(TstTransceive)
#include "tst_transceive.moc"
