// One sensor of the gateway against the simulator, over TCP and a pty, with
// no broker: what the runner hands over for publishing is read back as JSON
// and checked against the simulator's own numbering of what it sent.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <numeric>

#include "link.h"
#include "sensor_runner.h"
#include "simprocess.h"

namespace {

QJsonObject Parse(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError) qFatal("not JSON: %s", json.c_str());
    return doc.object();
}

// A runner as the gateway drives it: its step granted from the top of the
// event loop, its batch flushed every 50 ms.
struct Rig {
    QObject context;
    QTimer tick;
    std::unique_ptr<SensorRunner> runner;
    QList<QJsonObject> samples, statistics, statuses;
    QList<QJsonObject> batches;

    explicit Rig(const SensorConfig& config) {
        SensorRunner::Outputs out;
        out.measurement = [this](const std::string& json) {
            const QJsonObject batch = Parse(json);
            batches << batch;
            for (const QJsonValue& v : batch["samples"].toArray()) samples << v.toObject();
        };
        out.statistics = [this](const std::string& json) { statistics << Parse(json); };
        out.status = [this](const std::string& json) { statuses << Parse(json); };
        out.wantStep = [this] { QTimer::singleShot(0, &context, [this] { runner->runStep(); }); };
        runner = std::make_unique<SensorRunner>(config, 1765863000123, 1, std::move(out));
        QObject::connect(&tick, &QTimer::timeout, &context, [this] { runner->flushBatch(); });
        tick.start(50);
        runner->start();
    }

    QList<qint64> ums() const {
        QList<qint64> out;
        for (const QJsonObject& s : samples) out << s["um"].toInteger();
        return out;
    }
    QList<QString> states() const {
        QList<QString> out;
        for (const QJsonObject& s : statuses) out << s["state"].toString();
        return out;
    }
};

SensorConfig Config(const SimProcess& sim, bool tcp, AcquisitionMode mode) {
    SensorConfig c;
    c.name = "left";
    c.tcp = tcp;
    if (tcp) {
        c.host = "127.0.0.1";
        c.port = std::uint16_t(sim.tcpPort());
    } else {
        c.device = sim.ptyPath().toStdString();
        MapComPort(1, c.device.c_str());
    }
    c.acquisition = mode;
    c.interval = 0.1;
    return c;
}

// The numbers of the simulator's "<kind> <n> <time> [FAULT]" lines: the frames it sent whole.
QList<qint64> SentNumbers(QByteArray& seen, SimProcess& sim, const char* kind) {
    seen += sim.process().readAllStandardOutput();
    QList<qint64> out;
    for (const QByteArray& line : seen.split('\n')) {
        const QList<QByteArray> w = line.trimmed().split(' ');
        if (w.value(0) == kind && !line.contains("FAULT")) out << w.value(1).toLongLong();
    }
    return out;
}

int Echoes(SimProcess& sim) {
    int n = 0;
    for (const QByteArray& r : sim.requests()) n += r.startsWith("REQ 5 ");
    return n;
}

QList<qint64> Range(qint64 from, qint64 to) {
    QList<qint64> out;
    for (qint64 i = from; i <= to; ++i) out << i;
    return out;
}

}  // namespace

