// The on-disk store against real files in a temporary folder: what goes in
// comes back byte for byte, acknowledged messages do not, damage on disk is
// cut off or skipped and counted, a full store drops its oldest messages.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <sys/stat.h>

#include "file_size_limit.h"
#include "store.h"

namespace {

// What a test hands to append(). It carries no id, because append() gives that out; tests that
// need the id take it from the position in the list, counting from 1.
struct Msg {
    QByteArray topic;
    QByteArray payload;
    bool retain;
};

// Everything the store gives back, in order.
QList<StoredMessage> drain(Store& s) {
    QList<StoredMessage> out;
    StoredMessage m;
    std::uint64_t after = 0;
    while (s.next(after, &m)) {
        out << m;
        after = m.id;
    }
    return out;
}

// Full paths in name order. The numbers in the names are padded with zeros, so name order is also
// number order.
QStringList segments(const QString& dir) {
    QStringList out;
    for (const QString& f : QDir(dir).entryList({"*.seg"}, QDir::Files, QDir::Name)) out << dir + "/" + f;
    return out;
}

qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

// A file that cannot be opened reads as empty, so comparing with a non-empty expected value also
// catches a missing file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed on return, so the bytes are out before a store opens the folder.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Lowest byte first, whatever the byte order of the machine: le(300, 2) gives 0x2c 0x01. The cast
// to char keeps the low 8 bits of each shifted value.
QByteArray le(quint64 v, int bytes) {
    QByteArray b;
    for (int i = 0; i < bytes; ++i) b.append(char(v >> (8 * i)));
    return b;
}

// A record as the store's file format describes it, with zlib's CRC-32.
QByteArray record(quint64 id, const QByteArray& topic, const QByteArray& payload, bool retain) {
    const QByteArray body = le(id, 8) + char(retain ? 1 : 0) + le(quint64(topic.size()), 2) + topic + payload;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
    return QByteArray("DXM1") + le(quint64(body.size()), 4) + le(crc, 4) + body;
}

// The records of these three take 60, 64 and 61 bytes, and the offsets in damagedByte_data()
// depend on that. The last payload starts with a zero byte, so its length is given; without it the
// array would end up empty.
const QList<Msg> kThree = {
    {"durax/line1/left/measurement", "{\"seq\":1}", false},
    {"durax/line1/left/status", "{\"state\":\"online\"}", true},
    {"durax/line1/left/statistics", QByteArray("\x00\xff\x01 binary\n", 11), false},
};

}  // namespace

// Each test has a temporary folder of its own, and closing a store and opening the folder again
// plays a restart of the program. QtTest runs a test once for each row that the function of the
// same name with _data adds.
class TstStore : public QObject {
    Q_OBJECT

private slots:
    void recordOnDiskIsTheDocumentedFormat();
    void roundTripAcrossReopen();
    void acknowledgedDoNotComeBack();
    void markFile_data();
    void markFile();
    void tornTail_data();
    void tornTail();
    void damagedByte_data();
    void damagedByte();
    void fullStoreDropsTheOldest();
    void unusableFolder_data();
    void unusableFolder();
    void diskFullLeavesWholeRecords();
    void foreignFilesLeftAlone();
};

void TstStore::recordOnDiskIsTheDocumentedFormat() {
    QTemporaryDir tmp;
    Store s;
    QString err;
    QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
    for (const Msg& m : kThree) QVERIFY(s.append(m.topic, m.payload, m.retain) != 0);
    // The file is read while the store is still open, so the records have to be written out first.
    QVERIFY(s.sync());
    const QStringList segs = segments(tmp.path());
    QCOMPARE(segs.size(), 1);
    QByteArray expected;
    for (int i = 0; i < kThree.size(); ++i) expected += record(quint64(i + 1), kThree[i].topic, kThree[i].payload, kThree[i].retain);
    // The segment is the bare records one after the other, 60 + 64 + 61 = 185 bytes, with no
    // header or trailer. Ids count from 1.
    QCOMPARE(readFile(segs[0]), expected);
    QCOMPARE(s.sizeBytes(), expected.size());
    QCOMPARE(s.kept(), 3);
}

