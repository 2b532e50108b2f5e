/*
 * Keeps messages on disk in segment files until they are acknowledged, and finds them again after
 * a restart. append() writes a checksummed record to the newest segment and adds an entry to
 * m_entries, an index in ascending id order. next() reads records back through that index, and
 * acknowledge() marks entries for popAcknowledged() to release. Segments are deleted whole, when
 * no entry needs them or when the store is full. open() rebuilds the index from the segments and a
 * small mark file of acknowledged ids; sync() brings first the data, then the mark, up to date.
 */
#include "store.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record is the magic, the body length and the CRC-32 of the body, four bytes each, then the
// body: id (8 bytes), flags (1), topic length (2), topic, payload. Numbers are little-endian.
// Topic "a/b" with a payload of 5 bytes makes a body of 11 + 3 + 5 = 19 and a record of 31 bytes.
constexpr char kMagic[4] = {'D', 'X', 'M', '1'};
constexpr std::int64_t kHeader = 12;
constexpr std::int64_t kBodyFixed = 8 + 1 + 2;
// Larger records are not ours: a length field beyond this is damage.
constexpr std::uint32_t kMaxBody = 64u << 20;
// Ids this high are not ours either (one a microsecond would take millennia):
// counting on from one would wrap.
constexpr std::uint64_t kMaxId = std::uint64_t(1) << 62;
const char* const kMarkName = "acknowledged";
// Ids delivered out of turn that the mark keeps; a mark file larger than
// these lines can be is not ours.
constexpr int kMaxAckedAbove = 4096;
// A line is at most 20 digits, as many as the largest 64-bit number has, and a newline. 4096 ids
// and the first line make 21 * 4097 = 86037 bytes.
constexpr std::int64_t kMaxMarkBytes = 21 * (kMaxAckedAbove + 1);

std::uint32_t crc32(const char* data, std::int64_t n) {
    // The table of the usual reflected CRC-32, one entry per byte value, built on the first call;
    // C++ initialises a local static once even when threads race for it.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::int64_t i = 0; i < n; ++i) c = table[(c ^ std::uint8_t(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t getU32(const char* p) {
    // char may be signed, so each byte goes through uint8_t first: 0x80 would otherwise widen to
    // 0xFFFFFF80 and spoil the higher bytes.
    return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8 |
           std::uint32_t(std::uint8_t(p[2])) << 16 | std::uint32_t(std::uint8_t(p[3])) << 24;
}
std::uint64_t getU64(const char* p) { return std::uint64_t(getU32(p)) | std::uint64_t(getU32(p + 4)) << 32; }
void putU32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i));
}
void putU64(char* p, std::uint64_t v) {
    putU32(p, std::uint32_t(v));
    putU32(p + 4, std::uint32_t(v >> 32));
}

// The record at `p` if it is whole and intact: its body length, else -1.
std::int64_t recordAt(const char* p, std::int64_t avail) {
    // The order of the checks matters: the length is compared with what is available before the
    // checksum reads that many bytes, and id and topic length are looked at only in a body whose
    // checksum matched.
    if (avail < kHeader + kBodyFixed || std::memcmp(p, kMagic, 4) != 0) return -1;
    const std::uint32_t len = getU32(p + 4);
    if (len < kBodyFixed || len > kMaxBody || std::int64_t(len) > avail - kHeader) return -1;
    if (crc32(p + kHeader, len) != getU32(p + 8)) return -1;
    // Id 0 is not a message: append() returns it for a failure, and next() takes it as "from the
    // oldest".
    if (getU64(p + kHeader) == 0 || getU64(p + kHeader) >= kMaxId) return -1;
    const std::uint32_t topicLen = std::uint8_t(p[kHeader + 9]) | std::uint32_t(std::uint8_t(p[kHeader + 10])) << 8;
    if (kBodyFixed + topicLen > len) return -1;
    return len;
}

bool parseBody(const char* body, std::uint32_t len, StoredMessage* out) {
    if (len < kBodyFixed) return false;
    out->id = getU64(body);
    out->retain = (std::uint8_t(body[8]) & 1) != 0;
    const std::uint32_t topicLen = std::uint8_t(body[9]) | std::uint32_t(std::uint8_t(body[10])) << 8;
    if (kBodyFixed + topicLen > len) return false;
    out->topic = QByteArray(body + kBodyFixed, topicLen);
    out->payload = QByteArray(body + kBodyFixed + topicLen, len - kBodyFixed - topicLen);
    return true;
}

