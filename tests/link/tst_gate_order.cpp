// The gate's one queue for deferred work: what a running loop serves at its
// end of turn, in which order, against what the simulator heard.
#include <QtTest>

#include <memory>

#include "frame.h"
#include "gate.h"
#include "link_fixture.h"

using namespace link_fixture;

namespace {

// Each piece of work says who it is on the wire: an echo whose argument is its tag.
void echoTagged(Link& link, int tag) {
    Exchange ex;
    BuildRequest(ex, proto::kCmdEcho, std::uint16_t(tag), nullptr, 0);
    QCOMPARE(Transceive(link, ex), 1);
}

QList<QByteArray> echoesSince(SimProcess& sim, qsizetype seen) {
    QList<QByteArray> out;
    const QList<QByteArray> all = sim.requests();
    for (qsizetype i = seen; i < all.size(); ++i)
        if (all[i].startsWith("REQ " + QByteArray::number(proto::kCmdEcho) + ' ')) out << all[i];
    return out;
}

// Plain work has a function of its own each, so that asking one twice is one.
Link* g_link = nullptr;
void plainA() { echoTagged(*g_link, 20); }
void plainB() { echoTagged(*g_link, 21); }

}  // namespace

class TstGateOrder : public QObject {
    Q_OBJECT
private slots:
    // Asked in a scrambled order while a loop holds the link (letters: S send,
    // G get, T teach, R reset, V calibration save, X calibration stop, a and b
    // plain work), some twice: the end of turn serves each request once in
    // the fixed order, then the plain work in the order asked.
    void endOfTurnServesInFixedOrder_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QList<QByteArray>>("heard");
        const QList<QByteArray> all = {"REQ 5 1 0", "REQ 5 2 0", "REQ 5 3 0", "REQ 5 4 0",
                                       "REQ 5 5 0", "REQ 5 6 0", "REQ 5 20 0", "REQ 5 21 0"};
        for (const QString& t : transports()) {
            const QByteArray p = t.toLatin1() + ", ";
            QTest::newRow(p + "reversed") << t << "bXVRTGSa"
                                          << QList<QByteArray>{"REQ 5 1 0", "REQ 5 2 0", "REQ 5 3 0", "REQ 5 4 0",
                                                               "REQ 5 5 0", "REQ 5 6 0", "REQ 5 21 0", "REQ 5 20 0"};
            QTest::newRow(p + "in order") << t << "aSGTRVXb" << all;
            QTest::newRow(p + "scrambled, twice each") << t << "RaXSbTVGaXRSGbTV" << all;
            QTest::newRow(p + "three of them")
                << t << "VbRGV" << QList<QByteArray>{"REQ 5 2 0", "REQ 5 4 0", "REQ 5 5 0", "REQ 5 21 0"};
            QTest::newRow(p + "stop first") << t << "XSa"
                                            << QList<QByteArray>{"REQ 5 1 0", "REQ 5 6 0", "REQ 5 20 0"};
        }
    }
    void endOfTurnServesInFixedOrder() {
        QFETCH(QString, transport);
        QFETCH(QString, asked);
        QFETCH(QList<QByteArray>, heard);
        SimProcess sim;
        QVERIFY(sim.start());
        auto link = std::make_unique<Link>();
        g_link = link.get();
        QVERIFY(openLink(*link, transport, sim));
        const qsizetype seen = sim.requests().size();
        {
            LinkHold loop(*link);  // a RUN or VIDEO loop between two turns
            Link& l = *link;
            for (QChar c : asked) {
                const QString kinds = "SGTRVX";
                const int rank = int(kinds.indexOf(c));
                if (rank >= 0)
                    AtEndOfTurn(l, TurnRequest(rank), [&l, rank] { echoTagged(l, rank + 1); });
                else
                    WhenLinkFree(l, c == 'a' ? plainA : plainB);
            }
            // Nothing goes out before the end of turn.
            QCOMPARE(echoesSince(sim, seen), QList<QByteArray>{});
            ServeEndOfTurn(l, [] { return true; });
            QCOMPARE(WaitingActions(l), std::size_t(0));
            for (int r = 0; r < kTurnRequestKinds; ++r) QVERIFY(!TurnRequestWaiting(l, TurnRequest(r)));
        }
        QTRY_COMPARE(echoesSince(sim, seen), heard);
        closeLink(*link);
        ClearComPortMap();
    }

    // A loop that ends at this turn (the calibration stop made it idle)
    // serves the requests but leaves the plain work to the link's release.
    void plainWorkWaitsForTheReleaseWhenTheLoopEnds() {
        SimProcess sim;
        QVERIFY(sim.start());
        auto link = std::make_unique<Link>();
        g_link = link.get();
        QVERIFY(openLink(*link, "tcp", sim));
        Link& l = *link;
        const qsizetype seen = sim.requests().size();
        {
            LinkHold loop(l);
            WhenLinkFree(l, plainA);
            AtEndOfTurn(l, TurnRequest::CalibrationStop, [&l] { echoTagged(l, 6); });
            ServeEndOfTurn(l, [] { return false; });
            QCOMPARE(echoesSince(sim, seen), QList<QByteArray>{"REQ 5 6 0"});
            QCOMPARE(WaitingActions(l), std::size_t(1));
        }
        QCOMPARE(echoesSince(sim, seen), (QList<QByteArray>{"REQ 5 6 0", "REQ 5 20 0"}));
        closeLink(l);
    }
};

QTEST_GUILESS_MAIN(TstGateOrder)
#include "tst_gate_order.moc"
