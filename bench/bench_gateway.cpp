// Gateway benchmark: durax-tb-gateway serving 16 simulators paced at 115200
// bit/s over TCP loopback, a local Mosquitto broker and one subscriber, then
// one simulator sending 2000 trigger frames a second. Prints the frames
// delivered against the wire limit (and what the simulators sent), frames
// lost, the gateway's CPU and the time from the sensor's answer to the
// subscriber (the sample's "t" against the subscriber's clock, same machine).
//
//   DURAX_BENCH_SECONDS=S durax-bench-gateway     (measuring window, 10 s)
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <mosquitto.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "mqtt_broker.h"
#include "simprocess.h"

namespace {

// DURAX_BENCH_SENSORS (1 .. 64) changes the count, to see what one sensor alone gets.
int sensorCount() {
    const int n = std::atoi(qgetenv("DURAX_BENCH_SENSORS").constData());
    return n >= 1 && n <= 64 ? n : 16;
}
const int kSensors = sensorCount();
constexpr double kWireLimit = 115200.0 / ((8 + 44) * 10);  // command-8 exchanges a second at 115200

double windowSeconds() {
    const char* text = std::getenv("DURAX_BENCH_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s >= 2 && s <= 600 ? s : 10.0;
}

double epochMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// utime + stime of a process, seconds.
double processCpu(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime field 14, stime field 15.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// The whole machine's idle and busy clock ticks so far (all cores), from /proc/stat.
struct MachineTicks {
    double idle = 0, total = 0;
};
MachineTicks machineTicks() {
    QFile f("/proc/stat");
    MachineTicks t;
    if (!f.open(QIODevice::ReadOnly)) return t;
    const QList<QByteArray> fields = f.readLine().simplified().split(' ');
    for (int i = 1; i < fields.size(); ++i) {
        t.total += fields[i].toDouble();
        if (i == 4 || i == 5) t.idle += fields[i].toDouble();  // idle, iowait
    }
    return t;
}
// Share of the machine left idle between two readings, percent of all cores.
double idlePercent(const MachineTicks& a, const MachineTicks& b) {
    return b.total > a.total ? 100.0 * (b.idle - a.idle) / (b.total - a.total) : 0;
}

void verdict(const char* what, double value, double target, bool higherIsBetter, const char* unit = "") {
    const bool ok = higherIsBetter ? value >= target : value <= target;
    std::printf("  %-46s %s (target %s %.3g%s)\n", what, ok ? "met" : "MISSED", higherIsBetter ? ">=" : "<=", target,
                unit);
}

// Runs the event loop for `ms`, or until `done` holds (checked every 20 ms).
bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

struct Sample {
    qint64 run, seq, um;
    double t, arrived;
};

// Subscribes to everything under the prefix and stamps each message with its
// arrival time on libmosquitto's thread; samples are taken apart later.
class Recorder {
public:
    Recorder() { mosquitto_lib_init(); }
    ~Recorder() {
        if (m_mosq) {
            mosquitto_disconnect(m_mosq);
            mosquitto_loop_stop(m_mosq, false);
            mosquitto_destroy(m_mosq);
        }
        mosquitto_lib_cleanup();
    }
    bool start(int port, const char* pattern) {
        m_mosq = mosquitto_new("bench-recorder", true, this);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* m, void* self, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<Recorder*>(self)->m_pattern.constData(), 1);
        });
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
            auto* r = static_cast<Recorder*>(self);
            QMutexLocker lock(&r->m_mutex);
            r->m_subscribed = true;
        });
        mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* msg) {
            const double at = epochMs();
            auto* r = static_cast<Recorder*>(self);
            QMutexLocker lock(&r->m_mutex);
            r->m_messages.push_back({QByteArray(msg->topic),
                                     QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen), at});
        });
        m_pattern = pattern;
        if (mosquitto_connect(m_mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
            mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
            return false;
        return waitUntil(
            [this] {
                QMutexLocker lock(&m_mutex);
                return m_subscribed;
            },
            5000);
    }
    struct Message {
        QByteArray topic, payload;
        double arrived;
    };
    // Takes what came since the last call, parsed: samples per sensor, and the
    // newest status state per sensor.
    void drain() {
        std::vector<Message> taken;
        {
            QMutexLocker lock(&m_mutex);
            taken.swap(m_messages);
        }
        for (const Message& m : taken) {
            const QList<QByteArray> levels = m.topic.split('/');
            const QByteArray sensor = levels.value(levels.size() - 2);
            const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
            if (m.topic.endsWith("/status")) {
                state[sensor] = o["state"].toString().toUtf8();
            } else if (m.topic.endsWith("/measurement")) {
                const qint64 run = qint64(o["run"].toDouble());
                for (const QJsonValue& v : o["samples"].toArray()) {
                    const QJsonObject s = v.toObject();
                    samples[sensor].push_back({run, qint64(s["seq"].toDouble()), qint64(s["um"].toDouble()),
                                               s["t"].toDouble(), m.arrived});
                }
            }
        }
    }
    int count(const QByteArray& wantState) {
        drain();
        return int(std::count_if(state.begin(), state.end(), [&](const auto& kv) { return kv.second == wantState; }));
    }

    std::map<QByteArray, std::vector<Sample>> samples;
    std::map<QByteArray, QByteArray> state;

private:
    mosquitto* m_mosq = nullptr;
    QByteArray m_pattern;
    QMutex m_mutex;
    bool m_subscribed = false;
    std::vector<Message> m_messages;
};