void TstStore::roundTripAcrossReopen() {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/store/left";  // made by open()
    QList<Msg> sent;
    for (int i = 0; i < 300; ++i) {
        // Lengths vary from row to row and each payload ends in a zero byte, which a store
        // treating payloads as C strings would lose. For i = 40 it is three times 'o', then "40",
        // then the zero: 6 bytes.
        QByteArray payload(i % 37, char('a' + i % 26));
        payload += QByteArray::number(i) + QByteArray(1, '\0');
        sent << Msg{"t/" + QByteArray::number(i % 5), payload, i % 7 == 0};
    }
    {
        Store s;
        QString err;
        QVERIFY2(s.open(dir, 1 << 20, &err), qPrintable(err));
        for (const Msg& m : sent) QVERIFY(s.append(m.topic, m.payload, m.retain) != 0);
    }
    for (int round = 0; round < 2; ++round) {  // reading does not change what is kept
        Store s;
        QString err;
        QVERIFY2(s.open(dir, 1 << 20, &err), qPrintable(err));
        QCOMPARE(s.dropped(), 0);
        const QList<StoredMessage> back = drain(s);
        QCOMPARE(back.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(back[i].topic, sent[i].topic);
            QCOMPARE(back[i].payload, sent[i].payload);
            QCOMPARE(back[i].retain, sent[i].retain);
        }
    }
}

void TstStore::acknowledgedDoNotComeBack() {
    QTemporaryDir tmp;
    {
        Store s;
        QString err;
        QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
        for (int i = 1; i <= 10; ++i) QCOMPARE(s.append("t", "m" + QByteArray::number(i), false), quint64(i));
        // Out of order on purpose: 3 has to wait for 1 and 2 before everything up to 3 is done,
        // while 7 and 10 stay single ids beyond a gap.
        for (quint64 id : {3, 1, 2, 7, 10}) s.acknowledge(id);
        s.acknowledge(3);   // twice: no harm
        s.acknowledge(99);  // never given out: ignored
        QCOMPARE(s.kept(), 5);
    }
    Store s;
    QString err;
    QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
    QList<QByteArray> payloads;
    for (const StoredMessage& m : drain(s)) payloads << m.payload;
    QCOMPARE(payloads, (QList<QByteArray>{"m4", "m5", "m6", "m8", "m9"}));
    // The first line is the id up to which all are acknowledged, the others are single ids above
    // it. So 1, 2 and 3 shrink to "3", and 7 and 10 follow on their own.
    QCOMPARE(readFile(tmp.path() + "/acknowledged"), QByteArray("3\n7\n10\n"));
    // Ids go on from where they were.
    QCOMPARE(s.append("t", "m11", false), quint64(11));
    // All delivered: the segments holding them are gone from the disk.
    for (quint64 id = 1; id <= 11; ++id) s.acknowledge(id);
    QCOMPARE(s.kept(), 0);
    s.close();
    qint64 bytes = 0;
    for (const QString& f : segments(tmp.path())) bytes += fileSize(f);
    // One segment is left, holding only the 27 bytes of message 11; the records of 1 to 10 are
    // gone. Reopening gives back nothing, yet numbering goes on at 12.
    QCOMPARE(segments(tmp.path()).size(), 1);
    QCOMPARE(bytes, record(11, "t", "m11", false).size());
    QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
    QCOMPARE(drain(s).size(), 0);
    QCOMPARE(s.append("t", "m12", false), quint64(12));
}

