/*
 * Moves messages from a disk store to an MQTT connection and releases them when the broker
 * confirms them. publish() appends and then calls pump(), the one place that hands messages to the
 * client; pump() also runs after an acknowledgement and after a change of the connection.
 * m_inFlight ties the client's message ids to store ids, and m_lastSent is where pump() goes on
 * reading. A timer syncs the store, and the first failed write or sync makes publish() refuse
 * until the next open().
 */
#include "publisher.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

Publisher::Publisher() {
    m_syncTimer = std::make_unique<QTimer>();
    m_syncTimer->setInterval(1000);  // writes reach the disk once a second
    QObject::connect(m_syncTimer.get(), &QTimer::timeout, [this] {
        // open() starts the timer with a first delay of 1 to 1000 ms, which QTimer keeps as its
        // interval; the first timeout sets it back to one second.
        if (m_syncTimer->interval() != 1000) m_syncTimer->setInterval(1000);
        syncStore();
    });
}

Publisher::~Publisher() { flushAndClose(0); }

bool Publisher::open(const PublisherSettings& settings, QString* error) {
    flushAndClose(0);
    m_settings = settings;
    // With a window of 0 the loop in pump() would not run once and nothing would be sent.
    m_settings.window = std::max(1, settings.window);
    m_error.clear();
    m_failed = false;
    m_delivered = 0;
    m_rejected = 0;
    m_notes.clear();
    m_lastSent = 0;
    m_inFlight.clear();
    if (!m_store.open(settings.storeFolder, settings.storeMaxBytes, &m_error)) {
        if (error) *error = m_error;
        return false;
    }
    m_closed = false;
    m_client = std::make_unique<MqttClient>(settings.broker);
    if (!settings.willTopic.isEmpty()) m_client->setWill(settings.willTopic, settings.willPayload, settings.willRetain);
    m_client->onConnected = [this] { connectionChanged(m_client->stateText()); };
    m_client->onDisconnected = [this](const QString& reason) { connectionChanged(reason); };
    m_client->onPublished = [this](int mid) { published(mid); };
    // Each store syncs at its own moment of the second: many sensors' syncs at
    // once would hold the one thread up for tens of milliseconds together.
    m_syncTimer->start(int(qHash(settings.storeFolder) % 1000u) + 1);
    m_client->start();
    return true;
}

bool Publisher::publish(const QByteArray& topic, const QByteArray& payload, bool retain) {
    if (m_closed || m_failed) {
        if (m_error.isEmpty()) m_error = "the publisher is closed";
        return false;
    }
    if (m_store.append(topic, payload, retain) == 0) {
        storeFailed();
        return false;
    }
    pump();
    passNotes();
    return true;
}

void Publisher::passNotes() {
    if (!onNote) return;
    for (const QString& note : takeNotes()) onNote(note);
}

void Publisher::pump() {
    if (!m_client || !m_client->isConnected()) return;
    StoredMessage msg;
    while (m_inFlight.size() < m_settings.window && m_store.next(m_lastSent, &msg)) {
        const int mid = m_client->publish(msg.topic, msg.payload, msg.retain);
        if (mid == -2) {
            // It would block every later message for good: counted and dropped.
            m_notes << m_client->rejectedText();
            // m_lastSent stays where it is: the entry is acknowledged next, and m_store.next()
            // passes over acknowledged entries.
            ++m_rejected;
            m_store.acknowledge(msg.id);
            continue;
        }
        if (mid < 0) return;  // the connection is going: sent again after the reconnect
        m_inFlight.insert(mid, msg.id);
        m_lastSent = msg.id;
    }
}

void Publisher::published(int mid) {
    const auto it = m_inFlight.find(mid);
    if (it == m_inFlight.end()) return;
    m_store.acknowledge(it.value());
    m_inFlight.erase(it);
    ++m_delivered;
    pump();
    passNotes();
    if (m_onIdle && m_store.kept() == 0) m_onIdle();
}

void Publisher::connectionChanged(const QString& state) {
    // Whatever was in flight on a connection that ended goes again, from the
    // first unacknowledged, once the next connection is up.
    if (!m_client->isConnected()) {
        m_inFlight.clear();
        m_lastSent = 0;
    }
    if (state != m_lastState) {
        m_lastState = state;
        if (onStateChanged) onStateChanged(state);
    }
    pump();
}

void Publisher::syncStore() {
    if (!m_failed && !m_store.sync()) storeFailed();
}

void Publisher::storeFailed() {
    // The text follows the newest failure, but onStoreFailed runs once per open(), which alone
    // clears m_failed.
    m_error = m_store.error();
    if (m_failed) return;
    m_failed = true;
    if (onStoreFailed) onStoreFailed(m_error);
}

void Publisher::flushAndClose(double timeoutSeconds) {
    if (m_closed) return;
    if (timeoutSeconds > 0 && m_store.kept() > 0 && m_client) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(int(timeoutSeconds * 1000));
        m_onIdle = [&loop] { loop.quit(); };
        // The nested loop lets acknowledgements arrive. published() ends it through m_onIdle once
        // the store keeps nothing, otherwise the timer does. m_onIdle is cleared afterwards
        // because it refers to the local loop.
        loop.exec();
        m_onIdle = nullptr;
    }
    m_syncTimer->stop();
    if (m_client) m_client->disconnect();
    m_client.reset();
    m_inFlight.clear();
    // close() syncs too but returns no result, so the error is collected here; the text of an
    // earlier failure is kept.
    if (!m_store.sync() && !m_failed) {
        m_error = m_store.error();
    }
    // Read before m_store.close(), which empties the index and the byte count.
    m_keptAtClose = m_store.kept();
    m_bytesAtClose = m_store.sizeBytes();
    m_store.close();
    m_closed = true;
}
