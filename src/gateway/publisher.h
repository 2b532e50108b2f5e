// Delivery of one sensor's messages: each is written to the sensor's store
// first, then published from the store in order with QoS 1, at most a window
// of them unacknowledged at a time, and forgotten when the broker's PUBACK
// came. After a broker outage the unacknowledged ones go again, from the
// first, in order; at a start what an earlier run left goes first. A
// subscriber may thus see a message twice, never out of order after it drops
// the repeats.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "mqtt_client.h"
#include "store.h"

class QTimer;

struct PublisherSettings {
    MqttSettings broker;
    QString storeFolder;
    std::int64_t storeMaxBytes = 64ll << 20;
    // The last will of the connection (QoS 1); none when the topic is empty.
    QByteArray willTopic;
    QByteArray willPayload;
    bool willRetain = true;
    int window = 64;
};

class Publisher {
public:
    Publisher();
    ~Publisher();  // as flushAndClose(0)
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Opens the store (what it kept is sent first) and starts connecting.
    // false with a text in `error` when the store cannot be opened or written.
    bool open(const PublisherSettings& settings, QString* error);

    // Stores the message and sends it when its turn comes. false when the
    // store cannot be written (error() says why; onStoreFailed runs too).
    bool publish(const QByteArray& topic, const QByteArray& payload, bool retain);

    // Waits in the event loop until every message is acknowledged or
    // `timeoutSeconds` passed, writes the store to the disk, then disconnects
    // cleanly (the will is not sent). What was not delivered stays in the
    // store for the next start.
    void flushAndClose(double timeoutSeconds);

    bool isConnected() const { return m_client && m_client->isConnected(); }
    // Messages in the store not yet acknowledged (in flight included); after
    // flushAndClose, those it left in the store.
    std::int64_t kept() const { return m_closed ? m_keptAtClose : m_store.kept(); }
    int inFlight() const { return int(m_inFlight.size()); }
    // Acknowledged by the broker since open().
    std::int64_t delivered() const { return m_delivered; }
    // Lost since open(): pushed out by a full store, found damaged on disk, or
    // refused by the MQTT library as not publishable.
    std::int64_t dropped() const { return m_store.dropped() + m_rejected; }
    std::int64_t storeBytes() const { return m_closed ? m_bytesAtClose : m_store.sizeBytes(); }
    // "connected to <host>:<port>" or the broker's reason for not being so.
    QString stateText() const { return m_client ? m_client->stateText() : QString("closed"); }
    QString error() const { return m_error; }
    // Lines for the log: damage the store found at open, a full store, a
    // message that could not be published. Taken once.
    QStringList takeNotes() {
        QStringList out = m_store.takeNotes() + m_notes;
        m_notes.clear();
        return out;
    }
    MqttClient* client() { return m_client.get(); }

    // Runs when the state text changes (connected, or a new reason).
    std::function<void(const QString& state)> onStateChanged;
    // Runs with each line takeNotes() would give as soon as it comes up while
    // running (a full store, a message that cannot be published); without it
    // the lines wait for takeNotes().
    std::function<void(const QString& note)> onNote;
    // Runs when the store could not be written or synced (the service cannot go on).
    std::function<void(const QString& error)> onStoreFailed;

private:
    void pump();
    void published(int mid);
    void connectionChanged(const QString& state);
    void syncStore();
    void storeFailed();
    void passNotes();

    PublisherSettings m_settings;
    Store m_store;
    std::unique_ptr<MqttClient> m_client;
    std::unique_ptr<QTimer> m_syncTimer;
    QHash<int, std::uint64_t> m_inFlight;  // message id of the connection -> store id
    std::uint64_t m_lastSent = 0;          // store id last handed to the connection
    std::int64_t m_delivered = 0;
    std::int64_t m_rejected = 0;
    std::int64_t m_keptAtClose = 0;
    std::int64_t m_bytesAtClose = 0;
    QStringList m_notes;
    QString m_lastState;
    QString m_error;
    bool m_failed = false;
    bool m_closed = true;
    std::function<void()> m_onIdle;        // set while flushAndClose waits
};
