// durax-tb-gateway end to end: the real program, started with a configuration
// file of the test's own, against real simulators (over TCP loopback and over
// pseudo terminals) and a real Mosquitto broker on a free loopback port. What
// a subscriber receives is checked against the simulators' own numbering of
// the frames they sent (MEAS and TRIG lines) and against statistics the test
// computes from the received samples itself.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "mqtt_broker.h"
#include "simprocess.h"

namespace {

constexpr char kPrefix[] = "tg/line";
// Hardware-Mode 0, Teach-Value 520, tolerances 60 / 40 pixels: the window the
// statistics judge by is 480 .. 580.
const QStringList kWindowParams = {"--param", "13=0", "--param", "6=520", "--param", "7=60", "--param", "8=40"};
constexpr double kLower = 480, kUpper = 580;

QByteArray topic(const char* sensor, const char* kind) {
    return QByteArray(kPrefix) + '/' + sensor + '/' + kind;
}

QJsonObject json(const QByteArray& payload) { return QJsonDocument::fromJson(payload).object(); }

// A simulator and its own count of the frames it handed to the link.
class Sim {
public:
    bool start(const QStringList& args) {
        m_out.clear();
        m_last = 0;
        m_first = 0;
        if (!m_proc.start(args)) {
            qWarning("%s", qPrintable(m_proc.error()));
            return false;
        }
        return true;
    }
    void stop() { m_proc.stop(); }
    // The number of the newest MEAS or TRIG line printed so far.
    qint64 sent() {
        m_out += m_proc.process().readAllStandardOutput();
        const qsizetype end = m_out.lastIndexOf('\n');
        if (end < 0) return m_last;
        for (const QByteArray& line : m_out.left(end).split('\n')) {
            if (line.startsWith("MEAS ") || line.startsWith("TRIG ")) {
                m_last = line.split(' ').value(1).toLongLong();
                if (m_first == 0) m_first = m_last;
            }
        }
        m_out.remove(0, end + 1);
        return m_last;
    }
    // The number of the first MEAS or TRIG line (trigger frames are numbered
    // from the simulator's start, sent only once a request came).
    qint64 firstSent() {
        sent();
        return m_first;
    }
    int port() const { return m_proc.tcpPort(); }

private:
    SimProcess m_proc;
    QByteArray m_out;
    qint64 m_last = 0;
    qint64 m_first = 0;
};

class GatewayProcess {
public:
    ~GatewayProcess() { kill(); }
    bool start(const QString& config) {
        m_err.clear();
        m_proc.setProgram(qEnvironmentVariable("DURAX_BUILD_DIR") + "/durax-tb-gateway");
        m_proc.setArguments({"--config", config});
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        return m_proc.waitForStarted(5000);
    }
    QByteArray err() {
        m_err += m_proc.readAllStandardError();
        return m_err;
    }
    bool running() const { return m_proc.state() == QProcess::Running; }
    // SIGTERM and the exit code; -1 when it crashed or did not stop.
    int terminate() {
        m_proc.terminate();
        if (!m_proc.waitForFinished(20000)) return -1;
        err();
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
    }
    int waitExit() {
        if (!m_proc.waitForFinished(20000)) return -1;
        err();
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
    }
    void kill() {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }

private:
    QProcess m_proc;
    QByteArray m_err;
};

struct SensorLine {
    const char* name;
    QString link;  // "tcp = ..." or "serial = ..."
    const char* acquisition;
};

QString writeConfig(const QString& dir, int brokerPort, const QList<SensorLine>& sensors,
                    const QByteArray& brokerExtra = {}) {
    QByteArray text = "# written by the end-to-end test\n[gateway]\nprefix = " + QByteArray(kPrefix) +
                      "\nstore = " + QFile::encodeName(dir) + "/store\n\n[broker]\nhost = 127.0.0.1\nport = " +
                      QByteArray::number(brokerPort) + "\nclient_id = tst-gw\nkeepalive = 5\n" + brokerExtra;
    for (const SensorLine& s : sensors) {
        text += "\n[sensor " + QByteArray(s.name) + "]\n" + s.link.toUtf8() + "\nacquisition = " + s.acquisition + "\n";
        if (QByteArray(s.acquisition) == "timed") text += "interval = 0.2\n";
    }
    const QString path = dir + "/gateway.ini";
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
    return path;
}

QString tcpLine(int port) { return QString("tcp = 127.0.0.1:%1").arg(port); }

struct Got {
    qint64 run, seq, t, mValue, um;
    qint64 eLeft, eRight, edges;
};

// A sensor's samples in arrival order, repeats dropped: a sample whose seq is
// not above the last one from its run (what at-least-once delivery allows).
QList<Got> samplesOf(const QList<MqttMessage>& messages, const char* sensor, int* repeats = nullptr) {
    const QByteArray t = topic(sensor, "measurement");
    QList<Got> out;
    std::map<qint64, qint64> lastSeq;
    int dropped = 0;
    for (const MqttMessage& m : messages) {
        if (m.topic != t) continue;
        const QJsonObject o = json(m.payload);
        const qint64 run = qint64(o["run"].toDouble());
        for (const QJsonValue& v : o["samples"].toArray()) {
            const QJsonObject s = v.toObject();
            const Got g{run,
                        qint64(s["seq"].toDouble()),
                        qint64(s["t"].toDouble()),
                        qint64(s["m_value"].toDouble()),
                        qint64(s["um"].toDouble()),
                        qint64(s["e_left"].toDouble()),
                        qint64(s["e_right"].toDouble()),
                        qint64(s["edges"].toDouble())};
            auto it = lastSeq.find(run);
            if (it != lastSeq.end() && g.seq <= it->second) {
                ++dropped;
                continue;
            }
            lastSeq[run] = g.seq;
            out.append(g);
        }
    }
    if (repeats) *repeats = dropped;
    return out;
}

qint64 lastUm(const QList<MqttMessage>& messages, const char* sensor) {
    const QList<Got> s = samplesOf(messages, sensor);
    return s.isEmpty() ? 0 : s.last().um;
}

// Within each run seq counts 1, 2, 3 ... and um (the simulator's number of
// the frame) goes up by one from sample to sample, starting at `firstUm`.
QString checkSequence(const QList<Got>& s, qint64 firstUm) {
    if (s.isEmpty()) return "no samples";
    if (s.first().um != firstUm)
        return QString("first frame is number %1, expected %2").arg(s.first().um).arg(firstUm);
    for (qsizetype i = 1; i < s.size(); ++i) {
        const Got& a = s[i - 1];
        const Got& b = s[i];
        if (b.run == a.run && b.seq != a.seq + 1)
            return QString("seq %1 follows %2").arg(b.seq).arg(a.seq);
        if (b.um != a.um + 1) return QString("frame %1 follows frame %2 (seq %3)").arg(b.um).arg(a.um).arg(b.seq);
    }
    return {};
}

bool near(double got, double want) { return std::abs(got - want) <= 1e-9 * std::max(1.0, std::abs(want)); }

// Every statistics message against the test's own two-pass arithmetic over
// the received samples first_seq .. last_seq of the same run.
QString checkStatistics(const QList<MqttMessage>& messages, const char* sensor, const QList<Got>& samples,
                        int* checked) {
    *checked = 0;
    for (const MqttMessage& m : messages) {
        if (m.topic != topic(sensor, "statistics")) continue;
        const QJsonObject o = json(m.payload);
        const qint64 run = qint64(o["run"].toDouble());
        const qint64 n = qint64(o["n"].toDouble());
        if (n == 0) continue;
        const qint64 first = qint64(o["first_seq"].toDouble()), last = qint64(o["last_seq"].toDouble());
        std::vector<double> v;
        for (const Got& g : samples)
            if (g.run == run && g.seq >= first && g.seq <= last) v.push_back(double(g.mValue));
        const QString where = QString("%1 statistics %2..%3: ").arg(sensor).arg(first).arg(last);
        if (qint64(v.size()) != n || last - first + 1 != n)
            return where + QString("n %1, received %2 samples").arg(n).arg(v.size());
        double mean = 0;
        for (double x : v) mean += x;
        mean /= double(v.size());
        double squares = 0;
        for (double x : v) squares += (x - mean) * (x - mean);
        const double sigma = v.size() > 1 ? std::sqrt(squares / double(v.size() - 1)) : 0;
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        if (!near(o["mean"].toDouble(), mean)) return where + QString("mean %1, expected %2").arg(o["mean"].toDouble()).arg(mean);
        if (!near(o["min"].toDouble(), *lo) || !near(o["max"].toDouble(), *hi)) return where + "min/max";
        if (o["lower"].toDouble() != kLower || o["upper"].toDouble() != kUpper) return where + "tolerance window";
        if (o["unit"].toString() != "pixel") return where + "unit";
        if (v.size() < 2) {
            if (!o["sigma"].isNull() || !o["cp"].isNull()) return where + "sigma/cp must be null with one sample";
        } else {
            if (!near(o["sigma"].toDouble(), sigma))
                return where + QString("sigma %1, expected %2").arg(o["sigma"].toDouble()).arg(sigma);
            if (sigma == 0) {
                if (!o["cp"].isNull() || !o["cpk"].isNull()) return where + "cp/cpk must be null with sigma 0";
            } else {
                const double cp = (kUpper - kLower) / (6 * sigma);
                const double cpk = std::min(kUpper - mean, mean - kLower) / (3 * sigma);
                if (!near(o["cp"].toDouble(), cp) || !near(o["cpk"].toDouble(), cpk))
                    return where + QString("cp %1 cpk %2, expected %3 %4")
                                       .arg(o["cp"].toDouble()).arg(o["cpk"].toDouble()).arg(cp).arg(cpk);
            }
        }
        ++*checked;
    }
    return {};
}

QJsonObject lastStatus(const QList<MqttMessage>& messages, const char* sensor) {
    const QList<MqttMessage> s = [&] {
        QList<MqttMessage> out;
        for (const MqttMessage& m : messages)
            if (m.topic == topic(sensor, "status")) out.append(m);
        return out;
    }();
    return s.isEmpty() ? QJsonObject{} : json(s.last().payload);
}

std::function<bool(const QList<MqttMessage>&)> statusIs(QList<const char*> sensors, const QString& state) {
    return [sensors, state](const QList<MqttMessage>& m) {
        for (const char* s : sensors)
            if (lastStatus(m, s)["state"].toString() != state) return false;
        return true;
    };
}

}  // namespace