bool writeAll(int fd, const char* p, std::int64_t n) {
    // write() may take fewer bytes than asked, so the loop goes on behind those; a call
    // interrupted by a signal is simply repeated.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            // A write of 0 bytes sets no errno, so one is supplied for the callers' error text.
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

bool readAll(int fd, QByteArray* out) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    out->resize(qsizetype(st.st_size));
    std::int64_t got = 0;
    while (got < st.st_size) {
        const ssize_t r = ::pread(fd, out->data() + got, size_t(st.st_size - got), got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A file that turns out shorter than fstat said is no error: the buffer is cut to the
        // bytes really read.
        if (r == 0) break;
        got += r;
    }
    out->resize(qsizetype(got));
    return true;
}

// mkdir -p, keeping errno of the step that failed.
bool makePath(const QByteArray& path) {
    struct stat st{};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    const int slash = path.lastIndexOf('/');
    // Parents are made first, by recursion, which ends at the root because slash is 0 there.
    // EEXIST from mkdir counts as success; open() then uses O_DIRECTORY, which refuses anything
    // but a folder.
    if (slash > 0 && !makePath(path.left(slash))) return false;
    if (::mkdir(path.constData(), 0750) == 0 || errno == EEXIST) return true;
    return false;
}

QString segmentName(std::uint64_t firstId) {
    // Sixteen hex digits with leading zeros: id 255 becomes 00000000000000ff.seg, 20 characters,
    // the length open() looks for.
    return QString("%1.seg").arg(firstId, 16, 16, QChar('0'));
}

}  // namespace

Store::~Store() { close(); }