// A mark file is taken whole or not at all. When it is refused, every message comes back and one
// note says so: delivering twice is accepted, losing a message is not.
void TstStore::markFile_data() {
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QList<int>>("back");  // payload numbers that come back
    QTest::addColumn<bool>("note");
    const QList<int> all = {1, 2, 3, 4, 5, 6};
    QTest::newRow("up to 2, and 4") << QByteArray("2\n4\n") << QList<int>{3, 5, 6} << false;
    QTest::newRow("all") << QByteArray("6\n") << QList<int>{} << false;
    // The last line lacks its newline, so the 4 might be the start of a longer number. The sound
    // first line is not used either.
    QTest::newRow("cut short") << QByteArray("2\n4") << all << true;
    QTest::newRow("not a number") << QByteArray("two\n") << all << true;
    // With everything up to 3 done, a single id must be above 3, so the 2 makes the file invalid.
    QTest::newRow("out of turn below the mark") << QByteArray("3\n2\n") << all << true;
    QTest::newRow("empty") << QByteArray() << all << true;
    QTest::newRow("binary") << QByteArray("\x00\xff\n", 3) << all << true;
}

void TstStore::markFile() {
    QFETCH(QByteArray, mark);
    QFETCH(QList<int>, back);
    QFETCH(bool, note);
    QTemporaryDir tmp;
    {
        Store s;
        QString err;
        QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
        for (int i = 1; i <= 6; ++i) QVERIFY(s.append("t", QByteArray::number(i), false) != 0);
    }
    // Written only after the first store is gone, so that the store cannot replace it with a mark
    // of its own.
    writeFile(tmp.path() + "/acknowledged", mark);
    Store s;
    QString err;
    QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
    QCOMPARE(s.takeNotes().size(), note ? 1 : 0);
    QList<int> got;
    for (const StoredMessage& m : drain(s)) got << m.payload.toInt();
    QCOMPARE(got, back);
    QCOMPARE(s.append("t", "7", false), quint64(7));  // ids go on either way
}

void TstStore::tornTail_data() {
    QTest::addColumn<int>("cut");  // bytes of the last record left on disk
    const int last = int(record(3, kThree[2].topic, kThree[2].payload, false).size());
    // From 0 to 60 of the 61 bytes, so the cut falls once at every place in the header, the topic
    // and the payload. With 0 bytes left the file ends cleanly after the second record.
    for (int cut = 0; cut < last; ++cut) QTest::addRow("%d of %d bytes", cut, last) << cut;
}

void TstStore::tornTail() {
    QFETCH(int, cut);
    QTemporaryDir tmp;
    {
        Store s;
        QString err;
        QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
        for (const Msg& m : kThree) QVERIFY(s.append(m.topic, m.payload, m.retain) != 0);
    }
    const QString seg = segments(tmp.path()).value(0);
    const QByteArray whole = readFile(seg);
    const int firstTwo = int(record(1, kThree[0].topic, kThree[0].payload, kThree[0].retain).size() +
                             record(2, kThree[1].topic, kThree[1].payload, kThree[1].retain).size());
    // The first two records take 60 + 64 = 124 bytes. A cut of 12, for instance, leaves 136 bytes,
    // the last 12 being a header without its body.
    writeFile(seg, whole.left(firstTwo + cut));

    Store s;
    QString err;
    QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
    // With nothing left of the third record the file looks like one that only ever held two, so
    // there is no loss to count or note.
    QCOMPARE(s.dropped(), cut == 0 ? 0 : 1);
    QCOMPARE(s.takeNotes().size(), cut == 0 ? 0 : 1);
    // The cut record is gone from the file: it holds the two whole ones.
    QCOMPARE(readFile(seg), whole.left(firstTwo));
    const QList<StoredMessage> back = drain(s);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back[0].payload, kThree[0].payload);
    QCOMPARE(back[1].payload, kThree[1].payload);
    // Appends go on, and the next start reads everything.
    QVERIFY(s.append("t", "after", false) != 0);
    s.close();
    QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
    // The count starts afresh with open(), and the tail was already cut off the first time, so the
    // same damage is not reported twice.
    QCOMPARE(s.dropped(), 0);
    const QList<StoredMessage> again = drain(s);
    QCOMPARE(again.size(), 3);
    QCOMPARE(again[2].payload, QByteArray("after"));
}

