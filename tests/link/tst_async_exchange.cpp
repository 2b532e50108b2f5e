// Exchanges that do not wait, against the simulator over TCP loopback and a pty:
// answers and faults, the trigger stream between exchanges, a link that closes,
// two links at once and long back-to-back runs.
#include <QtTest>

#include <memory>
#include <vector>

#include "async_exchange.h"
#include "events.h"
#include "frame.h"
#include "link_fixture.h"
#include "protocol.h"

using namespace link_fixture;

namespace {

// Every line the simulator printed after READY.
struct SimOutput {
    // Held by reference: the SimProcess has to outlive this object, so the tests declare it first.
    SimProcess& sim;
    // Reading the process empties its buffer, so what was read is kept here. Each call splits the
    // whole text anew: asking for "REQ " lines does not use up the "TRIG " ones, and a line that
    // arrived in two pieces is whole the next time.
    QByteArray text;
    QList<QByteArray> lines(const char* prefix) {
        text += sim.process().readAllStandardOutput();
        QList<QByteArray> out;
        for (const QByteArray& l : text.split('\n'))
            if (l.startsWith(prefix)) out << l.trimmed();
        return out;
    }
};

// One asynchronous exchange and what its done saw.
struct Run {
    int calls = 0;
    // A value no row expects (they use 1, 0 and -1), so a done that never ran cannot pass for a
    // result.
    int rc = 99;
};

// Clears `run` before the start, so a wait for calls == 1 cannot be satisfied by the exchange
// before. The callback writes through the reference: `run` and `ex` have to live until done has
// run or the exchange is forgotten. Returns false if the start was refused.
bool startRun(AsyncExchanger& ax, Exchange& ex, Run& run) {
    run = Run{};
    return ax.start(ex, [&run](int rc) {
        ++run.calls;
        run.rc = rc;
    });
}

// Reads bytes 8 to 11 as a little-endian signed number: D2 04 00 00 gives 210 + 4 * 256 = 1234.
// Each byte is widened to unsigned first, because a plain uint8_t would be promoted to int and
// shifting it by 24 could reach the sign bit. `data` must hold at least 12 bytes.
std::int32_t mValUm(const std::uint8_t* data) {
    return std::int32_t(std::uint32_t(data[8]) | std::uint32_t(data[9]) << 8 | std::uint32_t(data[10]) << 16 |
                        std::uint32_t(data[11]) << 24);
}

// Counted in 16-bit words: the byte offset in the parameter frame is 2 * 17 = 34.
const int kRs232ModeWord = 17;

// Runs the event loop until `done` holds (true) or `seconds` passed (false).
// Blocks between events: no poll interval slows a chain of exchanges.
template <class Pred>
bool waitUntil(Pred done, double seconds) {
    // An absolute deadline, so that many short wake-ups do not stretch the total wait.
    const double deadline = ui::Timer() + seconds;
    while (!done()) {
        // Checked only after `done` was found false: a condition that came true during the last
        // wait still counts, even past the deadline.
        if (ui::Timer() > deadline) return false;
        // Callbacks run in here, not in `done`, so the predicate sees the state only between
        // events, when a callback has returned completely.
        ui::WaitForEventsUntil(deadline);
    }
    return true;
}

}  // namespace

