// The parameter frame without a window: its corrections, the threshold
// level, the resolution line, the parameter file and the hardware block text.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include "calibration_record.h"
#include "ini.h"
#include "parameter_frame.h"
#include "session.h"

namespace {

// Field numbers in frame order, as the sensor documents them.
enum Field : int {
    // The enumerators count from zero and serve as the index that ParameterWord() takes, so their
    // order has to match the frame: VthdFix is 15, and word 15 of validFrame() is 45. A name
    // inserted in the middle would shift the later ones onto the wrong words.
    Power, PowerMode, Polarity, EvalMode, EvalBegin, EvalEnd, TeachValue, UpperTolerance, LowerTolerance,
    Average, ExtIn0, AnalogOut, CcdMode, HardwareMode, VthdMode, VthdFix, VthdAuto, Rs232Mode, Rs232Baud,
    FilterType, AnalogZoom, IntTrigger, TriggerPixel, DigitalOut, ExtIn1, Para25, Para26,
};

// A frame in which every field is valid for a 2048-pixel model.
ParameterFrameRecord validFrame() {
    ParameterFrameRecord f{};
    // The same numbers stand as text in parameterFileForm(), so a word changed here has to be
    // changed there too. They lie within the limits that correction_data() probes, for example
    // Eval-End 2000 with 2048 pixels, so a test that spoils one field finds the other 26
    // unchanged. A shorter list would still compile and leave zeros at the end.
    const std::uint16_t words[kParameterWords] = {700, 1, 0, 2, 10, 2000, 1000, 50, 60, 16, 2, 3, 1, 2,
                                                  4, 45, 70, 1, 3, 8, 1, 2, 33, 3, 5, 4242, 65535};
    for (std::size_t i = 0; i < kParameterWords; ++i) ParameterWord(f, i) = words[i];
    return f;
}

QByteArray readBytes(const QString& path) {
    // On failure a marker text comes back instead of an empty array, so a file that could not be
    // opened does not pass for an empty one and is named as such when the comparison fails.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot open>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

// QtTest runs a slot once for each row that its namesake with the _data suffix has added; a slot
// without such a table runs once. The tests share no members, and those that write files use a
// temporary folder of their own, so they can be run singly and in any order.
class TstParameterFrame : public QObject {
    Q_OBJECT
private slots:
    void correction_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("expected");
        struct Row {
            const char* name;
            int field, value, pixels, expected;
        };
        // Two kinds of correction occur: a clamp to the nearest limit, as Average 1025 to 1024,
        // and a fallback to a fixed value, as Power 1001 to 500 and not to 1000. The two
        // tolerances differ: above 2048 the upper one is cut to 2048, while 5000 stays in the
        // lower one.
        const Row rows[] = {
            {"Power 1000 stays", Power, 1000, 2048, 1000},
            {"Power 1001 becomes 500", Power, 1001, 2048, 500},
            {"Power-Mode 2 becomes 1", PowerMode, 2, 2048, 1},
            {"Polarity 2 becomes 1", Polarity, 2, 2048, 1},
            {"Eval-Mode 4 stays", EvalMode, 4, 2048, 4},
            {"Eval-Mode 7 becomes 4", EvalMode, 7, 2048, 4},
            {"Eval-Begin N stays", EvalBegin, 2048, 2048, 2048},
            {"Eval-Begin above N becomes 1", EvalBegin, 2049, 2048, 1},
            {"Eval-End above N becomes N", EvalEnd, 3000, 2048, 2048},
            {"Eval-End 0 becomes 256", EvalEnd, 0, 2048, 256},
            {"Teach-Value is not corrected", TeachValue, 65535, 2048, 65535},
            {"Upper-Tolerance above N becomes N", UpperTolerance, 2049, 2048, 2048},
            {"Upper-Tolerance 0 becomes 1", UpperTolerance, 0, 2048, 1},
            {"Lower-Tolerance 0 becomes 1", LowerTolerance, 0, 2048, 1},
            {"Lower-Tolerance above N stays", LowerTolerance, 5000, 2048, 5000},
            {"Average 1024 stays", Average, 1024, 2048, 1024},
            {"Average 1025 becomes 1024", Average, 1025, 2048, 1024},
            {"Ext.IN0 5 stays", ExtIn0, 5, 2048, 5},
            {"Ext.IN0 6 becomes 0", ExtIn0, 6, 2048, 0},
            {"Analog-Out-Mode 7 stays", AnalogOut, 7, 2048, 7},
            {"Analog-Out-Mode 8 becomes 0", AnalogOut, 8, 2048, 0},
            {"CCD-Operation-Mode is not corrected", CcdMode, 65535, 2048, 65535},
            {"Hardware-Mode 9 becomes 3", HardwareMode, 9, 2048, 3},
            {"Video-Thd-Mode 7 becomes 0", VthdMode, 7, 2048, 0},
            {"Video-Thd-Fix 5 becomes 10", VthdFix, 5, 2048, 10},
            {"Video-Thd-Fix 950 stays", VthdFix, 950, 2048, 950},
            {"Video-Thd-Fix 2000 becomes 950", VthdFix, 2000, 2048, 950},
            {"Video-Thd-Auto 9 becomes 10", VthdAuto, 9, 2048, 10},
            {"Video-Thd-Auto 951 becomes 950", VthdAuto, 951, 2048, 950},
            {"RS-232-Mode 4 stays", Rs232Mode, 4, 2048, 4},
            {"RS-232-Mode 5 becomes 0", Rs232Mode, 5, 2048, 0},
            {"RS-232-Baudrate 5 becomes 4", Rs232Baud, 5, 2048, 4},
            {"Filter-Type 64 stays", FilterType, 64, 2048, 64},
            {"Filter-Type 65 becomes 2", FilterType, 65, 2048, 2},
            {"Analog-Zoom-Mode is not corrected", AnalogZoom, 65535, 2048, 65535},
            {"Int.Trigger-Mode 3 stays", IntTrigger, 3, 2048, 3},
            {"Int.Trigger-Mode 4 becomes 0", IntTrigger, 4, 2048, 0},
            {"Trigger-Pixel above N becomes N", TriggerPixel, 9000, 6144, 6144},
            {"Digital-Out-Mode 4 stays", DigitalOut, 4, 2048, 4},
            {"Digital-Out-Mode 5 becomes 0", DigitalOut, 5, 2048, 0},
            {"Ext.IN1 6 becomes 0", ExtIn1, 6, 2048, 0},
            {"Para25 is not corrected", Para25, 65535, 2048, 65535},
            {"Para26 is not corrected", Para26, 12345, 2048, 12345},
        };
        for (const Row& r : rows) QTest::newRow(r.name) << r.field << r.value << r.pixels << r.expected;
    }
    void correction() {
        QFETCH(int, field);
        QFETCH(int, value);
        QFETCH(int, pixels);
        QFETCH(int, expected);
        ParameterFrameRecord f = validFrame();
        // The copy is taken before the value is planted, so it holds the valid words with which
        // the loop at the end compares the other 26 fields.
        const ParameterFrameRecord before = f;
        ParameterWord(f, std::size_t(field)) = std::uint16_t(value);
        CorrectParameterFrame(f, pixels);
        QCOMPARE(int(ParameterWord(f, std::size_t(field))), expected);
        // Every other field is left as it was.
        for (std::size_t i = 0; i < kParameterWords; ++i)
            if (int(i) != field) QCOMPARE(ParameterWord(f, i), ParameterWord(before, i));
    }

    void validFrameIsLeftAlone() {
        ParameterFrameRecord f = validFrame();
        CorrectParameterFrame(f, 2048);
        const ParameterFrameRecord expected = validFrame();
        QVERIFY(std::memcmp(&f, &expected, sizeof f) == 0);
    }

    void thresholdLevel_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("fullScale");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("level");
        // The level is percent * fullScale / 100 in whole numbers: 33 * 1024 / 100 = 337.92 gives
        // 337. The references play no part in this mode, as the next row shows with 900 on both
        // sides: 40 * 256 / 100 = 102.4 gives 102.
        QTest::newRow("FIX_VTHD truncates") << 0 << 33 << 1024 << 0 << 0 << 337;
        QTest::newRow("FIX_VTHD of 256") << 0 << 40 << 256 << 900 << 900 << 102;
        // Here the percentage is taken of a reference and not of the full scale: 50 % of left 801
        // is 400.5 and gives 400. In the next row 50 % of right 601 is 300.5 and gives 300.
        QTest::newRow("TC_LEFT") << 2 << 50 << 1024 << 801 << 600 << 400;
        QTest::newRow("TC_RIGHT") << 3 << 50 << 1024 << 801 << 601 << 300;
        QTest::newRow("TC_LEFT+RIGHT truncates the mean first") << 4 << 50 << 1024 << 1001 << 1000 << 500;
        // This row shows the order of the two divisions: (3 + 0) / 2 gives 1, and 99 % of that
        // gives 0. Without the early truncation 1.5 * 0.99 = 1.485 would give 1. The row before
        // yields 500 either way.
        QTest::newRow("TC_LEFT+RIGHT odd sum") << 4 << 99 << 1024 << 3 << 0 << 0;
        QTest::newRow("AUTO_TRACK has no level") << 1 << 50 << 1024 << 800 << 800 << -1;
        QTest::newRow("unknown mode has no level") << 5 << 50 << 1024 << 800 << 800 << -1;
    }
    void thresholdLevel() {
        QFETCH(int, mode);
        QFETCH(int, percent);
        QFETCH(int, fullScale);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, level);
        QCOMPARE(ThresholdLevel(mode, unsigned(percent), unsigned(fullScale), unsigned(left), unsigned(right)), level);
    }

    void resolutionLine_data() {
        QTest::addColumn<int>("typeCode");
        QTest::addColumn<int>("ccdMode");
        QTest::addColumn<QByteArray>("line");  // null: left unchanged
        // For these codes mode 1 gives 16 um, mode 2 doubles it and mode 0 halves it. \xB5 is the
        // micro sign as a single Latin-1 byte, and the escape ends there because m is no
        // hexadecimal digit.
        for (int code : {205318, 508291, 508264, 3717}) {
            QTest::addRow("%d mode 1", code) << code << 1 << QByteArray("resolution    = +/- 16 \xB5m");
            QTest::addRow("%d mode 2", code) << code << 2 << QByteArray("resolution    = +/- 32 \xB5m");
            QTest::addRow("%d mode 0", code) << code << 0 << QByteArray("resolution    = +/- 8 \xB5m");
        }
        for (int code : {508163, 508506}) {
            QTest::addRow("%d mode 1", code) << code << 1 << QByteArray("resolution    = +/- 4 \xB5m");
            QTest::addRow("%d mode 2", code) << code << 2 << QByteArray("resolution    = +/- 8 \xB5m");
            QTest::addRow("%d mode 7", code) << code << 7 << QByteArray("resolution    = +/- 2 \xB5m");
        }
        // A default-constructed QByteArray is null, which an empty text would not be. The test
        // takes it as the sign that ResolutionLine() has to return a null pointer for this code.
        QTest::newRow("other code") << 205310 << 1 << QByteArray();
    }
    void resolutionLine() {
        QFETCH(int, typeCode);
        QFETCH(int, ccdMode);
        QFETCH(QByteArray, line);
        const char* got = ResolutionLine(std::uint32_t(typeCode), ccdMode);
        if (line.isNull()) QVERIFY(!got);
        else QCOMPARE(QByteArray(got), line);
    }

    void parameterFileForm() {
        QTemporaryDir dir;
        const QString path = dir.filePath("DURAX-TBpara.ini");
        SensorSession session;
        session.parameters = validFrame();
        session.calibration = CalibrationRecordValues{};
        session.calibration.hwType = 3000000000u;  // above the signed range: written as its signed view
        session.calibration.serNo = 65535;
        session.calibration.xfDivisor = 3;
        session.calibration.xfSize = 2048;
        session.calibration.umOffset = -250;
        session.calibration.umSlopeX16384 = 130056;
        session.calibration.umRange = 48768;
        QCOMPARE(WriteParameterFile(session, qPrintable(path)), 0);
        // The file is compared byte for byte: CRLF line ends, an empty line after both sections
        // and the keys exactly as spelled, with two blanks after XF-SIZE. hwType comes out as
        // 3000000000 - 4294967296 = -1294967296, while serNo 65535 stays positive.
        const QByteArray expected =
            "[PARAMETER]\r\n"
            "Power = 700\r\nPower-Mode = 1\r\nPolarity = 0\r\nEval-Mode = 2\r\nEval-Begin = 10\r\n"
            "Eval-End = 2000\r\nTeach-Value = 1000\r\nUpper-Tolerance = 50\r\nLower-Tolerance = 60\r\n"
            "Average = 16\r\nExt.IN0-Trigg-Mode = 2\r\nAnalog-Out-Mode = 3\r\nCCD-Operation-Mode = 1\r\n"
            "Hardware-Mode = 2\r\nVideo-Thd-Mode = 4\r\nVideo-Thd-Fix = 45\r\nVideo-Thd-Auto = 70\r\n"
            "RS-232-Mode = 1\r\nRS-232-Baudrate = 3\r\nFilter-Type = 8\r\nAnalog-Zoom-Mode = 1\r\n"
            "Int.Trigger-Mode = 2\r\nTrigger-Pixel = 33\r\nDigital-Out-Mode = 3\r\nExt.IN1-Trigg-Mode = 5\r\n"
            "Para25 = 4242\r\nPara26 = 65535\r\n"
            "\r\n"
            "[CALIBDATA]\r\n"
            "HW-TYPE: = -1294967296\r\nSER-NO: = 65535\r\nXF-DIVISOR: = 3\r\nXF-SIZE:  = 2048\r\n"
            "UM-OFFSET: = -250\r\nUMSLOPE_x16384 = 130056\r\nUM-RANGE: = 48768\r\n"
            "\r\n";
        QCOMPARE(readBytes(path), expected);

        // Read back into other values, then written again: the same bytes.
        ParameterFrameRecord frame{};
        // The frame starts as zeros, so the words compared below have to come from the file. For
        // the record this shows in the fields that differ from their defaults; xfSize is 2048
        // before and after.
        CalibrationRecordValues record{};
        QCOMPARE(ReadParameterFile(frame, record, qPrintable(path)), 0);
        const ParameterFrameRecord written = validFrame();
        QVERIFY(std::memcmp(&frame, &written, sizeof frame) == 0);
        QCOMPARE(record.hwType, 3000000000u);
        QCOMPARE(record.serNo, std::uint16_t(65535));
        QCOMPARE(record.xfDivisor, std::uint16_t(3));
        QCOMPARE(record.xfSize, std::uint16_t(2048));
        QCOMPARE(record.umOffset, -250);
        QCOMPARE(record.umSlopeX16384, 130056);
        QCOMPARE(record.umRange, 48768);
        session.parameters = frame;
        session.calibration = record;
        const QString again = dir.filePath("again.ini");
        QCOMPARE(WriteParameterFile(session, qPrintable(again)), 0);
        QCOMPARE(readBytes(again), expected);
    }

    // Two sessions in one process: each one's parameter file holds its own
    // frame and calibration record, and writing it leaves the other's alone.
    void parameterFileOfEachSession() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SensorSession own;
        own.parameters = validFrame();
        own.calibration.umOffset = -250;
        ParameterFrameRecord panelFrame{};
        panelFrame.Power = 123;
        SensorSession other;
        other.parameters = panelFrame;
        other.calibration = CalibrationRecordValues{};
        other.calibration.umOffset = 17;

        const QString ownPath = dir.filePath("own.ini"), panelPath = dir.filePath("panel.ini");
        // Both files are written before either is read, so the second write has had its chance to
        // disturb what belongs to the first session.
        QCOMPARE(WriteParameterFile(own, qPrintable(ownPath)), 0);
        QCOMPARE(WriteParameterFile(other, qPrintable(panelPath)), 0);

        ParameterFrameRecord frame{};
        CalibrationRecordValues record{};
        QCOMPARE(ReadParameterFile(frame, record, qPrintable(ownPath)), 0);
        const ParameterFrameRecord expected = validFrame();
        QVERIFY(std::memcmp(&frame, &expected, sizeof frame) == 0);
        QCOMPARE(record.umOffset, -250);
        QVERIFY(readBytes(ownPath).contains("Power = 700\r\n"));

        // frame and record still hold the first file's values here. The match with panelFrame,
        // whose words are zero except for Power, shows that zeros are written to the file and read
        // back from it too.
        QCOMPARE(ReadParameterFile(frame, record, qPrintable(panelPath)), 0);
        QVERIFY(std::memcmp(&frame, &panelFrame, sizeof frame) == 0);
        QCOMPARE(record.umOffset, 17);
        QVERIFY(readBytes(panelPath).contains("Power = 123\r\n"));
        QCOMPARE(other.parameters.Power, std::uint16_t(123));
        QCOMPARE(own.parameters.Power, std::uint16_t(700));
    }

    void readingKeys_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("power");       // expected Power
        QTest::addColumn<int>("xfSize");      // expected XF-SIZE
        QTest::addColumn<int>("umOffset");    // expected UM-OFFSET
        QTest::addColumn<bool>("readable");
        // Start values: Power 700, XF-SIZE 2048, UM-OFFSET 5.
        QTest::newRow("lower case key without its trailing blank")
            << QByteArray("[CALIBDATA]\r\nxf-size: = 7\r\n") << 700 << 7 << 5 << true;
        QTest::newRow("blanks around keys and section, lower-case section")
            << QByteArray("[ parameter ]\n   POWER    =   900  \n[calibdata]\n  Um-Offset:  = -12\n") << 900 << 2048 << -12
            << true;
        // 70000 - 65536 = 4464: the number is read in full and its low 16 bits are stored. In the
        // same way -1 in the next row becomes 65535.
        QTest::newRow("low 16 bits") << QByteArray("[PARAMETER]\nPower = 70000\n") << 4464 << 2048 << 5 << true;
        QTest::newRow("negative 16-bit value") << QByteArray("[PARAMETER]\nPower = -1\n") << 65535 << 2048 << 5 << true;
        // A value with something behind its digits is passed over as a whole: Power stays 700 and
        // does not become 12, XF-SIZE stays 2048 and does not become 9. A number beyond int, in
        // the next row, is likewise dropped and not cut to 16 bits.
        QTest::newRow("not an integer") << QByteArray("[PARAMETER]\nPower = 12abc\n[CALIBDATA]\nXF-SIZE: = 9 kB\n") << 700
                                        << 2048 << 5 << true;
        QTest::newRow("beyond int") << QByteArray("[PARAMETER]\nPower = 99999999999\n") << 700 << 2048 << 5 << true;
        QTest::newRow("key in the other section") << QByteArray("[CALIBDATA]\nPower = 1\n") << 700 << 2048 << 5 << true;
        QTest::newRow("no file") << QByteArray() << 700 << 2048 << 5 << false;
    }
    void readingKeys() {
        QFETCH(QByteArray, file);
        QFETCH(int, power);
        QFETCH(int, xfSize);
        QFETCH(int, umOffset);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        const QString path = dir.filePath("p.ini");
        if (!file.isNull()) writeBytes(path, file);
        ParameterFrameRecord frame = validFrame();
        CalibrationRecordValues record{};
        record.umOffset = 5;
        const CalibrationRecordValues recordBefore = record;
        const int rc = ReadParameterFile(frame, record, qPrintable(path));
        QCOMPARE(rc == 0, readable);
        QCOMPARE(int(frame.Power), power);
        QCOMPARE(int(record.xfSize), xfSize);
        QCOMPARE(record.umOffset, umOffset);
        // Nothing the file does not name changes.
        const ParameterFrameRecord base = validFrame();
        // The loop starts at 1 because word 0 is Power, which some rows change and which has been
        // compared above.
        for (std::size_t i = 1; i < kParameterWords; ++i) QCOMPARE(ParameterWord(frame, i), ParameterWord(base, i));
        QCOMPARE(record.hwType, recordBefore.hwType);
        QCOMPARE(record.umSlopeX16384, recordBefore.umSlopeX16384);
    }

    void unwritableFileIsReported() {
        QTemporaryDir dir;
        SensorSession session;
        // A directory where the file should go: the replace step cannot succeed.
        QVERIFY(QDir(dir.path()).mkdir("taken.ini"));
        const int rc = WriteParameterFile(session, qPrintable(dir.filePath("taken.ini")));
        QVERIFY(rc < 0);
        QVERIFY(std::strlen(Ini_ErrorText(rc)) > 0);
        // Here the folder itself is missing, so not even a new file can be created beside the
        // target.
        QVERIFY(WriteParameterFile(session, qPrintable(dir.filePath("missing/p.ini"))) < 0);
    }

    void hardwareBlockText_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("text");
        // A block is 512 bytes or 256 words, low byte first, and a word becomes four lower-case
        // digits, so the text is 1024 long. The bytes 0x78 0x56 are the word 0x5678 and open the
        // text as 5678; the other 255 words give 1020 zeros.
        QByteArray first(512, '\0');
        first[0] = char(0x78);
        first[1] = char(0x56);
        QTest::newRow("0x78 0x56 gives 5678") << first << (QByteArray("5678") + QByteArray(1020, '0'));
        QTest::newRow("all zero") << QByteArray(512, '\0') << QByteArray(1024, '0');
        QByteArray last(512, '\0');
        last[510] = char(0xCD);
        last[511] = char(0xAB);
        // Byte 2 is the low byte of the second word, so 0x0F prints as 000f behind the 0000 of the
        // first word. These 8 digits, 1012 zeros for the next 253 words and abcd for the last make
        // 1024.
        last[2] = char(0x0F);
        QTest::newRow("leading zeros and the last word")
            << last << (QByteArray("0000000f") + QByteArray(1012, '0') + QByteArray("abcd"));
        QTest::newRow("all ones") << QByteArray(512, char(0xFF)) << QByteArray(1024, 'f');
    }
    void hardwareBlockText() {
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, text);
        char out[kHardwareBlockTextSize];
        // The buffer is filled with x first, so that a digit left unwritten shows in the
        // comparison, and a terminator set too early or too late shows in the length.
        std::memset(out, 'x', sizeof out);
        FormatHardwareBlockText(reinterpret_cast<const std::uint8_t*>(block.constData()), out);
        QCOMPARE(std::strlen(out), std::size_t(1024));
        QCOMPARE(QByteArray(out), text);
    }
};

// This main() creates an application object without a GUI, which is enough because the tests touch
// functions and files but no window.
QTEST_GUILESS_MAIN(TstParameterFrame)
#include "tst_parameter_frame.moc"
