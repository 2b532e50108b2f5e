// A real Mosquitto broker for a test, on a free loopback port with a
// configuration of the test's own, and a subscriber that records what the
// broker delivers. Never the system's broker on 1883.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWaitCondition>

#include <functional>

struct mosquitto;
struct mosquitto_message;

class MqttBroker {
public:
    MqttBroker();
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    // Before the first start: only this user with this password may connect
    // (a password file made with mosquitto_passwd); otherwise anyone may.
    void setCredentials(const QString& user, const QString& password);
    // Before the first start: the listener speaks TLS only, with a server
    // certificate for 127.0.0.1 signed by a CA of the test's own (caFile()).
    void setTls(bool on) { m_tls = on; }
    QString caFile() const { return m_dir.path() + "/ca.pem"; }

    // Starts /usr/sbin/mosquitto and waits until its port accepts. The first
    // start picks a free port; later starts use the same port and the same
    // persistence folder, so persistent sessions and their queued QoS-1
    // messages survive a stop(). false (with error()) when it does not come up.
    bool start();
    // SIGTERM, then waits: the broker saves its sessions.
    void stop();
    // SIGKILL: nothing saved.
    void kill();
    bool running() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString error() const { return m_error; }
    // The broker's own log lines so far (for a failing test's message).
    QByteArray log() const;
    // A folder of the test's own, removed with the broker.
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
    QString m_user;
    QString m_password;
    bool m_tls = false;
    QString m_error;
};

struct MqttMessage {
    QByteArray topic;
    QByteArray payload;
    bool retain = false;
};

// A subscriber with a fixed client id and a persistent session (clean
// session off): messages published while it is away are queued by the broker
// and delivered when it is back. Its network loop runs in libmosquitto's own
// thread (a test-only convenience); it reconnects by itself after a broker restart.
class MqttSubscriber {
public:
    MqttSubscriber();
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Connects to 127.0.0.1:`port` as `clientId` and subscribes QoS 1 to
    // `pattern`; waits (bounded) for the broker's SUBACK. false with error().
    // With `caFile`, over TLS (MqttBroker::setTls).
    bool start(int port, const QString& clientId, const QString& pattern, const QString& user = {},
               const QString& password = {}, const QString& caFile = {});
    void stop();

    // Everything received so far, in arrival order.
    QList<MqttMessage> messages() const;
    // Those whose topic is exactly `topic`.
    QList<MqttMessage> messages(const QByteArray& topic) const;
    void clear();
    // Runs the Qt event loop (so code under test goes on) until `done` holds
    // for what was received, or `timeoutMs` passed. Returns whether it held.
    bool waitFor(const std::function<bool(const QList<MqttMessage>&)>& done, int timeoutMs);
    QString error() const { return m_error; }

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* msg);

    mosquitto* m_mosq = nullptr;
    QByteArray m_pattern;
    mutable QMutex m_mutex;
    QWaitCondition m_subscribedCond;
    bool m_subscribed = false;
    int m_connectRc = -1;
    QList<MqttMessage> m_messages;
    QString m_error;
};