class TestSensorRunner : public QObject {
    Q_OBJECT

private slots:
    // Every frame the simulator answered comes out once, in order, numbered
    // from 1; the statistics of the acquisition are those of the values that came.
    void everyFrameOnceInOrder_data() {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<int>("mode");
        QTest::newRow("run, TCP") << true << int(AcquisitionMode::Run);
        QTest::newRow("run, pty") << false << int(AcquisitionMode::Run);
        QTest::newRow("timed, TCP") << true << int(AcquisitionMode::Timed);
    }
    void everyFrameOnceInOrder() {
        QFETCH(bool, tcp);
        QFETCH(int, mode);
        SimProcess sim;
        QVERIFY2(sim.start({"--measurement-numbered", "--pace", "115200"}), qPrintable(sim.error()));
        Rig rig(Config(sim, tcp, AcquisitionMode(mode)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.samples.size() >= 12, 15000);
        rig.runner->stop("gateway stopped");

        const int n = rig.samples.size();
        QCOMPARE(rig.ums(), Range(1, n));
        for (int i = 0; i < n; ++i) QCOMPARE(rig.samples[i]["seq"].toInteger(), qint64(i + 1));
        QByteArray seen;
        const QList<qint64> sent = SentNumbers(seen, sim, "MEAS");
        // The answer on its way when the runner stopped may have left the simulator.
        QVERIFY2(sent == Range(1, n) || sent == Range(1, n + 1), qPrintable(QString::number(sent.size())));

        QVERIFY(!rig.statistics.isEmpty());
        const QJsonObject last = rig.statistics.last();
        double sum = 0;
        qint64 lo = 1 << 30, hi = -1;
        for (const QJsonObject& s : rig.samples) {
            const qint64 v = s["m_value"].toInteger();
            sum += double(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        QCOMPARE(last["n"].toInteger(), qint64(n));
        QCOMPARE(last["first_seq"].toInteger(), qint64(1));
        QCOMPARE(last["last_seq"].toInteger(), qint64(n));
        QCOMPARE(last["min"].toInteger(), lo);
        QCOMPARE(last["max"].toInteger(), hi);
        QVERIFY(qAbs(last["mean"].toDouble() - sum / n) < 1e-9);
        QCOMPARE(rig.states(), (QList<QString>{"connecting", "online", "offline"}));
        QCOMPARE(rig.statuses.last()["reason"].toString(), QString("gateway stopped"));
        QCOMPARE(rig.statuses.last()["serial"].toInteger(), qint64(1234));  // the simulator's default
    }

    // Failed exchanges: fewer than three in a row are counted and acquisition
    // goes on past the frames that failed; three in a row, or the link
    // closing, make the sensor offline, and it comes back with its numbering going on.
    void faults_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("faults");       // link_faults of the first offline status
        QTest::addColumn<QList<qint64>>("lost");  // the simulator's numbers that never come
        const QStringList on8{"--measurement-numbered", "--fault-command", "8", "--fault-from", "5"};
        QTest::newRow("two damaged answers") << on8 + QStringList{"--fault-count", "2", "--bad-data-crc"} << false
                                             << "" << 2 << QList<qint64>{6, 7};
        QTest::newRow("three time-outs") << on8 + QStringList{"--fault-count", "3", "--silent"} << true
                                         << "TIMEOUT!" << 3 << QList<qint64>{};
        QTest::newRow("link closed") << QStringList{"--measurement-numbered", "--disconnect-after", "30"} << true
                                     << "SERVER HAS CLOSED CONNECTION!" << 1 << QList<qint64>{};
    }
    void faults() {
        QFETCH(QStringList, args);
        QFETCH(bool, offline);
        QFETCH(QString, reason);
        QFETCH(int, faults);
        QFETCH(QList<qint64>, lost);
        SimProcess sim;
        QVERIFY2(sim.start(args), qPrintable(sim.error()));
        Rig rig(Config(sim, true, AcquisitionMode::Run));
        // Well past the faults, and past a reconnection after the first backoff (1 s).
        QTRY_VERIFY_WITH_TIMEOUT(rig.states().count("online") >= (offline ? 2 : 1) && rig.samples.size() >= 40, 20000);
        rig.runner->stop("gateway stopped");

        QJsonObject offlineStatus;
        for (const QJsonObject& s : rig.statuses)
            if (s["state"] == "offline" && offlineStatus.isEmpty()) offlineStatus = s;
        QCOMPARE(offlineStatus["reason"].toString(), offline ? reason : QString("gateway stopped"));
        QCOMPARE(offlineStatus["link_faults"].toInteger(), qint64(faults));

        // The simulator numbers its answers across connections; the gateway its
        // samples across connections: both go on, without a gap but the lost ones.
        const QList<qint64> ums = rig.ums();
        QList<qint64> expected;
        for (qint64 i = 1; expected.size() < ums.size(); ++i)
            if (!lost.contains(i)) expected << i;
        QCOMPARE(ums, expected);
        for (int i = 0; i < rig.samples.size(); ++i) QCOMPARE(rig.samples[i]["seq"].toInteger(), qint64(i + 1));
        if (offline) {
            // Statistics start afresh with the new acquisition.
            const QJsonObject last = rig.statistics.last();
            QVERIFY(last["first_seq"].toInteger() > 1);
            QCOMPARE(last["last_seq"].toInteger(), qint64(rig.samples.size()));
            QCOMPARE(last["n"].toInteger(), last["last_seq"].toInteger() - last["first_seq"].toInteger() + 1);
        }
    }

    // Trigger mode: each frame the sensor sends on a trigger comes out once, in
    // order; a sensor not in RS-232-Mode 1 is offline with the reason why.
    void triggerFramesOnce() {
        SimProcess sim;
        QVERIFY2(sim.start({"--param", "17=1", "--trigger-period", "20", "--trigger-numbered"}), qPrintable(sim.error()));
        Rig rig(Config(sim, false, AcquisitionMode::Trigger));
        QTRY_VERIFY_WITH_TIMEOUT(rig.samples.size() >= 30, 15000);
        rig.runner->stop("gateway stopped");
        QByteArray seen;
        const QList<qint64> sent = SentNumbers(seen, sim, "TRIG");
        const QList<qint64> ums = rig.ums();
        QVERIFY(!ums.isEmpty());
        // Frames sent before the link was open are no samples; from the first one taken, all.
        QCOMPARE(ums, Range(ums.first(), ums.first() + ums.size() - 1));
        QVERIFY(sent.contains(ums.last()));
        QVERIFY(sent.last() - ums.last() <= 3);  // the last few may not have been read when it stopped
    }

    void triggerChecksAQuietLink() {
        SimProcess sim;
        QVERIFY2(sim.start({"--param", "17=1", "--trigger-period", "60000"}), qPrintable(sim.error()));
        Rig rig(Config(sim, true, AcquisitionMode::Trigger));
        QTRY_VERIFY_WITH_TIMEOUT(rig.states().contains("online"), 10000);
        const int echoesAtStart = Echoes(sim);
        // An echo every 2 s while no frame comes.
        QTRY_VERIFY_WITH_TIMEOUT(Echoes(sim) >= echoesAtStart + 2, 10000);
        rig.runner->stop("gateway stopped");
        QCOMPARE(rig.runner->linkFaults(), qint64(0));
    }

    void triggerNeedsRs232Mode1() {
        SimProcess sim;
        QVERIFY2(sim.start({"--param", "17=0"}), qPrintable(sim.error()));
        Rig rig(Config(sim, true, AcquisitionMode::Trigger));
        QTRY_VERIFY_WITH_TIMEOUT(rig.states().contains("offline"), 10000);
        rig.runner->stop("gateway stopped");
        QCOMPARE(rig.statuses[1]["reason"].toString(), QString("RS-232-Mode of the sensor is not EXT-IN0-L/H (1)"));
        QCOMPARE(rig.statuses[1]["model"].toString().isEmpty(), false);  // identified before the check
        QVERIFY(rig.samples.isEmpty());
    }

    // A sensor that is not there: offline, then tried again after 1 s, then 2 s.
    void backoffDoubles() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        SensorConfig c = Config(sim, true, AcquisitionMode::Run);
        sim.stop();  // its port is now closed
        Rig rig(c);
        rig.statuses.clear();  // the first "connecting"; from the first failure on
        QTRY_VERIFY_WITH_TIMEOUT(rig.states().count("connecting") >= 2, 10000);
        QList<qint64> offlineT, connectingT;
        for (const QJsonObject& s : rig.statuses) {
            (s["state"] == "offline" ? offlineT : connectingT) << s["t"].toInteger();
        }
        QVERIFY(offlineT.size() >= 2);
        QVERIFY(rig.statuses[0]["reason"].toString().startsWith("cannot connect to 127.0.0.1:"));
        QVERIFY(connectingT[0] - offlineT[0] >= 990);
        QVERIFY(connectingT[1] - offlineT[1] >= 1990);
        rig.runner->stop("gateway stopped");
    }
};

QTEST_GUILESS_MAIN(TestSensorRunner)
#include "tst_sensor_runner.moc"