// Whatever field is hit, one message is lost and the ones after it are still found. The numbers in
// "kept" are positions in kThree.
void TstStore::damagedByte_data() {
    QTest::addColumn<int>("record");  // 0-based
    QTest::addColumn<int>("offset");  // in the record
    QTest::addColumn<QList<int>>("kept");
    // Record layout: magic 0..3, length 4..7, CRC 8..11, id 12..19, flags 20,
    // topic length 21..22, topic from 23.
    const QList<int> second = {0, 2};
    QTest::newRow("first, magic") << 0 << 1 << QList<int>{1, 2};
    QTest::newRow("second, magic") << 1 << 0 << second;
    // The body is 52 bytes long (0x34); the flipped bit makes it 20, so the length points into the
    // middle of the record.
    QTest::newRow("second, length low") << 1 << 4 << second;
    // The flipped bit adds 0x20000000 to the length, far past the end of the file. The third
    // record must be found even so.
    QTest::newRow("second, length high") << 1 << 7 << second;
    QTest::newRow("second, CRC") << 1 << 9 << second;
    QTest::newRow("second, id") << 1 << 12 << second;
    QTest::newRow("second, flags") << 1 << 20 << second;
    // The topic length goes from 23 to 55, more than the 41 bytes that topic and payload have
    // together.
    QTest::newRow("second, topic length") << 1 << 21 << second;
    QTest::newRow("second, topic") << 1 << 25 << second;
    // The payload of the second record starts at 23 + 23 = 46, that of the last at 23 + 27 = 50.
    QTest::newRow("second, payload") << 1 << 50 << second;
    QTest::newRow("last, payload") << 2 << 55 << QList<int>{0, 1};
}

void TstStore::damagedByte() {
    QFETCH(int, record);
    QFETCH(int, offset);
    QFETCH(QList<int>, kept);
    QTemporaryDir tmp;
    {
        Store s;
        QString err;
        QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
        for (const Msg& m : kThree) QVERIFY(s.append(m.topic, m.payload, m.retain) != 0);
    }
    const QString seg = segments(tmp.path()).value(0);
    QByteArray data = readFile(seg);
    int start = 0;
    // The fetched column "record" hides the function of that name, hence the "::". For the last
    // record the start is 60 + 64 = 124.
    for (int i = 0; i < record; ++i)
        start += int(::record(quint64(i + 1), kThree[i].topic, kThree[i].payload, kThree[i].retain).size());
    // Flips a single bit, so the byte is certain to change and the file keeps its length.
    data[start + offset] = char(data[start + offset] ^ 0x20);
    writeFile(seg, data);

    Store s;
    QString err;
    QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
    QCOMPARE(s.dropped(), 1);
    const QStringList notes = s.takeNotes();
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes[0].contains(seg), qPrintable(notes[0]));
    const QList<StoredMessage> back = drain(s);
    QCOMPARE(back.size(), kept.size());
    for (int i = 0; i < kept.size(); ++i) {
        QCOMPARE(back[i].topic, kThree[kept[i]].topic);
        QCOMPARE(back[i].payload, kThree[kept[i]].payload);
    }
}

void TstStore::fullStoreDropsTheOldest() {
    QTemporaryDir tmp;
    const qint64 limit = 4096;
    const int total = 200;
    Store s;
    QString err;
    QVERIFY2(s.open(tmp.path(), limit, &err), qPrintable(err));
    // A record takes 85 to 87 bytes, so the 200 of them come to 17290, more than four times the
    // limit. The size is checked after each append, as the limit must hold all along and not just
    // at the end.
    for (int i = 0; i < total; ++i) {
        QVERIFY(s.append("t", QByteArray(60, 'x') + QByteArray::number(i), false) != 0);
        qint64 onDisk = 0;
        for (const QString& f : segments(tmp.path())) onDisk += fileSize(f);
        QVERIFY2(onDisk <= limit, qPrintable(QString("%1 bytes after message %2").arg(onDisk).arg(i)));
    }
    QVERIFY(s.dropped() > 0);
    // Nothing is acknowledged here, so a message is either still kept or was dropped.
    QCOMPARE(s.kept() + s.dropped(), total);
    QVERIFY(s.takeNotes().join('\n').contains("full"));
    // What is kept is the newest, without a gap.
    auto check = [&](Store& st, qint64 n) {
        const QList<StoredMessage> back = drain(st);
        QCOMPARE(back.size(), n);
        for (qint64 k = 0; k < n; ++k)
            QCOMPARE(back[k].payload, QByteArray(60, 'x') + QByteArray::number(total - n + k));
    };
    const qint64 kept = s.kept();
    check(s, kept);
    s.close();
    QVERIFY2(s.open(tmp.path(), limit, &err), qPrintable(err));
    // Messages dropped for space before the restart are not counted again as damage.
    QCOMPARE(s.dropped(), 0);
    check(s, kept);
}