void Store::fail(const QString& what, int err) {
    m_error = err ? QString("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err))) : what;
}

bool Store::open(const QString& folder, std::int64_t maxBytes, QString* error) {
    close();
    m_error.clear();
    m_notes.clear();
    m_dropped = 0;
    m_noteFullOnce = false;
    // Made absolute and clean, so that a later change of the working directory does not matter to
    // the paths built from it and makePath() gets no trailing slash.
    m_folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    m_maxBytes = std::max<std::int64_t>(maxBytes, 1024);
    // Whole segments go when the store is full: small enough that this costs
    // at most an eighth of it.
    m_segmentLimit = std::clamp<std::int64_t>(m_maxBytes / 8, 512, 4 << 20);
    // The text is copied out before close(), whose sync() may put another error into m_error.
    auto bail = [&] {
        if (error) *error = m_error;
        close();
        return false;
    };

    const QByteArray path = QFile::encodeName(m_folder);
    if (!makePath(path)) {
        fail("cannot create the store folder " + m_folder, errno);
        return bail();
    }
    m_dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0) {
        fail("cannot open the store folder " + m_folder, errno);
        return bail();
    }

    // The acknowledged mark: the id up to which all are delivered, then ids
    // above it delivered out of turn, a line each. A missing or unreadable one
    // only means that more is sent again.
    std::vector<std::uint64_t> ackedAbove;
    {
        // O_NONBLOCK keeps this from hanging on a FIFO of that name, which S_ISREG then refuses.
        const int fd = ::openat(m_dirFd, kMarkName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st{};
        QByteArray text;
        bool ok = false;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxMarkBytes && readAll(fd, &text)) {
            const QList<QByteArray> lines = text.split('\n');
            const qulonglong upTo = lines.value(0).toULongLong(&ok);
            ok = ok && upTo < kMaxId && text.endsWith('\n');
            for (qsizetype i = 1; ok && i + 1 < lines.size(); ++i) {
                const qulonglong id = lines[i].toULongLong(&ok);
                ok = ok && id > upTo && id < kMaxId;
                if (ok) ackedAbove.push_back(id);
            }
            if (ok) m_ackedUpTo = upTo;
            else ackedAbove.clear();
        }
        if (fd >= 0) ::close(fd);
        if (fd >= 0 && !ok)
            m_notes << QString("%1/%2 is not readable: everything kept is sent again").arg(m_folder, kMarkName);
        // Sorted for the binary search in replaySegment(), and so that back() is the highest id.
        std::sort(ackedAbove.begin(), ackedAbove.end());
    }

    // The segments, oldest first.
    QList<std::uint64_t> firstIds;
    // closedir() also closes the descriptor behind the stream, so the stream gets a duplicate and
    // m_dirFd stays open.
    if (DIR* d = ::fdopendir(::dup(m_dirFd))) {
        while (dirent* e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name.size() != 20 || !name.endsWith(".seg")) continue;
            bool ok = false;
            const qulonglong id = name.left(16).toULongLong(&ok, 16);
            if (ok && id > 0 && id < kMaxId) firstIds << id;
        }
        ::closedir(d);
    } else {
        fail("cannot read the store folder " + m_folder, errno);
        return bail();
    }
    std::sort(firstIds.begin(), firstIds.end());
    std::uint64_t maxId = std::max(m_ackedUpTo, ackedAbove.empty() ? 0 : ackedAbove.back());
    for (qsizetype i = 0; i < firstIds.size(); ++i) {
        Segment seg;
        seg.seq = m_nextSeq++;
        seg.firstId = firstIds[i];
        seg.path = m_folder + "/" + segmentName(firstIds[i]);
        // Only plain files of our own: a link or a device under a segment's
        // name is left alone (and nothing is written through it).
        seg.fd = ::openat(m_dirFd, segmentName(firstIds[i]).toLatin1().constData(),
                          O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st{};
        if (seg.fd < 0 || ::fstat(seg.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size > m_maxBytes + std::int64_t(kMaxBody) + kHeader) {
            if (seg.fd >= 0) ::close(seg.fd);
            m_notes << QString("%1 is not a segment of this store: left alone").arg(seg.path);
            continue;
        }
        if (!replaySegment(seg, ackedAbove)) {
            ::close(seg.fd);
            return bail();
        }
        const bool hasEntries = !m_entries.empty() && m_entries.back().segSeq == seg.seq;
        if (hasEntries) maxId = std::max(maxId, m_entries.back().id);
        if (!hasEntries) {
            // Nothing left to send in it: delivered before, or empty.
            ::close(seg.fd);
            ::unlinkat(m_dirFd, segmentName(seg.firstId).toLatin1().constData(), 0);
            // A delivered segment tells how far the ids went.
            if (i + 1 < firstIds.size()) maxId = std::max(maxId, firstIds[i + 1] - 1);
            continue;
        }
        m_bytes += seg.size;
        m_segments.push_back(seg);
    }
    // The next id must lie above each id and each segment name found, files left alone included,
    // because startSegment() opens with O_TRUNC and would empty a file of the same name. Segments
    // 10 and 40 with 55 as the highest id give 56.
    m_nextId = std::max(maxId, firstIds.isEmpty() ? 0 : firstIds.back()) + 1;
    while (m_bytes > m_maxBytes && !m_segments.empty()) dropOldestSegment();
    // Comes after m_nextId is set: with an empty index it raises the mark to m_nextId - 1.
    popAcknowledged();

    // Creating the segment and the mark now lets a folder that cannot be written fail here and not
    // at the first message.
    if (!startSegment(m_nextId) || !writeMark()) return bail();
    return true;
}

// Scans a segment from its start and indexes the records not yet covered by the mark. Two records
// of 31 bytes followed by 18 stray bytes: the scan reaches byte 62, finds no whole record from
// there on, cuts the file to 62 bytes, counts one message as dropped and sets seg.size to 62.
bool Store::replaySegment(Segment& seg, const std::vector<std::uint64_t>& ackedAbove) {
    QByteArray data;
    if (!readAll(seg.fd, &data)) {
        fail("cannot read " + seg.path, errno);
        return false;
    }
    const char* p = data.constData();
    const std::int64_t n = data.size();
    std::int64_t pos = 0;
    std::int64_t goodEnd = 0;
    std::int64_t cutAt = -1;
    // next() and acknowledge() search the index by halves, so ids must ascend across segments too.
    // open() therefore calls this with the oldest segment first, and an id not above the last one
    // is not indexed.
    std::uint64_t lastId = m_entries.empty() ? 0 : m_entries.back().id;
    while (pos < n) {
        const std::int64_t len = recordAt(p + pos, n - pos);
        if (len >= 0) {
            const std::uint64_t id = getU64(p + pos + kHeader);
            if (id > m_ackedUpTo && id > lastId) {
                // Delivered out of turn: kept in the index as such, so the
                // next mark still tells.
                const bool acked = std::binary_search(ackedAbove.begin(), ackedAbove.end(), id);
                m_entries.push_back({id, seg.seq, pos, std::uint32_t(kHeader + len), acked});
                if (acked) ++m_ackedInIndex;
                lastId = id;
            } else if (id > m_ackedUpTo) {
                ++m_dropped;
                m_notes << QString("%1: message %2 at byte %3 is out of order: dropped").arg(seg.path).arg(id).arg(pos);
            }
            pos += kHeader + len;
            goodEnd = pos;
            continue;
        }
        // Damage: go on at the next whole record, if there is one.
        std::int64_t next = -1;
        // Jumps from one possible first magic byte to the next and tests the full record at each,
        // so the magic alone inside a payload is not taken for a record.
        for (std::int64_t q = pos + 1; q + kHeader <= n; ++q) {
            const void* hit = std::memchr(p + q, kMagic[0], size_t(n - q));
            if (!hit) break;
            q = static_cast<const char*>(hit) - p;
            if (recordAt(p + q, n - q) >= 0) {
                next = q;
                break;
            }
        }
        ++m_dropped;
        if (next < 0) {
            // A tail cut short, as a write interrupted by the end of the
            // process leaves it: cut it off so appends start on whole records.
            m_notes << QString("%1: a message cut short at byte %2 (%3 bytes): dropped")
                           .arg(seg.path).arg(pos).arg(n - pos);
            if (::ftruncate(seg.fd, goodEnd) != 0) {
                fail("cannot cut off the damaged end of " + seg.path, errno);
                return false;
            }
            cutAt = goodEnd;
            break;
        }
        m_notes << QString("%1: %2 damaged bytes at byte %3: a message dropped").arg(seg.path).arg(next - pos).arg(pos);
        pos = next;  // the damaged bytes stay; the reader skips them again
    }
    // Without a cut this is the whole file, damaged stretches included, since m_bytes counts the
    // space used on disk.
    seg.size = cutAt >= 0 ? cutAt : n;
    return true;
}

bool Store::startSegment(std::uint64_t firstId) {
    Segment seg;
    seg.seq = m_nextSeq++;
    seg.firstId = firstId;
    const QString name = segmentName(firstId);
    seg.path = m_folder + "/" + name;
    seg.fd = ::openat(m_dirFd, name.toLatin1().constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (seg.fd < 0) {
        fail("cannot write the store folder " + m_folder, errno);
        return false;
    }
    m_segments.push_back(seg);
    // sync() returns early while m_dirty is false, so a new file name needs this flag as well as
    // m_dirChanged.
    m_dirty = true;
    m_dirChanged = true;
    return true;
}

Store::Segment* Store::segmentBySeq(std::uint64_t seq) {
    if (m_segments.empty() || seq < m_segments.front().seq) return nullptr;
    const std::uint64_t i = seq - m_segments.front().seq;
    return i < m_segments.size() ? &m_segments[size_t(i)] : nullptr;
}

void Store::dropOldestSegment() {
    Segment seg = m_segments.front();
    std::int64_t lost = 0;
    while (!m_entries.empty() && m_entries.front().segSeq == seg.seq) {
        if (m_entries.front().acked) --m_ackedInIndex;
        else ++lost;
        // Lost messages are passed by the mark like delivered ones. If the segment held ids 10 to
        // 19 and only 12 was acknowledged, lost ends at 9 and the mark is at least 19.
        m_ackedUpTo = std::max(m_ackedUpTo, m_entries.front().id);
        m_entries.pop_front();
    }
    m_segments.pop_front();
    if (!m_segments.empty()) m_ackedUpTo = std::max(m_ackedUpTo, m_segments.front().firstId - 1);
    ::close(seg.fd);
    ::unlinkat(m_dirFd, segmentName(seg.firstId).toLatin1().constData(), 0);
    m_bytes -= seg.size;
    m_dropped += lost;
    m_dirty = true;
    m_markDirty = true;
    if (lost > 0 && !m_noteFullOnce) {
        // Noted once per open(); the count in m_dropped goes on.
        m_noteFullOnce = true;
        m_notes << QString("the store %1 is full (%2 bytes): the oldest messages are dropped").arg(m_folder).arg(m_maxBytes);
    }
}

std::uint64_t Store::append(const QByteArray& topic, const QByteArray& payload, bool retain) {
    if (!isOpen() || m_segments.empty()) {
        m_error = "the store is not open";
        return 0;
    }
    // The topic length has two bytes in the record, and a body above kMaxBody would count as
    // damage when read back.
    if (topic.size() > 0xFFFF || std::int64_t(payload.size()) + topic.size() + kBodyFixed > kMaxBody) {
        m_error = "message too large for the store";
        return 0;
    }
    const std::uint32_t bodyLen = std::uint32_t(kBodyFixed + topic.size() + payload.size());
    QByteArray rec(qsizetype(kHeader + bodyLen), Qt::Uninitialized);
    char* r = rec.data();
    std::memcpy(r, kMagic, 4);
    putU32(r + 4, bodyLen);
    char* body = r + kHeader;
    putU64(body, m_nextId);
    body[8] = retain ? 1 : 0;
    body[9] = char(topic.size() & 0xFF);
    body[10] = char(topic.size() >> 8);
    std::memcpy(body + kBodyFixed, topic.constData(), size_t(topic.size()));
    std::memcpy(body + kBodyFixed + topic.size(), payload.constData(), size_t(payload.size()));
    // Filled in last, since the checksum runs over the finished body.
    putU32(r + 8, crc32(body, bodyLen));
    const std::int64_t recLen = rec.size();

    // A segment that would pass its limit is finished first: with a limit of 4194304, one of
    // 4194000 bytes does not take a record of 500. A record larger than the limit goes into an
    // empty segment and stays alone there.
    if (m_segments.back().size > 0 && m_segments.back().size + recLen > m_segmentLimit) {
        ::fdatasync(m_segments.back().fd);  // a finished segment goes to the disk once
        if (!startSegment(m_nextId)) return 0;
    }
    while (m_bytes + recLen > m_maxBytes && m_segments.size() > 1) dropOldestSegment();

    // The newest segment is not dropped to make room, so with just one left the store may pass
    // m_maxBytes by this record.
    Segment& seg = m_segments.back();
    // Positioned each time, because a write that failed halfway leaves the file offset beyond
    // seg.size.
    if (::lseek(seg.fd, seg.size, SEEK_SET) < 0 || !writeAll(seg.fd, rec.constData(), recLen)) {
        // Saved before ftruncate() can overwrite it.
        const int err = errno;
        // Leave the file as it was: whole records only.
        if (::ftruncate(seg.fd, seg.size) != 0) { /* the reader cuts the tail off at the next start */ }
        fail("cannot write to the store " + seg.path, err);
        return 0;
    }
    // Index, sizes and id change only after the whole record is written: a failed append leaves no
    // entry, and its id goes to the next message.
    m_entries.push_back({m_nextId, seg.seq, seg.size, std::uint32_t(recLen), false});
    seg.size += recLen;
    m_bytes += recLen;
    m_dirty = true;
    return m_nextId++;
}

bool Store::next(std::uint64_t afterId, StoredMessage* out) {
    while (true) {
        // Ids ascend but can have gaps, so this looks for the first one of at least afterId + 1
        // rather than for an exact match.
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), afterId + 1,
                                   [](const Entry& e, std::uint64_t id) { return e.id < id; });
        while (it != m_entries.end() && (it->acked || !segmentBySeq(it->segSeq))) ++it;
        if (it == m_entries.end()) return false;
        const Segment* seg = segmentBySeq(it->segSeq);
        QByteArray rec(qsizetype(it->length), Qt::Uninitialized);
        const ssize_t got = ::pread(seg->fd, rec.data(), it->length, it->offset);
        // The record is checked in full again, since the file may have changed after it was
        // written or scanned; its id must match the entry too.
        if (got == ssize_t(it->length) && recordAt(rec.constData(), rec.size()) >= 0 &&
            parseBody(rec.constData() + kHeader, std::uint32_t(rec.size() - kHeader), out) && out->id == it->id)
            return true;
        // Read back damaged: counted, not sent; the next one is tried.
        fail(QString("cannot read back message %1 from %2").arg(it->id).arg(seg->path), got < 0 ? errno : 0);
        m_notes << m_error;
        ++m_dropped;
        // The id is copied first because acknowledge() can remove this entry and delete its
        // segment; after that neither it nor seg may be used, and the loop searches afresh.
        afterId = it->id;
        acknowledge(afterId);
    }
}