class TestGateway : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fourSensorsOverTcpAndPty();
    void sensorUnpluggedAndGatewayKilled();
    void brokerOutageAndRestart();
    void brokerFaultsKeepItRunning_data();
    void brokerFaultsKeepItRunning();
    void badConfiguration_data();
    void badConfiguration();

private:
    QTemporaryDir m_dir;
};

void TestGateway::initTestCase() {
    QVERIFY(QFile::exists("/usr/sbin/mosquitto"));
    QVERIFY(QFile::exists(qEnvironmentVariable("DURAX_BUILD_DIR") + "/durax-tb-gateway"));
    QVERIFY(m_dir.isValid());
}

// run, run, trigger and timed on two TCP and two pty sensors at once.
void TestGateway::fourSensorsOverTcpAndPty() {
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber sub;
    QVERIFY2(sub.start(broker.port(), "tst-four", QString(kPrefix) + "/#"), qPrintable(sub.error()));

    QTemporaryDir dir;
    Sim runTcp, runPty, trigTcp, timedPty;
    QVERIFY(runTcp.start(QStringList{"--measurement-numbered", "--pace", "115200", "--serial", "101"} + kWindowParams));
    QVERIFY(runPty.start(QStringList{"--pty-link", dir.path() + "/ttyB", "--measurement-numbered", "--pace", "115200",
                                     "--serial", "102", "--pixels", "4096"} + kWindowParams));
    QVERIFY(trigTcp.start(QStringList{"--param", "17=1", "--trigger-numbered", "--trigger-period", "20", "--serial", "103"} +
                          kWindowParams));
    QVERIFY(timedPty.start(QStringList{"--pty-link", dir.path() + "/ttyD", "--measurement-numbered", "--serial", "104",
                                       "--pixels", "8192"} + kWindowParams));
    const QString config = writeConfig(dir.path(), broker.port(),
                                       {{"run_tcp", tcpLine(runTcp.port()), "run"},
                                        {"run_pty", "serial = " + dir.path() + "/ttyB", "run"},
                                        {"trig_tcp", tcpLine(trigTcp.port()), "trigger"},
                                        {"timed_pty", "serial = " + dir.path() + "/ttyD", "timed"}});
    GatewayProcess gw;
    QVERIFY(gw.start(config));
    const QList<const char*> all = {"run_tcp", "run_pty", "trig_tcp", "timed_pty"};
    QVERIFY2(sub.waitFor(statusIs(all, "online"), 30000), gw.err().constData());

    // Acquire until each sensor has a good number of samples and statistics.
    QVERIFY2(sub.waitFor(
                 [](const QList<MqttMessage>& m) {
                     return samplesOf(m, "run_tcp").size() >= 400 && samplesOf(m, "run_pty").size() >= 400 &&
                            samplesOf(m, "trig_tcp").size() >= 100 && samplesOf(m, "timed_pty").size() >= 10 &&
                            std::count_if(m.begin(), m.end(), [](const MqttMessage& x) {
                                return x.topic.endsWith("/statistics");
                            }) >= 8;
                 },
                 30000),
             gw.err().constData());
    // Whatever each simulator has sent by now arrives, every frame up to it.
    const std::map<const char*, qint64> sent = {{"run_tcp", runTcp.sent()}, {"run_pty", runPty.sent()},
                                                {"trig_tcp", trigTcp.sent()}, {"timed_pty", timedPty.sent()}};
    QVERIFY2(sub.waitFor(
                 [&](const QList<MqttMessage>& m) {
                     for (const auto& [s, n] : sent)
                         if (lastUm(m, s) < n) return false;
                     return true;
                 },
                 10000),
             gw.err().constData());

    // The retained status as a newcomer sees it: online, with what the simulator was started with.
    {
        MqttSubscriber late;
        QVERIFY2(late.start(broker.port(), "tst-four-late", QString(kPrefix) + "/+/status"), qPrintable(late.error()));
        QVERIFY(late.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 4; }, 5000));
        struct Want {
            const char* sensor;
            int serial, pixels;
            const char* acquisition;
        };
        for (const Want& w : {Want{"run_tcp", 101, 6144, "run"}, Want{"run_pty", 102, 4096, "run"},
                              Want{"trig_tcp", 103, 6144, "trigger"}, Want{"timed_pty", 104, 8192, "timed"}}) {
            const QList<MqttMessage> got = late.messages(topic(w.sensor, "status"));
            QCOMPARE(got.size(), 1);
            QVERIFY(got[0].retain);
            const QJsonObject o = json(got[0].payload);
            QCOMPARE(o["sensor"].toString(), QString(w.sensor));
            QCOMPARE(o["state"].toString(), QString("online"));
            QCOMPARE(o["reason"].toString(), QString());
            QCOMPARE(o["model"].toString(), QString("DURAX-TB-50"));  // type code 508291
            QCOMPARE(o["serial"].toInt(), w.serial);
            QCOMPARE(o["pixels"].toInt(), w.pixels);
            QCOMPARE(o["acquisition"].toString(), QString(w.acquisition));
            QCOMPARE(o["link_faults"].toInt(), 0);
        }
    }

    QCOMPARE(gw.terminate(), 0);
    QVERIFY(sub.waitFor(statusIs(all, "offline"), 10000));
    const QList<MqttMessage> messages = sub.messages();
    for (const char* s : all) {
        QCOMPARE(lastStatus(messages, s)["reason"].toString(), QString("gateway stopped"));
        int repeats = 0;
        const QList<Got> samples = samplesOf(messages, s, &repeats);
        QCOMPARE(samples.first().seq, qint64(1));
        // Trigger frames the sensor sent while it was being identified are
        // kept too: every sensor's frames count from the first one it sent.
        const qint64 firstUm = QByteArray(s) == "trig_tcp" ? trigTcp.firstSent() : 1;
        QVERIFY2(samples.last().um >= sent.at(s), s);
        const QString order = checkSequence(samples, firstUm);
        QVERIFY2(order.isEmpty(), qPrintable(QString(s) + ": " + order));
        // The simulated object lies inside the light band: two edges, the
        // value their distance.
        for (const Got& g : samples) {
            QCOMPARE(g.edges, qint64(2));
            QVERIFY(g.eLeft > 0 && g.eLeft < g.eRight);
            QCOMPARE(g.mValue, g.eRight - g.eLeft);
        }
        int checked = 0;
        const QString stats = checkStatistics(messages, s, samples, &checked);
        QVERIFY2(stats.isEmpty(), qPrintable(stats));
        QVERIFY2(checked >= 2, s);
    }
}