struct Figures {
    qint64 delivered = 0;  // samples whose "t" falls in the window
    qint64 repeats = 0;    // arrived more than once (dropped by seq)
    qint64 lost = 0;       // numbers missing between the first and the last frame
    double p99 = 0, worst = 0;
    double longestGap = 0;  // ms between two samples of one sensor in the window: a stall of the gateway shows here
};

// Over every sensor: drops repeats by seq, counts the simulator's numbers
// missing in between, and the latencies of the samples taken in the window.
Figures evaluate(const std::map<QByteArray, std::vector<Sample>>& all, double t0, double t1) {
    Figures f;
    std::vector<double> latency;
    for (const auto& [sensor, list] : all) {
        qint64 lastSeq = 0, lastUm = 0;
        Sample last{};
        for (const Sample& s : list) {
            if (s.seq <= lastSeq) {
                ++f.repeats;
                continue;
            }
            // Numbers missing before the first sample count too: both count from 1.
            f.lost += std::max<qint64>(0, s.um - lastUm - 1) + std::max<qint64>(0, s.seq - lastSeq - 1);
            if (s.t >= t0 && s.t < t1 && lastSeq != 0 && s.t - last.t > f.longestGap && s.run == last.run)
                f.longestGap = s.t - last.t;
            last = s;
            lastSeq = s.seq;
            lastUm = s.um;
            if (s.t >= t0 && s.t < t1) {
                ++f.delivered;
                latency.push_back(s.arrived - s.t);
            }
        }
    }
    if (!latency.empty()) {
        std::sort(latency.begin(), latency.end());
        f.p99 = latency[std::min(latency.size() - 1, latency.size() * 99 / 100)];
        f.worst = latency.back();
    }
    return f;
}

class Gateway {
public:
    bool start(const QString& config) {
        m_proc.setProgram(DURAX_GATEWAY_PATH);
        m_proc.setArguments({"--config", config});
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        return m_proc.waitForStarted(5000);
    }
    qint64 pid() const { return m_proc.processId(); }
    int stop() {
        m_proc.terminate();
        return m_proc.waitForFinished(20000) ? m_proc.exitCode() : -1;
    }

private:
    QProcess m_proc;
};