void Store::acknowledge(std::uint64_t id) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                               [](const Entry& e, std::uint64_t v) { return e.id < v; });
    // Nothing to do for an id already acknowledged, or for one that dropOldestSegment() removed
    // while it was in flight.
    if (it == m_entries.end() || it->id != id || it->acked) return;
    it->acked = true;
    ++m_ackedInIndex;
    m_markDirty = true;
    popAcknowledged();
}

void Store::popAcknowledged() {
    // Only an unbroken run at the front is released. With 5, 6 and 7 waiting, acknowledging 6 just
    // marks it; acknowledging 5 then removes both and moves the mark to 6.
    while (!m_entries.empty() && m_entries.front().acked) {
        m_ackedUpTo = std::max(m_ackedUpTo, m_entries.front().id);
        m_entries.pop_front();
        --m_ackedInIndex;
        m_dirty = true;
    }
    // With nothing waiting, each id given out so far is done with, gaps included.
    if (m_entries.empty()) m_ackedUpTo = std::max(m_ackedUpTo, m_nextId - 1);
    // A segment older than the front entry's has nothing left to send. The newest is kept even
    // when empty, because append() writes to it.
    while (m_segments.size() > 1 && (m_entries.empty() || m_entries.front().segSeq > m_segments.front().seq)) {
        Segment seg = m_segments.front();
        m_segments.pop_front();
        ::close(seg.fd);
        ::unlinkat(m_dirFd, segmentName(seg.firstId).toLatin1().constData(), 0);
        m_bytes -= seg.size;
        m_dirChanged = true;
    }
}

