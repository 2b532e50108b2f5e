// The on-disk store of one sensor's outgoing messages: every message is
// written here before it is published and stays until the broker has
// acknowledged it, so a broker outage or a restart of the gateway loses
// nothing that fits in the store.
//
// Layout of the folder: segment files "<first id as 16 hex digits>.seg",
// each a run of records, and "acknowledged": decimal lines, the id up to which
// all messages are delivered, then ids above it delivered out of turn. A record is
//   "DXM1" | body length (u32 LE) | CRC-32 of the body (u32 LE) | body
//   body = id (u64 LE) | flags (u8, bit 0 retain) | topic length (u16 LE) | topic | payload
// so a record cut short (the process killed mid-write) or damaged on disk is
// recognised; reading goes on at the next whole record.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <vector>

struct StoredMessage {
    std::uint64_t id = 0;
    QByteArray topic;
    QByteArray payload;
    bool retain = false;
};

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Creates `folder` if needed and reads back what an earlier run left:
    // messages not yet acknowledged come back in order. A record cut short at
    // the end of a file is cut off; a damaged record is skipped; both are
    // counted in dropped() and described in notes(). Beyond `maxBytes` of
    // segment files the oldest messages go. false with a text in `error`
    // when the folder cannot be created, read or written.
    bool open(const QString& folder, std::int64_t maxBytes, QString* error);
    void close();
    bool isOpen() const { return m_dirFd >= 0; }

    // Appends a message; its id (ids grow by one per message, also across
    // restarts). 0 when it could not be written (error() says why); the file
    // is then left as it was before the call.
    std::uint64_t append(const QByteArray& topic, const QByteArray& payload, bool retain);

    // The first message not acknowledged whose id is above `afterId` (0: the
    // first not acknowledged at all); false when there is none or it cannot
    // be read back (error()).
    bool next(std::uint64_t afterId, StoredMessage* out);
    // Marks `id` delivered. Ids may come in any order; unknown ids (already
    // acknowledged or dropped) are ignored. Segment files whose messages are
    // all delivered are deleted.
    void acknowledge(std::uint64_t id);

    // Writes what is pending to the disk (fdatasync) and the acknowledged
    // mark. false with error() when that fails.
    bool sync();

    // Messages kept and not acknowledged.
    std::int64_t kept() const { return std::int64_t(m_entries.size()) - m_ackedInIndex; }
    // Bytes of the segment files.
    std::int64_t sizeBytes() const { return m_bytes; }
    // Messages lost since open(): damaged or cut short on disk, or pushed out
    // when the store was full.
    std::int64_t dropped() const { return m_dropped; }
    // Lines about what open() found damaged, and about the first message pushed
    // out by a full store (for the log); taken once.
    QStringList takeNotes();
    QString error() const { return m_error; }
    QString folder() const { return m_folder; }

private:
    struct Segment {
        std::uint64_t seq = 0;       // position in m_segments, stable while segments go
        std::uint64_t firstId = 0;   // from the file name
        QString path;
        int fd = -1;
        std::int64_t size = 0;
    };
    struct Entry {
        std::uint64_t id = 0;
        std::uint64_t segSeq = 0;
        std::int64_t offset = 0;     // of the record header
        std::uint32_t length = 0;    // whole record
        bool acked = false;
    };

    bool replaySegment(Segment& seg, const std::vector<std::uint64_t>& ackedAbove);
    bool startSegment(std::uint64_t firstId);
    void dropOldestSegment();
    void popAcknowledged();
    bool writeMark();
    Segment* segmentBySeq(std::uint64_t seq);
    void fail(const QString& what, int err);

    QString m_folder;
    int m_dirFd = -1;
    std::int64_t m_maxBytes = 0;
    std::int64_t m_segmentLimit = 0;
    std::deque<Segment> m_segments;  // oldest first; the last takes appends
    std::uint64_t m_nextSeq = 0;
    std::deque<Entry> m_entries;     // ids ascending
    std::int64_t m_ackedInIndex = 0;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_ackedUpTo = 0;   // every id <= this is delivered or dropped
    bool m_markDirty = false;
    bool m_dirty = false;
    bool m_dirChanged = false;
    bool m_noteFullOnce = false;
    std::int64_t m_bytes = 0;
    std::int64_t m_dropped = 0;
    QStringList m_notes;
    QString m_error;
};
