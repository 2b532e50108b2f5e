/*
 * Drives one libmosquitto client from the Qt event loop. attempt() makes a fresh library handle
 * and begins the connect; from then on the socket notifiers and a 500 ms timer call into the
 * library and hand each result to afterLoopCall(). The library's callbacks only note what happened
 * in members, and afterLoopCall() turns these notes into state changes and calls to the owner once
 * the library has returned. A failed attempt or a broken connection ends in lose(), which drops
 * the handle, plans the next attempt and reports the reason. disconnect() ends this cycle.
 */
#include "mqtt_client.h"

#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// Bounds of the wait between attempts: 1, 2, 4, 8 and 16 s, then 30 s each time.
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 30000;

// Texts for the return codes of an MQTT 3.1.1 CONNACK. Other codes keep their number, so 7 gives
// "refused (7)".
QString refusedText(int rc) {
    switch (rc) {
    case 1: return "unacceptable protocol version";
    case 2: return "client id rejected";
    case 3: return "broker unavailable";
    case 4: return "bad user name or password";
    case 5: return "not authorised (user name or password)";
    default: return QString("refused (%1)").arg(rc);
    }
}

}  // namespace

MqttLibrary::MqttLibrary() { mosquitto_lib_init(); }
MqttLibrary::~MqttLibrary() { mosquitto_lib_cleanup(); }

// Opens no connection; it only prepares the timers. The misc timer repeats while a handle is in
// use, the retry timer fires once per planned attempt.
MqttClient::MqttClient(const MqttSettings& settings) : m_settings(settings) {
    m_miscTimer = std::make_unique<QTimer>();
    m_miscTimer->setInterval(500);
    QObject::connect(m_miscTimer.get(), &QTimer::timeout, [this] { misc(); });
    m_retryTimer = std::make_unique<QTimer>();
    m_retryTimer->setSingleShot(true);
    QObject::connect(m_retryTimer.get(), &QTimer::timeout, [this] { attempt(); });
}

// Clearing *m_alive tells functions still on the stack, which hold their own copy of the pointer,
// that the client is gone. No DISCONNECT is sent from here, so an owner that wants the broker to
// drop the will calls disconnect() first.
MqttClient::~MqttClient() {
    *m_alive = false;
    onConnected = nullptr;
    onDisconnected = nullptr;
    onPublished = nullptr;
    teardown();
}

// Only stores the will. attempt() gives it to each new handle, so a change made during a
// connection takes effect with the next one.
void MqttClient::setWill(const QByteArray& topic, const QByteArray& payload, bool retain) {
    m_willTopic = topic;
    m_willPayload = payload;
    m_willRetain = retain;
    m_hasWill = true;
}

void MqttClient::start() {
    if (m_running) return;
    m_running = true;
    m_state = QString("connecting to %1:%2").arg(m_settings.host).arg(m_settings.port);
    m_retryDelayMs = kFirstRetryMs;
    attempt();
}

// An err of 0 means that no error number was left behind; the text then falls back to that of
// ECONNREFUSED.
QString MqttClient::unreachable(int err) const {
    return QString("broker unreachable: %1:%2: %3")
        .arg(m_settings.host)
        .arg(m_settings.port)
        .arg(QString::fromLocal8Bit(std::strerror(err ? err : ECONNREFUSED)));
}

// err counts only for MOSQ_ERR_ERRNO. MOSQ_ERR_SUCCESS gets here when the call itself went well
// but the disconnect callback ran before the broker had accepted the connection.
QString MqttClient::failedText(int rc, int err) const {
    const QString where = QString("broker unreachable: %1:%2: ").arg(m_settings.host).arg(m_settings.port);
    switch (rc) {
    case MOSQ_ERR_ERRNO: return unreachable(err);
    case MOSQ_ERR_EAI: return where + "host name not found";
    case MOSQ_ERR_TLS: return where + "TLS handshake failed";
    case MOSQ_ERR_SUCCESS: return where + "connection closed";
    default: return where + mosquitto_strerror(rc);
    }
}