bool Store::writeMark() {
    QByteArray text = QByteArray::number(qulonglong(m_ackedUpTo)) + '\n';
    int above = 0;
    for (const Entry& e : m_entries) {
        if (!e.acked) continue;
        if (++above > kMaxAckedAbove) break;  // the rest are sent again
        text += QByteArray::number(qulonglong(e.id)) + '\n';
    }
    // Written under a second name and renamed over the old mark, so a process that ends midway
    // leaves the old mark in place, not half a new one.
    const QByteArray tmp = QByteArray(kMarkName) + ".new";
    const int fd = ::openat(m_dirFd, tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0) {
        fail("cannot write the store folder " + m_folder, errno);
        return false;
    }
    // The mark only saves sending again what was delivered: a mark lost with
    // the power costs repeats, never a message, so it is not synced itself.
    const bool ok = writeAll(fd, text.constData(), text.size());
    // Saved before close() can change it; a failed rename sets errno itself.
    const int err = errno;
    ::close(fd);
    if (!ok || ::renameat(m_dirFd, tmp.constData(), m_dirFd, kMarkName) != 0) {
        fail("cannot write the store folder " + m_folder, ok ? errno : err);
        return false;
    }
    // Segments made or deleted reach the disk, so that synced data is found.
    if (m_dirChanged) ::fsync(m_dirFd);
    m_dirChanged = false;
    m_markDirty = false;
    return true;
}