// The path is a plain file in the first row and lies below one in the second. The expected text is
// the system's wording for that error.
void TstStore::unusableFolder_data() {
    QTest::addColumn<QString>("sub");          // under the temporary folder
    QTest::addColumn<QString>("expected");     // in the error text
    QTest::newRow("a file in the way") << "file" << "Not a directory";
    QTest::newRow("under a file") << "file/left" << "Not a directory";
}

void TstStore::unusableFolder() {
    QFETCH(QString, sub);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/file", "x");
    Store s;
    QString err;
    QVERIFY(!s.open(tmp.path() + "/" + sub, 1 << 20, &err));
    QVERIFY2(err.contains(tmp.path() + "/" + sub) && err.contains(expected), qPrintable(err));
    QVERIFY(!s.isOpen());
    // Without an open folder append() gives 0, which is never a valid id, and the file in the way
    // stays as it was.
    QCOMPARE(s.append("t", "p", false), quint64(0));
    QCOMPARE(readFile(tmp.path() + "/file"), QByteArray("x"));
}

void TstStore::diskFullLeavesWholeRecords() {
    QTemporaryDir tmp;
    Store s;
    QString err;
    QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
    for (const Msg& m : kThree) QVERIFY(s.append(m.topic, m.payload, m.retain) != 0);
    const QString seg = segments(tmp.path()).value(0);
    const QByteArray before = readFile(seg);
    {
        // Room for half of the next record only.
        FileSizeLimit full(rlim_t(before.size() + 20));
        QVERIFY(full.ok());
        QCOMPARE(s.append("t", QByteArray(100, 'y'), false), quint64(0));
        QVERIFY2(s.error().contains(seg) && s.error().contains("File too large"), qPrintable(s.error()));
    }
    QCOMPARE(readFile(seg), before);
    s.close();
    QVERIFY2(s.open(tmp.path(), 1 << 20, &err), qPrintable(err));
    QCOMPARE(s.dropped(), 0);
    QCOMPARE(drain(s).size(), 3);
}

void TstStore::foreignFilesLeftAlone() {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/store";
    QVERIFY(QDir().mkpath(dir));
    // Under segments' names: a link to a file outside the store, and a pipe.
    const QByteArray outside = record(1, "t", "not to be touched", false).left(30);
    writeFile(tmp.path() + "/outside", outside);
    QVERIFY(QFile::link(tmp.path() + "/outside", dir + "/0000000000000001.seg"));
    // Opening a pipe for reading normally waits for a writer. There is none here, so a store that
    // opened it like a plain file would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(dir + "/0000000000000002.seg").constData(), 0600), 0);
    Store s;
    QString err;
    QVERIFY2(s.open(dir, 1 << 20, &err), qPrintable(err));
    const QStringList notes = s.takeNotes();
    QCOMPARE(notes.size(), 2);
    QVERIFY2(notes[0].contains("left alone") && notes[1].contains("left alone"), qPrintable(notes.join('\n')));
    QCOMPARE(drain(s).size(), 0);
    // The names 1 and 2 are taken by the foreign files, so the new message's id has to lie beyond
    // them.
    QVERIFY(s.append("t", "mine", false) > 2);
    s.close();
    QCOMPARE(readFile(tmp.path() + "/outside"), outside);
    QVERIFY2(s.open(dir, 1 << 20, &err), qPrintable(err));
    QCOMPARE(drain(s).size(), 1);
}

QTEST_GUILESS_MAIN(TstStore)
#include "tst_store.moc"