void MqttClient::attempt() {
    teardown();
    if (!m_running) return;
    ++m_attempts;
    // The true asks for a clean session, so the broker keeps nothing from the connection before.
    // Messages still unacknowledged in the old handle went with it, and it is for the owner to
    // publish them again. "this" comes back as self in the callbacks.
    m_mosq = mosquitto_new(m_settings.clientId.toUtf8().constData(), true, this);
    if (!m_mosq) {
        lose("cannot make an MQTT client: " + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttClient::cbConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttClient::cbDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttClient::cbPublish);
    // The publisher keeps its own window; the library's default of 20 would
    // only queue behind it.
    mosquitto_max_inflight_messages_set(m_mosq, 1000);
    int rc = MOSQ_ERR_SUCCESS;
    // A null password sends the user name alone, while an empty one that is not null is sent as an
    // empty password.
    if (!m_settings.username.isEmpty())
        rc = mosquitto_username_pw_set(m_mosq, m_settings.username.toUtf8().constData(),
                                       m_settings.password.isNull() ? nullptr : m_settings.password.constData());
    if (rc == MOSQ_ERR_SUCCESS && !m_settings.tlsCaFile.isEmpty()) {
        rc = mosquitto_tls_set(m_mosq, m_settings.tlsCaFile.toLocal8Bit().constData(), nullptr, nullptr, nullptr,
                               nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            lose(rc == MOSQ_ERR_INVAL ? QString("TLS cannot be set up: the CA file %1 cannot be read").arg(m_settings.tlsCaFile)
                                      : QString("TLS cannot be set up with %1: %2").arg(m_settings.tlsCaFile, mosquitto_strerror(rc)));
            return;
        }
    }
    if (rc == MOSQ_ERR_SUCCESS && m_hasWill)
        rc = mosquitto_will_set(m_mosq, m_willTopic.constData(), int(m_willPayload.size()), m_willPayload.constData(),
                                1, m_willRetain);
    if (rc != MOSQ_ERR_SUCCESS) {
        lose(QString("cannot set up the MQTT client: ") + mosquitto_strerror(rc));
        return;
    }
    // Cleared so that a number left by an earlier call is not reported as the reason of this
    // failure.
    errno = 0;
    m_connackRc = -1;
    m_lostInLib = false;
    // Success means only that the connect has begun. Whether TCP came up shows in writeReady(),
    // and whether the broker accepts shows in the CONNACK.
    rc = mosquitto_connect_async(m_mosq, m_settings.host.toUtf8().constData(), m_settings.port,
                                 m_settings.keepaliveSeconds);
    const int err = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        // On loopback the connect, and with TLS its handshake, may end inside the call.
        lose(failedText(rc, err));
        return;
    }
    m_miscTimer->start();
    updateNotifiers();
}

void MqttClient::updateNotifiers() {
    const int sock = m_mosq ? mosquitto_socket(m_mosq) : -1;
    // The library opens and closes the socket itself, so the notifiers are made anew whenever its
    // descriptor differs from the one being watched.
    if (sock != m_sock) {
        m_readNotifier.reset();
        m_writeNotifier.reset();
        m_sock = sock;
        if (sock >= 0) {
            m_readNotifier = std::make_unique<QSocketNotifier>(sock, QSocketNotifier::Read);
            QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, [this] { readReady(); });
            m_writeNotifier = std::make_unique<QSocketNotifier>(sock, QSocketNotifier::Write);
            QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, [this] { writeReady(); });
        }
    }
    // Writable once tells that the connect ended; after that only while the
    // library has bytes to send.
    if (m_writeNotifier) m_writeNotifier->setEnabled(!m_tcpUp || mosquitto_want_write(m_mosq));
}

void MqttClient::readReady() {
    if (!m_mosq) return;
    errno = 0;
    const int rc = mosquitto_loop_read(m_mosq, 64);
    afterLoopCall(rc, errno);
}

void MqttClient::writeReady() {
    if (!m_mosq) return;
    if (!m_tcpUp && m_sock >= 0) {
        // The connect of a non-blocking socket ends here: did it work?
        int soErr = 0;
        socklen_t len = sizeof soErr;
        // SO_ERROR holds the outcome of the connect: 0 when it worked, otherwise an error number
        // such as ECONNREFUSED, which goes into the reason.
        if (::getsockopt(m_sock, SOL_SOCKET, SO_ERROR, &soErr, &len) == 0 && soErr != 0) {
            lose(unreachable(soErr));
            return;
        }
        m_tcpUp = true;
    }
    errno = 0;
    const int rc = mosquitto_loop_write(m_mosq, 64);
    afterLoopCall(rc, errno);
}

// Lets the library do its timed work, such as keepalive pings, which no socket event would
// trigger.
void MqttClient::misc() {
    if (!m_mosq) return;
    errno = 0;
    const int rc = mosquitto_loop_misc(m_mosq);
    // A missing socket is not treated as an error here; afterLoopCall() finds it by asking for the
    // socket and reports it with its own text.
    afterLoopCall(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : rc, errno);
}