// A sensor goes away and comes back while the others go on; then the gateway dies.
void TestGateway::sensorUnpluggedAndGatewayKilled() {
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber sub;
    QVERIFY2(sub.start(broker.port(), "tst-unplug", QString(kPrefix) + "/#"), qPrintable(sub.error()));
    QTemporaryDir dir;
    const QString tty = dir.path() + "/ttyS";
    const QStringList tcpArgs = QStringList{"--measurement-numbered", "--pace", "115200"} + kWindowParams;
    const QStringList ptyArgs = QStringList{"--pty-link", tty, "--measurement-numbered", "--pace", "115200"} + kWindowParams;
    Sim tcp, pty;
    QVERIFY(tcp.start(tcpArgs));
    QVERIFY(pty.start(ptyArgs));
    const int port = tcp.port();
    GatewayProcess gw;
    QVERIFY(gw.start(writeConfig(dir.path(), broker.port(),
                                 {{"net", tcpLine(port), "run"}, {"line", "serial = " + tty, "run"}})));
    QVERIFY2(sub.waitFor(statusIs({"net", "line"}, "online"), 30000), gw.err().constData());
    QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return samplesOf(m, "line").size() >= 100; }, 10000));

    // The TCP sensor is unplugged: offline with a reason; the pty sensor goes on.
    tcp.stop();
    QVERIFY2(sub.waitFor(statusIs({"net"}, "offline"), 10000), gw.err().constData());
    QVERIFY(!lastStatus(sub.messages(), "net")["reason"].toString().isEmpty());
    const qint64 lineAtUnplug = pty.sent();
    QVERIFY(tcp.start(QStringList{"--tcp", QString::number(port)} + tcpArgs));
    QCOMPARE(tcp.port(), port);
    QVERIFY2(sub.waitFor(statusIs({"net"}, "online"), 20000), gw.err().constData());
    QVERIFY(sub.waitFor([&](const QList<MqttMessage>& m) { return lastUm(m, "line") >= lineAtUnplug + 200; }, 10000));

    // The pty sensor is unplugged and comes back on the same device path.
    const QList<Got> lineBefore = samplesOf(sub.messages(), "line");
    pty.stop();
    QVERIFY2(sub.waitFor(statusIs({"line"}, "offline"), 10000), gw.err().constData());
    QVERIFY(!lastStatus(sub.messages(), "line")["reason"].toString().isEmpty());
    const qint64 netAtUnplug = tcp.sent();
    QVERIFY(pty.start(ptyArgs));
    QVERIFY2(sub.waitFor(statusIs({"line"}, "online"), 20000), gw.err().constData());
    QVERIFY(sub.waitFor(
        [&](const QList<MqttMessage>& m) {
            return lastUm(m, "net") >= netAtUnplug + 200 && samplesOf(m, "line").size() >= lineBefore.size() + 100;
        },
        10000));

    // Each sensor's frames while the other was away: every one, in order.
    // Each simulator numbers its frames from 1: a restarted one starts again.
    const QList<MqttMessage> messages = sub.messages();
    for (const char* s : {"net", "line"}) {
        const QList<Got> all = samplesOf(messages, s);
        qsizetype restart = 1;
        while (restart < all.size() && all[restart].um != 1) ++restart;
        QVERIFY2(restart < all.size(), s);
        QString order = checkSequence(all.mid(0, restart), 1);
        QVERIFY2(order.isEmpty(), qPrintable(QString(s) + " before: " + order));
        order = checkSequence(all.mid(restart), 1);
        QVERIFY2(order.isEmpty(), qPrintable(QString(s) + " after: " + order));
        // seq goes on across the reconnect: one run of the gateway, 1, 2, 3 ...
        for (qsizetype i = 0; i < all.size(); ++i) QCOMPARE(all[i].seq, qint64(i + 1));
    }
    // The pty sensor's frames went on without a gap while the TCP one was away.
    QVERIFY(lineBefore.last().um >= lineAtUnplug + 200);

    // Killed: the broker hands out each sensor's last will, retained.
    gw.kill();
    QVERIFY(sub.waitFor(statusIs({"net", "line"}, "offline"), 10000));
    MqttSubscriber late;
    QVERIFY2(late.start(broker.port(), "tst-unplug-late", QString(kPrefix) + "/+/status"), qPrintable(late.error()));
    QVERIFY(late.waitFor([](const QList<MqttMessage>& m) { return m.size() >= 2; }, 5000));
    for (const char* s : {"net", "line"}) {
        const QList<MqttMessage> got = late.messages(topic(s, "status"));
        QCOMPARE(got.size(), 1);
        QVERIFY(got[0].retain);
        QCOMPARE(got[0].payload, "{\"sensor\":\"" + QByteArray(s) +
                                     "\",\"state\":\"offline\",\"reason\":\"gateway connection lost\"}");
    }
}