class TstAsyncExchange : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each data row, failed ones too. A failing QVERIFY or QCOMPARE
    // returns from the test at once and skips its closeLink, so what must not leak into the next
    // row is cleared here.
    void cleanup() { ClearComPortMap(); }

    void exchange_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("simArgs");  // faults hit command 2 only
        QTest::addColumn<int>("command");
        // 1 is a good answer, 0 an error answer from the sensor, -1 an exchange that failed.
        QTest::addColumn<int>("rc");
        QTest::addColumn<int>("fault");
        // The test sets the text to "before" ahead of the exchange, so "before" here means that
        // the exchange must leave the text alone.
        QTest::addColumn<QString>("status");
        // Compared only in rows whose rc is 0 or 1.
        QTest::addColumn<int>("dataLength");
        QTest::addColumn<int>("dataOffset");
        QTest::addColumn<QByteArray>("data");  // expected at dataOffset of the answer's data
        QTest::addColumn<bool>("resync");      // the next exchange first sends an echo
        using F = ExchangeFault;
        // 1234 is 0x04D2, hence D2 then 04. Word 9 starts at byte 2 * 9 = 18, the dataOffset of
        // the rows that use it.
        const QByteArray word9("\xD2\x04", 2);  // --param 9=1234, little endian
        struct Case {
            const char* name;
            QStringList args;
            int command, rc;
            F fault;
            const char* status;
            int dataLength, dataOffset;
            QByteArray data;
            bool resync;
        };
        // The rows with rc -1 are those with resync: after them the link may still hold or await
        // bytes of the failed answer. An error answer is a complete one and leaves the link in
        // step.
        const Case cases[] = {
            {"parameter frame", {}, 2, 1, F::None, "before", 54, 18, word9, false},
            {"firmware text", {"--firmware-text", "DX-TEST 7.1"}, 7, 1, F::None, "before", 72, 0, "DX-TEST 7.1", false},
            {"answer byte by byte", {"--split"}, 2, 1, F::None, "before", 54, 18, word9, false},
            {"answer sent twice", {"--twice"}, 2, 1, F::None, "before", 54, 18, word9, false},
            {"no answer", {"--silent"}, 2, -1, F::TimedOut, "TIMEOUT!", 0, 0, {}, true},
            {"bad header crc", {"--bad-header-crc"}, 2, -1, F::BadHeader,
             "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!", 0, 0, {}, true},
            {"garbage before the answer", {"--prefix", "00FF13"}, 2, -1, F::BadHeader,
             "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!", 0, 0, {}, true},
            {"bad data crc", {"--bad-data-crc"}, 2, -1, F::BadData, "ATTENTION! RECEIVED DATA FRAME IS INCORRECT!", 54,
             0, {}, true},
            {"too long", {"--oversized-length"}, 2, -1, F::TooLong,
             "ATTENTION! ANSWER TOO LONG FOR THE RECEIVE BUFFER!", 0, 0, {}, true},
            {"error answer 1", {"--error-answer", "1"}, 2, 0, F::ErrorAnswer, "INVALIDE ORDER NUMBER!", 0, 0, {}, false},
            {"error answer 4 keeps the text", {"--error-answer", "4"}, 2, 0, F::ErrorAnswer, "before", 0, 0, {}, false},
        };
        // Each case runs on each transport, in rows named like "tcp no answer". The values are
        // copied into the row, so the local array may go when this function returns.
        for (const QString& t : transports())
            for (const Case& c : cases)
                QTest::addRow("%s %s", qPrintable(t), c.name)
                    << t << c.args << c.command << c.rc << int(c.fault) << QString(c.status) << c.dataLength
                    << c.dataOffset << c.data << c.resync;
    }
    // One exchange, then one that works (an echo first where the link fell out
    // of step), then a blocking one on the same link.
    void exchange() {
        QFETCH(QString, transport);
        QFETCH(QStringList, simArgs);
        QFETCH(int, command);
        QFETCH(int, rc);
        QFETCH(int, fault);
        QFETCH(QString, status);
        QFETCH(int, dataLength);
        QFETCH(int, dataOffset);
        QFETCH(QByteArray, data);
        QFETCH(bool, resync);
        SimProcess sim;
        // The row's own arguments come first: the check of the error code below relies on
        // simArgs.value(1) being the number behind "--error-answer".
        QVERIFY2(sim.start(simArgs + QStringList{"--fault-command", "2", "--param", "9=1234"}), qPrintable(sim.error()));
        SimOutput out{sim, {}};
        Link link;
        QVERIFY2(openLink(link, transport, sim), link.statusText);
        AsyncExchanger ax(link);
        // Set after opening, so that nothing the opening may have written is taken for a text of
        // the exchange.
        link.setStatusText("before");

        Exchange ex;
        Run run;
        BuildRequest(ex, std::uint8_t(command), 0, nullptr, 0);
        QVERIFY(startRun(ax, ex, run));
        QCOMPARE(run.calls, 0);  // never inside start()
        QVERIFY(ax.inFlight());
        // A second start is refused while the first is in flight and must not disturb it: the wait
        // below still expects the first one's done. QFAIL returns only from the lambda, but it
        // marks the test as failed all the same.
        QVERIFY(!ax.start(ex, [](int) { QFAIL("a refused start must not call back"); }));
        QVERIFY(waitUntil([&] { return run.calls == 1; }, 5));
        QVERIFY(!ax.inFlight());
        QCOMPARE(run.rc, rc);
        QCOMPARE(int(ex.fault), fault);
        // The outcome is kept twice, in the exchange and with the link; both have to name the same
        // fault.
        QCOMPARE(int(LastExchangeOutcome(link).fault), fault);
        QCOMPARE(QString::fromLatin1(link.statusText), status);
        if (rc >= 0) QCOMPARE(int(ex.answer.dataLength), dataLength);
        // Compares only as many bytes as the row gives: for the firmware text that is the
        // beginning of the 72 bytes.
        if (rc == 1) QCOMPARE(QByteArray(reinterpret_cast<const char*>(ex.data()) + dataOffset, data.size()), data);
        // Only the "--error-answer" rows have rc 0, so value(1) is the code that was asked for,
        // for example "4".
        if (rc == 0) QCOMPARE(int(LastExchangeOutcome(link).errorCode), simArgs.value(1).toInt());

        // The sensor's measurement, whatever came before.
        BuildRequest(ex, proto::kCmdMeasurement, 0, nullptr, 0);
        // In a resync row this one start also sends the echo. Done still runs once, for the
        // measurement, so the echo shows only in the simulator's list of requests below.
        QVERIFY(startRun(ax, ex, run));
        QVERIFY(waitUntil([&] { return run.calls == 1; }, 5));
        QCOMPARE(run.rc, 1);
        QCOMPARE(int(ex.answer.command), int(proto::kCmdMeasurement));
        QCOMPARE(int(ex.answer.dataLength), 36);

        // Identification runs blocking on the same link between asynchronous work.
        Exchange blocking;
        BuildRequest(blocking, proto::kCmdEcho, 0, nullptr, 0);
        QCOMPARE(Transceive(link, blocking), 1);
        QCOMPARE(int(blocking.answer.argument), 1234);  // the simulator's serial number

        // The complete traffic of the row. "no answer" gives REQ 2, 5, 8, 5: the failed request,
        // the resync echo, the measurement and the blocking echo. "parameter frame" gives REQ 2,
        // 8, 5. As the lists are compared whole, a request sent twice or an echo without need
        // fails too.
        QList<QByteArray> expected{"REQ " + QByteArray::number(command) + " 0 0"};
        if (resync) expected << "REQ 5 0 0";
        expected << "REQ 8 0 0" << "REQ 5 0 0";
        // Retried, because the simulator's output comes through a pipe and may lag behind its
        // answers.
        QTRY_COMPARE_WITH_TIMEOUT(out.lines("REQ "), expected, 5000);
        closeLink(link);
    }

    // Trigger frames arrive between exchanges: each one the simulator sent is
    // taken once, in order, from the ring.
    void triggerStream_data() {
        QTest::addColumn<QString>("transport");
        for (const QString& t : transports()) QTest::newRow(qPrintable(t)) << t;
    }
    void triggerStream() {
        QFETCH(QString, transport);
        SimProcess sim;
        QVERIFY2(sim.start({"--trigger-period", "3", "--trigger-numbered"}), qPrintable(sim.error()));
        SimOutput out{sim, {}};
        Link link;
        QVERIFY2(openLink(link, transport, sim), link.statusText);
        AsyncExchanger ax(link);
        std::vector<std::int32_t> taken;
        int unaskedCalls = 0;
        // Set before the trigger mode is switched on, so the very first frame is taken as well. It
        // empties the ring on each call, so it does not depend on getting one call per frame.
        ax.onUnasked = [&] {
            ++unaskedCalls;
            UnaskedFrame f;
            while (TakeUnaskedFrame(link, &f)) taken.push_back(mValUm(f.data));
        };
        Exchange ex;
        Run run;
        // Reads all parameters, changes the one word and stores the whole frame back, so the other
        // parameters keep their values. Both exchanges run through the event loop, so trigger
        // frames go on being taken meanwhile.
        auto setTriggerMode = [&](std::uint16_t mode) {
            BuildRequest(ex, proto::kCmdReadParamRam, 0, nullptr, 0);
            if (!startRun(ax, ex, run) || !waitUntil([&] { return run.calls == 1; }, 5) || run.rc != 1)
                return false;
            std::uint8_t words[proto::kParameterFrameSize];
            // Copied out first, since `ex` is used again for the store request.
            std::memcpy(words, ex.data(), sizeof words);
            proto::putU16(words + 2 * kRs232ModeWord, mode);
            BuildRequest(ex, proto::kCmdStoreParamRam, 0, words, sizeof words);
            return startRun(ax, ex, run) && waitUntil([&] { return run.calls == 1; }, 5) && run.rc == 1;
        };
        QVERIFY(setTriggerMode(1));

        // Echoes back to back until enough frames came in between.
        int echoes = 0, failures = 0;
        bool stop = false;
        // A std::function rather than auto, because the lambda hands itself on as the next done.
        // It is called once per finished echo, failed ones included, so `echoes` counts the
        // requests of the chain.
        std::function<void(int)> next = [&](int rc) {
            if (rc != 1) ++failures;
            ++echoes;
            // The chain ends by itself at 60 frames; `stop` ends it when the wait below ran out of
            // time first.
            if (!stop && taken.size() < 60) {
                BuildRequest(ex, proto::kCmdEcho, 0, nullptr, 0);
                ax.start(ex, next);
            }
        };
        BuildRequest(ex, proto::kCmdEcho, 0, nullptr, 0);
        QVERIFY(ax.start(ex, next));
        // The result is kept and checked only after the chain has come to rest, so a time-out does
        // not leave the test with an echo in flight.
        const bool enough = waitUntil([&] { return taken.size() >= 60; }, 20);
        stop = true;
        QVERIFY(waitUntil([&] { return !ax.inFlight(); }, 5));
        QVERIFY(enough);
        QCOMPARE(failures, 0);
        QVERIFY(setTriggerMode(0));
        // The last echo's answer comes behind every frame sent before it.
        BuildRequest(ex, proto::kCmdEcho, 0, nullptr, 0);
        QVERIFY(startRun(ax, ex, run));
        QVERIFY(waitUntil([&] { return run.calls == 1; }, 5));
        QCOMPARE(run.rc, 1);
        // The chain's echoes and the last one: an additional resync echo would show as a surplus.
        // Waiting for it also makes the TRIG list below complete, as the last echo was requested
        // after the stream had been switched off.
        QTRY_COMPARE_WITH_TIMEOUT(out.lines("REQ 5 ").size(), echoes + 1, 5000);

        const QList<QByteArray> trig = out.lines("TRIG ");
        std::vector<std::int32_t> sent;
        for (const QByteArray& l : trig) {
            // A line ending in FAULT stands for a frame that was not sent whole; such a frame
            // could not be expected among those taken.
            QVERIFY2(!l.endsWith("FAULT"), l.constData());
            sent.push_back(l.split(' ').value(1).toInt());
        }
        QVERIFY(sent.size() >= 60);
        // Equal lists mean that nothing was lost, doubled or reordered, from the first frame sent
        // to the last.
        QCOMPARE(taken, sent);
        QVERIFY(unaskedCalls > 0);
        QCOMPARE(UnaskedFramesLost(link), std::size_t(0));
        closeLink(link);
    }

    // The blocking exchange keeps them too: frames already in the driver when
    // an exchange starts are taken into the ring before what came before the
    // request is thrown away (back-to-back echoes leave no event turn between).
    void blockingTriggerStream_data() {
        QTest::addColumn<QString>("transport");
        for (const QString& t : transports()) QTest::newRow(qPrintable(t)) << t;
    }
    void blockingTriggerStream() {
        QFETCH(QString, transport);
        SimProcess sim;
        QVERIFY2(sim.start({"--trigger-period", "1", "--trigger-numbered"}), qPrintable(sim.error()));
        SimOutput out{sim, {}};
        Link link;
        QVERIFY2(openLink(link, transport, sim), link.statusText);
        Exchange ex;
        // The same read, change and store as in triggerStream, with the blocking exchange.
        auto setTriggerMode = [&](std::uint16_t mode) {
            BuildRequest(ex, proto::kCmdReadParamRam, 0, nullptr, 0);
            if (Transceive(link, ex) != 1) return false;
            std::uint8_t words[proto::kParameterFrameSize];
            std::memcpy(words, ex.data(), sizeof words);
            proto::putU16(words + 2 * kRs232ModeWord, mode);
            BuildRequest(ex, proto::kCmdStoreParamRam, 0, words, sizeof words);
            return Transceive(link, ex) == 1;
        };
        QVERIFY(setTriggerMode(1));
        std::vector<std::int32_t> taken;
        // No AsyncExchanger is involved here, so nothing announces the frames: the test has to
        // empty the ring itself after each echo, before it can fill up.
        auto takeAll = [&] {
            UnaskedFrame f;
            while (TakeUnaskedFrame(link, &f)) taken.push_back(mValUm(f.data));
        };
        // Bounded by time, not by a count of echoes: on a fast machine 5000
        // echoes take less than the 300 ms the sensor needs for 300 frames.
        int echoes = 0;
        // Running out of time only ends the loop; the comparisons with what the simulator sent
        // decide the result.
        const QDeadlineTimer bound(20000);
        while (taken.size() < 300 && !bound.hasExpired()) {
            BuildRequest(ex, proto::kCmdEcho, 0, nullptr, 0);
            QCOMPARE(Transceive(link, ex), 1);
            ++echoes;
            takeAll();
        }
        QVERIFY(setTriggerMode(0));
        BuildRequest(ex, proto::kCmdEcho, 0, nullptr, 0);
        QCOMPARE(Transceive(link, ex), 1);
        // Takes the frames that arrived during the mode change and the last echo; without this the
        // end of `sent` would be missing from `taken`.
        takeAll();
        QTRY_COMPARE_WITH_TIMEOUT(out.lines("REQ 5 ").size(), echoes + 1, 5000);
        std::vector<std::int32_t> sent;
        for (const QByteArray& l : out.lines("TRIG ")) sent.push_back(l.split(' ').value(1).toInt());
        QVERIFY(sent.size() >= 300);
        QCOMPARE(taken, sent);
        closeLink(link);
    }

    // The peer goes away: an exchange in flight ends with NoLink before
    // onClosed runs; afterwards nothing starts.
    void closedUnder_data() {
        QTest::addColumn<QString>("transport");
        // Handed to "--disconnect-after": with 0 the simulator closes instead of answering, with 1
        // it answers the measurement and then closes, when nothing is in flight.
        QTest::addColumn<int>("answersBeforeClose");
        QTest::addColumn<QStringList>("events");
        // Empty means that the text is not compared.
        QTest::addColumn<QString>("status");
        for (const QString& t : transports()) {
            QTest::addRow("%s in flight", qPrintable(t))
                << t << 0 << QStringList{"done -1 NoLink", "closed"}
                << QString(t == "tcp" ? "SERVER HAS CLOSED CONNECTION!" : "TIMEOUT!");
            QTest::addRow("%s idle", qPrintable(t)) << t << 1 << QStringList{"done 1 None", "closed"} << QString();
        }
    }
    void closedUnder() {
        QFETCH(QString, transport);
        QFETCH(int, answersBeforeClose);
        QFETCH(QStringList, events);
        QFETCH(QString, status);
        SimProcess sim;
        QVERIFY2(sim.start({"--fault-command", "8", "--disconnect-after", QString::number(answersBeforeClose)}),
                 qPrintable(sim.error()));
        Link link;
        QVERIFY2(openLink(link, transport, sim), link.statusText);
        // On the heap, so that the test can destroy it before it closes the link.
        auto ax = std::make_unique<AsyncExchanger>(link);
        // Both callbacks write into this one list, so comparing it checks their order as well as
        // their number.
        QStringList seen;
        Exchange ex;
        ax->onClosed = [&] { seen << "closed"; };
        BuildRequest(ex, proto::kCmdMeasurement, 0, nullptr, 0);
        // The fault is read inside done: it has to be set by the time the callback runs, not only
        // afterwards.
        QVERIFY(ax->start(ex, [&](int rc) {
            seen << QString("done %1 %2").arg(rc).arg(ex.fault == ExchangeFault::None     ? "None"
                                                      : ex.fault == ExchangeFault::NoLink ? "NoLink"
                                                                                          : "other");
        }));
        QVERIFY(waitUntil([&] { return seen.size() == 2; }, 5));
        QCOMPARE(seen, events);
        if (!status.isEmpty()) QCOMPARE(QString::fromLatin1(link.statusText), status);
        QVERIFY(!ax->start(ex, [](int) { QFAIL("no link: no call back"); }));
        // Gone with the link closed: no callback after it.
        ax.reset();
        closeLink(link);
    }

    // An exchange forgotten in flight never calls back; its answer, still on
    // its way, does not pass for the next blocking exchange's.
    void forgotten_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("destroy");  // else cancel()
        for (const QString& t : transports()) {
            QTest::addRow("%s cancelled", qPrintable(t)) << t << false;
            QTest::addRow("%s destroyed", qPrintable(t)) << t << true;
        }
    }
    void forgotten() {
        QFETCH(QString, transport);
        QFETCH(bool, destroy);
        SimProcess sim;
        // The 100 ms delay keeps the answer away until the exchange has been forgotten. Word 9 is
        // set to 4321 to recognise the parameter frame later.
        QVERIFY2(sim.start({"--fault-command", "8", "--delay", "100", "--measurement-numbered", "--param", "9=4321"}), qPrintable(sim.error()));
        SimOutput out{sim, {}};
        Link link;
        QVERIFY2(openLink(link, transport, sim), link.statusText);
        auto ax = std::make_unique<AsyncExchanger>(link);
        Exchange ex;
        BuildRequest(ex, proto::kCmdMeasurement, 0, nullptr, 0);
        QVERIFY(ax->start(ex, [](int) { QFAIL("a forgotten exchange must not call back"); }));
        if (destroy) ax.reset();
        else ax->cancel();
        // After the destroy variant `ax` is null, and the first half of the condition keeps it
        // from being used.
        QVERIFY(!ax || !ax->inFlight());
        // The simulator sent the answer that nobody waits for any more.
        QTRY_COMPARE_WITH_TIMEOUT(out.lines("MEAS ").size(), 1, 5000);
        Exchange blocking;
        BuildRequest(blocking, proto::kCmdReadParamRam, 0, nullptr, 0);
        QCOMPARE(Transceive(link, blocking), 1);
        // Byte 18 is where word 9 starts. Finding 4321 there shows that the data are the parameter
        // frame and not the late measurement.
        QCOMPARE(proto::getU16(blocking.data() + 18), std::uint16_t(4321));
        // The echo between 8 and 2 comes from the blocking exchange itself, which brings the link
        // back into step before it sends its own request.
        QTRY_COMPARE_WITH_TIMEOUT(out.lines("REQ "), (QList<QByteArray>{"REQ 8 0 0", "REQ 5 0 0", "REQ 2 0 0"}), 5000);
        ax.reset();
        closeLink(link);
    }

    // Two links with exchanges in flight at the same time: both finish, each
    // with its own sensor's answers.
    void twoLinks_data() {
        QTest::addColumn<QString>("transport");
        for (const QString& t : transports()) QTest::newRow(qPrintable(t)) << t;
    }
    void twoLinks() {
        QFETCH(QString, transport);
        const int kRounds = 20;
        SimProcess simA, simB;
        // The serial number comes back as the argument of an echo's answer, so each answer tells
        // which simulator it came from. The 20 ms delay keeps both exchanges in flight together.
        QVERIFY2(simA.start({"--serial", "1111", "--delay", "20"}), qPrintable(simA.error()));
        QVERIFY2(simB.start({"--serial", "2222", "--delay", "20"}), qPrintable(simB.error()));
        SimOutput outA{simA, {}}, outB{simB, {}};
        Link linkA, linkB;
        QVERIFY2(openLink(linkA, transport, simA, 7), linkA.statusText);
        QVERIFY2(openLink(linkB, transport, simB, 8), linkB.statusText);
        AsyncExchanger axA(linkA), axB(linkB);
        Exchange exA, exB;
        QString order;
        QList<int> argsA, argsB;
        // A capital letter is a good answer, a small one a failure, so both count towards the end
        // of the wait but only good ones towards count('A'). The request in exA is not built
        // again: the same one is started each round.
        std::function<void(int)> nextA = [&](int rc) {
            order += rc == 1 ? 'A' : 'a';
            argsA << exA.answer.argument;
            if (argsA.size() < kRounds) axA.start(exA, nextA);
        };
        std::function<void(int)> nextB = [&](int rc) {
            order += rc == 1 ? 'B' : 'b';
            argsB << exB.answer.argument;
            if (argsB.size() < kRounds) axB.start(exB, nextB);
        };
        BuildRequest(exA, proto::kCmdEcho, 0, nullptr, 0);
        BuildRequest(exB, proto::kCmdEcho, 0, nullptr, 0);
        QVERIFY(axA.start(exA, nextA));
        QVERIFY(axB.start(exB, nextB));
        QVERIFY(axA.inFlight() && axB.inFlight());
        QVERIFY(waitUntil([&] { return order.size() == 2 * kRounds; }, 10));
        QCOMPARE(order.count('A'), kRounds);
        QCOMPARE(order.count('B'), kRounds);
        // Interleaved: B's first answer came before A's last.
        QVERIFY2(order.indexOf('B') < order.lastIndexOf('A'), qPrintable(order));
        QCOMPARE(argsA, QList<int>(kRounds, 1111));
        QCOMPARE(argsB, QList<int>(kRounds, 2222));
        // Waits for the number of lines first, because the comparisons of the whole lists below
        // are not retried.
        QTRY_COMPARE_WITH_TIMEOUT(outA.lines("REQ ").size(), kRounds, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(outB.lines("REQ ").size(), kRounds, 5000);
        QCOMPARE(outA.lines("REQ "), QList<QByteArray>(kRounds, "REQ 5 0 0"));
        QCOMPARE(outB.lines("REQ "), QList<QByteArray>(kRounds, "REQ 5 0 0"));
        closeLink(linkA);
        closeLink(linkB);
    }

    // Each next exchange started from done: no call nests in another, and
    // every answer is the simulator's next measurement.
    void backToBack_data() {
        QTest::addColumn<QString>("transport");
        for (const QString& t : transports()) QTest::newRow(qPrintable(t)) << t;
    }
    void backToBack() {
        QFETCH(QString, transport);
        const int kCount = 1000;
        SimProcess sim;
        QVERIFY2(sim.start({"--measurement-numbered"}), qPrintable(sim.error()));
        SimOutput out{sim, {}};
        Link link;
        QVERIFY2(openLink(link, transport, sim), link.statusText);
        AsyncExchanger ax(link);
        Exchange ex;
        int depth = 0, deepest = 0, failures = 0;
        std::vector<std::int32_t> numbers;
        std::function<void(int)> next = [&](int rc) {
            // If start() called done directly, the next call would begin before this one had
            // reached --depth, and `deepest` would become 2.
            deepest = std::max(deepest, ++depth);
            if (rc != 1) ++failures;
            // Taken before `ex` is used for the next request. A failed exchange adds an entry too,
            // so the chain still reaches its end and the failure is reported by the count.
            numbers.push_back(mValUm(ex.data()));
            if (int(numbers.size()) < kCount) {
                BuildRequest(ex, proto::kCmdMeasurement, 0, nullptr, 0);
                // A refused start gets no callback, so the chain would end here; the wait below
                // then runs into its time limit.
                if (!ax.start(ex, next)) ++failures;
            }
            --depth;
        };
        BuildRequest(ex, proto::kCmdMeasurement, 0, nullptr, 0);
        QVERIFY(ax.start(ex, next));
        QVERIFY(waitUntil([&] { return int(numbers.size()) == kCount; }, 60));
        QCOMPARE(failures, 0);
        QCOMPARE(deepest, 1);
        std::vector<std::int32_t> expected(kCount);
        // The simulator numbers its measurements from 1, so the values run from 1 to 1000; a gap
        // or a repeated answer would shift all that follow.
        for (int i = 0; i < kCount; ++i) expected[std::size_t(i)] = i + 1;
        QCOMPARE(numbers, expected);
        QTRY_COMPARE_WITH_TIMEOUT(out.lines("MEAS ").size(), kCount, 5000);
        closeLink(link);
    }
};

// Sets up a QCoreApplication: the tests need an event loop but no display. The moc include that
// follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstAsyncExchange)
#include "tst_async_exchange.moc"