QString writeConfig(const QString& dir, int brokerPort, const QByteArray& sensors) {
    const QString path = dir + "/gateway.ini";
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("[gateway]\nprefix = bench\nstore = " + QFile::encodeName(dir) +
                "/store\n[broker]\nhost = 127.0.0.1\nport = " + QByteArray::number(brokerPort) +
                "\nclient_id = bench-gw\n" + sensors);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DURAX_SIM")) qputenv("DURAX_SIM", DURAX_SIM_PATH);
    const double window = windowSeconds();
    std::printf("Gateway benchmark (%.0f s window, %ld cores)\n", window, ::sysconf(_SC_NPROCESSORS_ONLN));

    MqttBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(broker.error()));
        return 1;
    }
    QTemporaryDir dir;

    // Part 1: sixteen sensors, run mode, paced at 115200 bit/s.
    {
        std::vector<std::unique_ptr<SimProcess>> sims;
        QByteArray sensors;
        for (int i = 0; i < kSensors; ++i) {
            sims.push_back(std::make_unique<SimProcess>());
            if (!sims.back()->start({"--pace", "115200", "--measurement-numbered", "--quiet"})) {
                std::fprintf(stderr, "%s\n", qPrintable(sims.back()->error()));
                return 1;
            }
            sensors += "[sensor s" + QByteArray::number(i + 1) + "]\ntcp = 127.0.0.1:" +
                       QByteArray::number(sims.back()->tcpPort()) + "\nacquisition = run\n";
        }
        QTemporaryDir sub(dir.path() + "/many-XXXXXX");
        Recorder rec;
        if (!rec.start(broker.port(), "bench/#")) return 1;
        Gateway gw;
        if (!gw.start(writeConfig(sub.path(), broker.port(), sensors))) return 1;
        if (!waitUntil([&] { return rec.count("online") == kSensors; }, 60000)) {
            std::fprintf(stderr, "not every sensor came online\n");
            return 1;
        }
        waitUntil([] { return false; }, 1000);  // settle
        double simCpu0 = 0, simCpu1 = 0;
        for (auto& s : sims) simCpu0 += processCpu(s->process().processId());
        const MachineTicks m0 = machineTicks();
        const double t0 = epochMs(), cpu0 = processCpu(gw.pid()), own0 = processCpu(::getpid());
        waitUntil([&] { rec.drain(); return false; }, int(window * 1000));
        const double t1 = epochMs(), cpu1 = processCpu(gw.pid()), own1 = processCpu(::getpid());
        const MachineTicks m1 = machineTicks();
        for (auto& s : sims) simCpu1 += processCpu(s->process().processId());
        const int code = gw.stop();
        waitUntil([&] { return rec.count("offline") == kSensors; }, 20000);
        rec.drain();
        const Figures f = evaluate(rec.samples, t0, t1);
        const double seconds = (t1 - t0) / 1000.0;
        const double ratio = double(f.delivered) / (kSensors * kWireLimit * seconds);
        const double cpu = 100.0 * (cpu1 - cpu0) / seconds;
        std::printf("%d sensors, run mode paced at 115200 bit/s over TCP: %.0f frames/s delivered   wire limit %.0f/s   "
                    "ratio %.3f\n",
                    kSensors, double(f.delivered) / seconds, kSensors * kWireLimit, ratio);
        std::printf("  frames lost %lld, repeats dropped %lld, gateway exit %d\n", (long long)f.lost,
                    (long long)f.repeats, code);
        std::printf("  gateway CPU %.1f %% of a core (%.2f %% per sensor); the %d simulators together %.1f %%\n", cpu,
                    cpu / kSensors, kSensors, 100.0 * (simCpu1 - simCpu0) / seconds);
        std::printf("  answer to subscriber: p99 %.0f ms, worst %.0f ms; longest gap between two samples of a sensor "
                    "%.0f ms\n",
                    f.p99, f.worst, f.longestGap);
        std::printf("  this benchmark (subscriber, parsing) %.1f %% of a core; the machine idle %.0f %% of its cores\n",
                    100.0 * (own1 - own0) / seconds, idlePercent(m0, m1));
        verdict("delivered / sum of wire limits", ratio, 0.97, true);
        verdict("frames lost", double(f.lost), 0, false);
        verdict("gateway CPU per sensor, % of a core", cpu / kSensors, 1, false, " %");
        verdict("answer to subscriber p99, ms", f.p99, 150, false, " ms");
    }

    // Part 2: one sensor sending 2000 trigger frames a second over TCP.
    {
        SimProcess sim;
        if (!sim.start({"--param", "17=1", "--trigger-period", "0.5", "--trigger-numbered"})) return 1;
        QTemporaryDir sub(dir.path() + "/trigger-XXXXXX");
        Recorder rec;
        if (!rec.start(broker.port(), "bench/#")) return 1;
        Gateway gw;
        if (!gw.start(writeConfig(sub.path(), broker.port(),
                                  "[sensor t1]\ntcp = 127.0.0.1:" + QByteArray::number(sim.tcpPort()) +
                                      "\nacquisition = trigger\n")))
            return 1;
        // The simulator's own count: its TRIG lines.
        QByteArray out;
        qint64 sent = 0, lines = 0;  // the newest number, and how many frames went out
        const auto readSent = [&] {
            out += sim.process().readAllStandardOutput();
            const qsizetype end = out.lastIndexOf('\n');
            if (end < 0) return sent;
            for (const QByteArray& line : out.left(end).split('\n'))
                if (line.startsWith("TRIG ")) {
                    sent = line.split(' ').value(1).toLongLong();
                    ++lines;
                }
            out.remove(0, end + 1);
            return sent;
        };
        if (!waitUntil([&] { readSent(); return rec.count("online") == 1; }, 30000)) return 1;
        waitUntil([&] { readSent(); return false; }, 1000);
        const qint64 sent0 = readSent(), lines0 = lines;
        const double t0 = epochMs(), cpu0 = processCpu(gw.pid());
        waitUntil([&] { readSent(); rec.drain(); return false; }, int(window * 1000));
        const qint64 sent1 = readSent(), linesSent = lines - lines0;
        const double t1 = epochMs(), cpu1 = processCpu(gw.pid());
        // Every frame sent in the window, once it has had time to arrive.
        waitUntil([&] {
            readSent();
            rec.drain();
            const auto& s = rec.samples["t1"];
            return !s.empty() && s.back().um >= sent1;
        }, 10000);
        const int code = gw.stop();
        rec.drain();
        qint64 delivered = 0;
        std::vector<bool> seen(std::size_t(sent1 - sent0), false);
        for (const Sample& s : rec.samples["t1"])
            if (s.um > sent0 && s.um <= sent1 && !seen[std::size_t(s.um - sent0 - 1)]) {
                seen[std::size_t(s.um - sent0 - 1)] = true;
                ++delivered;
            }
        const Figures f = evaluate(rec.samples, t0, t1);
        const double seconds = (t1 - t0) / 1000.0;
        const double cpu = 100.0 * (cpu1 - cpu0) / seconds;
        const double ratio = linesSent > 0 ? double(delivered) / double(linesSent) : 0;
        std::printf("1 sensor, trigger frames every 0.5 ms over TCP: %.0f frames/s sent, %.0f/s delivered   ratio %.4f\n",
                    double(linesSent) / seconds, double(delivered) / seconds, ratio);
        std::printf("  frames lost %lld, repeats dropped %lld, gateway exit %d\n", (long long)(linesSent - delivered),
                    (long long)f.repeats, code);
        std::printf("  gateway CPU %.1f %% of a core\n", cpu);
        std::printf("  answer to subscriber: p99 %.0f ms, worst %.0f ms\n", f.p99, f.worst);
        verdict("delivered / sent", ratio, 1.0, true);
        verdict("answer to subscriber p99, ms", f.p99, 150, false, " ms");
    }
    return 0;
}
