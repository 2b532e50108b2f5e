// One connection to the MQTT broker (MQTT 3.1.1 through libmosquitto), run
// by the Qt event loop of this thread: its socket is watched by socket
// notifiers and a timer keeps the connection alive and reconnects (1 s,
// doubling to 30 s; back to 1 s after a connection was accepted). Nothing
// here waits, except the look-up of a host name, which the resolver may
// take a moment for; an address (as 127.0.0.1) needs none.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct mosquitto;
class QSocketNotifier;
class QTimer;

// libmosquitto's process-wide set-up: one of these lives as long as any client.
class MqttLibrary {
public:
    MqttLibrary();
    ~MqttLibrary();
    MqttLibrary(const MqttLibrary&) = delete;
    MqttLibrary& operator=(const MqttLibrary&) = delete;
};

struct MqttSettings {
    QString host = QStringLiteral("localhost");
    int port = 1883;
    QString clientId;
    int keepaliveSeconds = 10;
    QString tlsCaFile;   // TLS when given
    QString username;    // none when empty
    QByteArray password; // never logged
};

class MqttClient {
public:
    explicit MqttClient(const MqttSettings& settings);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // The message the broker publishes (QoS 1) when this connection is lost
    // without a clean disconnect. Before start().
    void setWill(const QByteArray& topic, const QByteArray& payload, bool retain);
    // Connects, and keeps reconnecting until disconnect().
    void start();
    // Sends DISCONNECT (the broker drops the will) and stops reconnecting.
    void disconnect();

    bool isConnected() const { return m_connected; }
    // Publishes with QoS 1: its message id; -1 when not connected (or the
    // connection just broke); -2 when this message can never be published
    // (rejectedText() says why). The PUBACK arrives through onPublished.
    int publish(const QByteArray& topic, const QByteArray& payload, bool retain);
    // "connected to <host>:<port>", or why not (the reason last reported).
    QString stateText() const { return m_state; }
    QString rejectedText() const { return m_rejected; }
    // Attempts made since start() (a connect refused or failed counts one).
    int attempts() const { return m_attempts; }

    std::function<void()> onConnected;
    // After a connection attempt failed or a connection ended:
    // "broker refused the connection: not authorised (user name or password)",
    // "broker unreachable: <host>:<port>: <reason>", "connection to the broker lost".
    std::function<void(const QString& reason)> onDisconnected;
    std::function<void(int mid)> onPublished;

private:
    static void cbConnect(mosquitto*, void* self, int rc);
    static void cbDisconnect(mosquitto*, void* self, int rc);
    static void cbPublish(mosquitto*, void* self, int mid);

    void attempt();
    void readReady();
    void writeReady();
    void misc();
    void afterLoopCall(int rc, int err);
    void lose(const QString& reason);
    void teardown();
    void updateNotifiers();
    void scheduleReconnect();
    void dispatch();
    QString unreachable(int err) const;
    QString failedText(int rc, int err) const;

    MqttSettings m_settings;
    QByteArray m_willTopic, m_willPayload;
    bool m_willRetain = false;
    bool m_hasWill = false;

    mosquitto* m_mosq = nullptr;
    int m_sock = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::unique_ptr<QTimer> m_miscTimer;
    std::unique_ptr<QTimer> m_retryTimer;
    int m_retryDelayMs = 1000;
    int m_attempts = 0;
    bool m_running = false;
    bool m_connected = false;
    bool m_tcpUp = false;
    QString m_state;
    QString m_rejected;

    // What libmosquitto reported during one of its calls; acted on after the
    // call returned, so callers never run inside the library.
    int m_connackRc = -1;
    bool m_lostInLib = false;
    QList<int> m_publishedMids;
    bool m_dispatching = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