bool Store::sync() {
    if (!isOpen()) return true;
    if (!m_dirty) return true;
    // The newest segment is enough here, as append() calls fdatasync() on a segment when it
    // finishes it.
    if (!m_segments.empty() && ::fdatasync(m_segments.back().fd) != 0) {
        fail("cannot write to the store " + m_segments.back().path, errno);
        return false;
    }
    if (m_markDirty) {
        if (!writeMark()) return false;
    } else if (m_dirChanged) {
        ::fsync(m_dirFd);  // a new segment's name, so that its synced data is found
        m_dirChanged = false;
    }
    // The failing returns above leave the flag set, so the next sync() does not return early but
    // tries again.
    m_dirty = false;
    return true;
}

QStringList Store::takeNotes() {
    QStringList out;
    out.swap(m_notes);
    return out;
}

void Store::close() {
    // Syncs while the index and segments still exist, as the mark is written from them. m_dropped
    // and m_notes are not cleared here and can still be read afterwards; open() resets them.
    if (m_dirFd >= 0) sync();
    for (Segment& s : m_segments)
        if (s.fd >= 0) ::close(s.fd);
    m_segments.clear();
    m_entries.clear();
    m_ackedInIndex = 0;
    m_bytes = 0;
    m_nextSeq = 0;
    m_nextId = 1;
    m_ackedUpTo = 0;
    m_markDirty = false;
    m_dirty = false;
    if (m_dirFd >= 0) ::close(m_dirFd);
    m_dirFd = -1;
}