// The broker away for 10 s, then the gateway restarted while the broker is away:
// what the gateway took reaches the subscriber, once and in order.
void TestGateway::brokerOutageAndRestart() {
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttSubscriber sub;
    QVERIFY2(sub.start(broker.port(), "tst-outage", QString(kPrefix) + "/#"), qPrintable(sub.error()));
    QTemporaryDir dir;
    Sim sim;
    QVERIFY(sim.start(QStringList{"--measurement-numbered", "--pace", "115200"} + kWindowParams));
    const QString config = writeConfig(dir.path(), broker.port(), {{"s1", tcpLine(sim.port()), "run"}});
    GatewayProcess gw;
    QVERIFY(gw.start(config));
    QVERIFY2(sub.waitFor(statusIs({"s1"}, "online"), 30000), gw.err().constData());
    QVERIFY(sub.waitFor([](const QList<MqttMessage>& m) { return samplesOf(m, "s1").size() >= 200; }, 10000));

    broker.stop();
    const qint64 atStop = sim.sent();
    QTest::qWait(10000);  // the outage itself
    QVERIFY(sim.sent() > atStop + 1000);  // the gateway went on taking frames
    QVERIFY(gw.running());
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    const qint64 afterOutage = sim.sent();
    QVERIFY2(sub.waitFor([&](const QList<MqttMessage>& m) { return lastUm(m, "s1") >= afterOutage; }, 30000),
             gw.err().constData());
    int repeats = 0;
    QList<Got> got = samplesOf(sub.messages(), "s1", &repeats);
    QString order = checkSequence(got, 1);
    QVERIFY2(order.isEmpty(), qPrintable(order));
    QCOMPARE(got.first().seq, qint64(1));

    // Broker away again; the gateway is stopped and started meanwhile.
    broker.stop();
    const qint64 beforeRestart = sim.sent();
    QTRY_VERIFY_WITH_TIMEOUT(sim.sent() > beforeRestart + 300, 10000);
    QCOMPARE(gw.terminate(), 0);
    const qint64 firstRunLast = sim.sent();
    QVERIFY(gw.start(config));
    QTRY_VERIFY_WITH_TIMEOUT(sim.sent() > firstRunLast + 300, 20000);
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    const qint64 afterRestart = sim.sent();
    QVERIFY2(sub.waitFor([&](const QList<MqttMessage>& m) { return lastUm(m, "s1") >= afterRestart; }, 30000),
             gw.err().constData());
    got = samplesOf(sub.messages(), "s1", &repeats);
    // Two runs: each counts seq from 1; the frames go on across them. The one
    // the first run asked for as it stopped may be lost with it.
    qsizetype split = 1;
    while (split < got.size() && got[split].run == got[0].run) ++split;
    QVERIFY2(split < got.size(), "no samples of the second run");
    const QList<Got> first = got.mid(0, split), second = got.mid(split);
    QVERIFY(first.last().um >= firstRunLast - 1);
    order = checkSequence(first, 1);
    QVERIFY2(order.isEmpty(), qPrintable("first run: " + order));
    QCOMPARE(second.first().seq, qint64(1));
    QVERIFY2(second.first().um - first.last().um <= 2, qPrintable(QString("second run starts at frame %1 after %2")
                                                                      .arg(second.first().um).arg(first.last().um)));
    order = checkSequence(second, second.first().um);
    QVERIFY2(order.isEmpty(), qPrintable("second run: " + order));
    QCOMPARE(gw.terminate(), 0);
}

