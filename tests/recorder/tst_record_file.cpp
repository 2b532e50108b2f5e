// The record file's lines byte for byte, its appends, and the duration split.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "file_size_limit.h"
#include "record_file.h"

// Checks the text a recording leaves on disk and the splitting of a duration into days, hours,
// minutes and seconds. The formatting tests compare returned strings without touching a file,
// while the append tests write into a temporary folder of their own and read the result back. No
// state is shared between tests, so they can run in any order.
class TstRecordFile : public QObject {
    Q_OBJECT
private slots:
    void header() {
        RecordHeader h;
        h.date = "12-15-2026";
        h.time = "13:05:09";
        h.interval = 0.5;
        h.samples = 3;
        h.umOffset = -54;
        // The slope is fixed-point with 14 fraction bits: 130056 / 16384 = 7.937988 to six
        // decimals.
        h.umSlopeX16384 = 130056;
        QCOMPARE(QByteArray::fromStdString(RecordHeaderText(h)),
                 QByteArray("Date:\t12-15-2026\r\nTime:\t13:05:09\r\nTime-Increment[s]:\t0.5\r\nNumber of Samples:\t3\r\n"
                            "Offset-Value [\xB5m]:\t-54\r\nSlope-Value [\xB5m/pixel]:\t7.937988\r\n"
                            "TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n"));
    }

    void sampleLine() {
        // A frame whose micrometre value is negative as a signed 32-bit number.
        const std::uint8_t frame[12] = {0x10, 0x00, 0x20, 0x01, 0x10, 0x01, 0x02, 0x00, 0xFE, 0xFF, 0xFF, 0xFF};
        // The frame is little-endian and its order differs from the line's: bytes 0-1 give the
        // left edge 16, 2-3 the right edge 288, 4-5 the M-value 272, which is printed first.
        QCOMPARE(QByteArray::fromStdString(RecordSampleLine("08:00:01", SampleOfFrame(frame))),
                 QByteArray("08:00:01\t272\t16\t288\t2\t-2\r\n"));
    }

    void appendsWholeLines() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath("rec.dat"));
        QCOMPARE(AppendToFile(path.constData(), "a\r\n"), 0);
        QCOMPARE(AppendToFile(path.constData(), "b\r\n"), 0);
        QFile f(dir.filePath("rec.dat"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("a\r\nb\r\n"));
        // A missing folder is not created; the errno value comes back as the result.
        QCOMPARE(AppendToFile(QFile::encodeName(dir.filePath("no/such/dir/rec.dat")).constData(), "x"), ENOENT);
    }

    // On a full disk a line is refused whole: the file keeps only whole lines.
    void fullDiskKeepsWholeLines() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath("rec.dat"));
        QCOMPARE(AppendToFile(path.constData(), "08:00:00\t1\t2\t3\t2\t4\r\n"), 0);  // 22 bytes
        {
            FileSizeLimit full(30);
            QVERIFY(full.ok());
            QCOMPARE(AppendToFile(path.constData(), "08:00:01\t1\t2\t3\t2\t4\r\n"), EFBIG);  // would end at 44
            // 22 + 1 = 23 stays under 30. Had the refused line left its first 8 bytes behind, the
            // file would already be at 30 and this append would fail.
            QCOMPARE(AppendToFile(path.constData(), "x"), 0);  // room for a byte yet
        }
        QFile f(dir.filePath("rec.dat"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("08:00:00\t1\t2\t3\t2\t4\r\nx"));
    }

    void splitSeconds_data() {
        QTest::addColumn<long>("seconds");
        QTest::addColumn<QList<long>>("parts");
        // The L suffix matters: Qt Test requires each value to have exactly its column's type.
        QTest::newRow("0") << 0L << QList<long>{0, 0, 0, 0};
        QTest::newRow("100 s") << 100L << QList<long>{0, 0, 1, 40};
        QTest::newRow("a day, an hour, a minute, a second") << 90061L << QList<long>{1, 1, 1, 1};
        // 1333 days are 115171200 s; the remaining 25600 s are 7 h, 6 min and 40 s.
        QTest::newRow("32000 x 3599.9 s") << 115196800L << QList<long>{1333, 7, 6, 40};
    }
    void splitSeconds() {
        QFETCH(long, seconds);
        QFETCH(QList<long>, parts);
        const DurationParts d = SplitSeconds(seconds);
        // The extra parentheses keep the macro from splitting the list at its commas.
        QCOMPARE((QList<long>{d.days, d.hours, d.minutes, d.seconds}), parts);
    }
};

QTEST_GUILESS_MAIN(TstRecordFile)
#include "tst_record_file.moc"