// Handles what one library call left behind, in a fixed order: the broker's answer, then a loss,
// then acknowledgements, then the notifiers. An owner's callback may drop the handle or destroy
// the client, hence the checks of alive and m_mosq between the steps.
void MqttClient::afterLoopCall(int rc, int err) {
    auto alive = m_alive;
    if (m_connackRc > 0) {
        lose("broker refused the connection: " + refusedText(m_connackRc));
    } else if (m_connackRc == 0 && !m_connected) {
        // Taken back to -1 so that one CONNACK is handled once. m_connected is set before
        // onConnected runs, so the owner can publish from inside it.
        m_connackRc = -1;
        m_connected = true;
        m_retryDelayMs = kFirstRetryMs;
        m_state = QString("connected to %1:%2").arg(m_settings.host).arg(m_settings.port);
        if (onConnected) onConnected();
        if (!*alive) return;
    }
    if (!m_mosq) return;
    if (m_lostInLib || (rc != MOSQ_ERR_SUCCESS)) {
        lose(m_connected ? QString("connection to the broker lost") : failedText(rc, err));
        return;
    }
    dispatch();
    if (!*alive || !m_mosq) return;
    if (mosquitto_socket(m_mosq) < 0) {
        // Closed by the library without a word: gone all the same.
        lose(m_connected ? QString("connection to the broker lost")
                         : QString("broker unreachable: %1:%2: connection closed").arg(m_settings.host).arg(m_settings.port));
        return;
    }
    updateNotifiers();
}

void MqttClient::dispatch() {
    auto alive = m_alive;
    // Each id leaves the list before its callback runs, and the list is tested anew each time, so
    // a callback that calls disconnect(), which empties the list, ends the loop.
    while (!m_publishedMids.isEmpty()) {
        const int mid = m_publishedMids.takeFirst();
        if (onPublished) onPublished(mid);
        if (!*alive) return;
    }
}

void MqttClient::lose(const QString& reason) {
    const bool wasConnected = m_connected;
    // PUBACKs that came before the end still count.
    if (wasConnected) dispatch();
    teardown();
    m_state = reason;
    // State and retry are set before the owner is told, so onDisconnected can read stateText() and
    // can still cancel the retry with disconnect().
    if (m_running) scheduleReconnect();
    if (onDisconnected) onDisconnected(reason);
}

void MqttClient::scheduleReconnect() {
    m_retryTimer->start(m_retryDelayMs);
    // The current delay is used first and doubled afterwards: after 16000 ms the double would be
    // 32000, which is cut to 30000.
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kLastRetryMs);
}

void MqttClient::teardown() {
    // The notifiers go first because they watch the descriptor that mosquitto_destroy() closes
    // further down.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_sock = -1;
    m_miscTimer->stop();
    m_connected = false;
    m_tcpUp = false;
    m_connackRc = -1;
    m_lostInLib = false;
    m_publishedMids.clear();
    if (m_mosq) {
        // Closes the socket without DISCONNECT: after a fault the broker
        // sends the will, as it should.
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
}

// Clearing m_running and stopping the timer come first so that no new attempt follows.
// onDisconnected is not called for this wanted end.
void MqttClient::disconnect() {
    m_running = false;
    m_retryTimer->stop();
    if (m_mosq && m_connected) {
        mosquitto_disconnect(m_mosq);
        // DISCONNECT is two bytes: written at once unless the socket is full.
        for (int i = 0; i < 100 && mosquitto_want_write(m_mosq); ++i)
            if (mosquitto_loop_write(m_mosq, 64) != MOSQ_ERR_SUCCESS) break;
    }
    teardown();
    m_state = "disconnected";
}

int MqttClient::publish(const QByteArray& topic, const QByteArray& payload, bool retain) {
    if (!m_mosq || !m_connected) return -1;
    int mid = -1;
    errno = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic.constData(), int(payload.size()), payload.constData(), 1,
                                     retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        // A broken socket shows here first: the connection is gone, the
        // message goes with the next one.
        if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_NOMEM) {
            // Put off to the event loop so that onDisconnected does not run inside the owner's
            // call of publish(). If the loss was handled by then, m_connected is false and nothing
            // is reported twice.
            QTimer::singleShot(0, m_miscTimer.get(), [this, alive = m_alive] {
                if (*alive && m_connected) lose("connection to the broker lost");
            });
            return -1;
        }
        // Not sendable at all (a topic or payload MQTT does not allow).
        m_rejected = QString("the message to %1 cannot be published: %2")
                         .arg(QString::fromUtf8(topic), QString(mosquitto_strerror(rc)));
        return -2;
    }
    // The library may hold bytes that the socket did not take yet; the notifier sends them as soon
    // as there is room.
    if (m_writeNotifier && mosquitto_want_write(m_mosq)) m_writeNotifier->setEnabled(true);
    return mid;
}

// Runs inside a library call, where dropping the handle would pull it from under the library; so
// this and the other callbacks only take notes.
void MqttClient::cbConnect(mosquitto*, void* self, int rc) {
    static_cast<MqttClient*>(self)->m_connackRc = rc;
}

void MqttClient::cbDisconnect(mosquitto*, void* self, int) {
    static_cast<MqttClient*>(self)->m_lostInLib = true;
}

// A list, because one read may process several PUBACKs before dispatch() runs.
void MqttClient::cbPublish(mosquitto*, void* self, int mid) {
    static_cast<MqttClient*>(self)->m_publishedMids.append(mid);
}