void TestGateway::brokerFaultsKeepItRunning_data() {
    QTest::addColumn<bool>("withCredentials");
    QTest::addColumn<bool>("brokerRunning");
    QTest::addColumn<QString>("expected");  // %1: the broker's port
    QTest::newRow("wrong password") << true << true
                                    << "broker refused the connection: not authorised (user name or password)";
    QTest::newRow("unreachable") << false << false << "broker unreachable: 127.0.0.1:%1: Connection refused";
}

void TestGateway::brokerFaultsKeepItRunning() {
    QFETCH(bool, withCredentials);
    QFETCH(bool, brokerRunning);
    QFETCH(QString, expected);
    MqttBroker broker;
    const QByteArray secret = "s3cret-wrong-word";
    QByteArray extra;
    QTemporaryDir dir;
    if (withCredentials) {
        broker.setCredentials("plant", "the-right-one");
        QFile pw(dir.path() + "/password");
        QVERIFY(pw.open(QIODevice::WriteOnly));
        pw.write(secret + "\n");
        pw.close();
        extra = "username = plant\npassword_file = " + QFile::encodeName(pw.fileName()) + "\n";
    }
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    const int port = broker.port();
    if (!brokerRunning) broker.stop();
    Sim sim;
    QVERIFY(sim.start(QStringList{"--measurement-numbered"} + kWindowParams));
    GatewayProcess gw;
    QVERIFY(gw.start(writeConfig(dir.path(), port, {{"s1", tcpLine(sim.port()), "timed"}}, extra)));
    const QByteArray want = expected.arg(port).toUtf8();
    QTRY_VERIFY2_WITH_TIMEOUT(gw.err().contains(want), gw.err().constData(), 15000);
    // It keeps serving the sensor (and storing) meanwhile.
    QTRY_VERIFY2_WITH_TIMEOUT(gw.err().contains("s1: online"), gw.err().constData(), 15000);
    const qint64 sent = sim.sent();
    QTRY_VERIFY_WITH_TIMEOUT(sim.sent() >= sent + 5, 10000);
    QVERIFY(gw.running());
    QCOMPARE(gw.terminate(), 0);
    QVERIFY(!gw.err().contains(secret));
    // The same reason is not repeated at every retry.
    QCOMPARE(gw.err().count(want), 1);
}

void TestGateway::badConfiguration_data() {
    QTest::addColumn<QByteArray>("text");  // empty: no file at all
    QTest::addColumn<QByteArray>("expected");  // %1: the file's path
    QTest::newRow("unknown key") << QByteArray("[gateway]\nstore = /tmp/x\ncolour = blue\n[sensor a]\ntcp = 127.0.0.1:5000\n")
                                 << QByteArray("durax-tb-gateway: %1:3: ");
    QTest::newRow("bad value") << QByteArray("[gateway]\nstore = /tmp/x\n\n[sensor a]\ntcp = 127.0.0.1:5000\n"
                                             "acquisition = sometimes\n")
                               << QByteArray("durax-tb-gateway: %1:6: ");
    QTest::newRow("missing file") << QByteArray() << QByteArray("durax-tb-gateway: %1");
}

void TestGateway::badConfiguration() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.path() + "/gateway.ini";
    if (!text.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    GatewayProcess gw;
    QVERIFY(gw.start(path));
    QCOMPARE(gw.waitExit(), 2);
    const QByteArray err = gw.err();
    QVERIFY2(err.startsWith(QString::fromLatin1(expected).arg(path).toUtf8()), err.constData());
    QCOMPARE(err.count('\n'), 1);
}

// DURAX_GATEWAY_TESTS names the test functions to run when the command line
// names none: CTest runs the executable twice, each with half of them.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 1) args += qEnvironmentVariable("DURAX_GATEWAY_TESTS").split(' ', Qt::SkipEmptyParts);
    TestGateway test;
    return QTest::qExec(&test, args);
}
#include "tst_gateway.moc"
