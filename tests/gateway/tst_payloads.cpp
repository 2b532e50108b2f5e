// The published JSON texts, compared with texts written out by hand.
#include <QtTest>

#include <cmath>
#include <limits>

#include "payloads.h"

// Pins the JSON texts byte for byte, so key order, number format, and the choice between null and
// an empty value are all part of what is tested. Each slot ending in _data fills a table with
// inputs and the text expected for them; Qt Test then runs the slot of the same name once for each
// row. That slot fetches its columns by name and type, calls one payload function, and compares.
// Nothing is carried from row to row, as the class has no fields. The metatype declarations let
// the structs travel through the table columns, which hold their values as QVariant.
Q_DECLARE_METATYPE(std::vector<Sample>)
Q_DECLARE_METATYPE(StatisticsFigures)
Q_DECLARE_METATYPE(StatusInfo)

class TestPayloads : public QObject {
    Q_OBJECT

private slots:
    // Both columns are QByteArray, as many rows hold bytes that are not valid UTF-8, and these
    // would be changed on the way through a QString. The expected texts include the surrounding
    // quotes, which JsonString adds itself.
    void strings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("plain") << QByteArray("DURAX-TB V4.05") << QByteArray("\"DURAX-TB V4.05\"");
        QTest::newRow("empty") << QByteArray("") << QByteArray("\"\"");
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("named controls") << QByteArray("\b\f\n\r\t") << QByteArray("\"\\b\\f\\n\\r\\t\"");
        // 0x7F is escaped as well, although JSON demands it only for the controls below 0x20.
        QTest::newRow("other controls") << QByteArray("\x01\x1f\x7f", 3) << QByteArray("\"\\u0001\\u001f\\u007f\"");
        // The length must be given: without it the QByteArray would end at the zero byte and hold
        // just "a".
        QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("\"a\\u0000b\"");
        QTest::newRow("slash stays") << QByteArray("a/b") << QByteArray("\"a/b\"");
        QTest::newRow("valid utf-8") << QByteArray("\xC3\xBC \xE2\x80\x94 \xF0\x9F\x98\x80")
                                     << QByteArray("\"\xC3\xBC \xE2\x80\x94 \xF0\x9F\x98\x80\"");
        // 0xFC cannot start a UTF-8 sequence, so U+FFFD (EF BF BD) takes its place.
        QTest::newRow("latin-1 byte") << QByteArray("M\xFC") << QByteArray("\"M\xEF\xBF\xBD\"");
        QTest::newRow("lone continuation") << QByteArray("\x80x") << QByteArray("\"\xEF\xBF\xBDx\"");
        // One replacement for each bad byte, not one for the whole cut sequence: E2 80 gives two.
        QTest::newRow("cut sequence at end") << QByteArray("a\xE2\x80") << QByteArray("\"a\xEF\xBF\xBD\xEF\xBF\xBD\"");
        // The byte after a cut sequence must not be swallowed: C3 is replaced and the A stays. The
        // literals are split because a hex escape takes every hex digit that follows, and "\xC3A"
        // would be read as a single escape.
        QTest::newRow("cut sequence then ascii") << QByteArray("\xC3" "A") << QByteArray("\"\xEF\xBF\xBD" "A\"");
        // C0 AF would decode to 0x2F, the slash, in two bytes where one is enough. UTF-8 forbids
        // such long forms, so both bytes are replaced; the next row does the same with three.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF")
                                        << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
        // ED A0 80 would decode to U+D800, half of a surrogate pair, which is no character in
        // UTF-8.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80")
                                   << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
        // F4 90 80 80 would decode to 0x110000, one above the last code point. The next row holds
        // that last one, F4 8F BF BF, which must be kept, so the two rows fix the limit from both
        // sides.
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                        << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
        QTest::newRow("U+10FFFF kept") << QByteArray("\xF4\x8F\xBF\xBF") << QByteArray("\"\xF4\x8F\xBF\xBF\"");
        QTest::newRow("byte FF") << QByteArray("\xFF") << QByteArray("\"\xEF\xBF\xBD\"");
    }
    // The view is made from pointer and size, so a zero byte inside the input does not end it.
    void strings() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, json);
        const std::string got = JsonString(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        QCOMPARE(QByteArray::fromStdString(got), json);
    }

    // The expected texts are the shortest that read back as the same double: 0.1 stays "0.1",
    // while a third needs 16 digits.
    void numbers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("json");
        QTest::newRow("whole") << 5990.0 << "5990";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative") << -12.5 << "-12.5";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("mean") << 6001.2 << "6001.2";
        QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
        // The double right after 0.1 needs 17 significant digits. With 16 it would be written as
        // 0.1 and read back as a different value.
        QTest::newRow("next after a tenth") << std::nextafter(0.1, 1.0) << "0.10000000000000002";
        QTest::newRow("large") << 1e300 << "1e+300";
        QTest::newRow("small") << 2.5e-7 << "2.5e-07";
        // JSON has no text for NaN or infinity, so both become null.
        QTest::newRow("nan") << std::nan("") << "null";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "null";
    }
    void numbers() {
        QFETCH(double, value);
        QFETCH(QString, json);
        QCOMPARE(QString::fromStdString(JsonNumber(value)), json);
    }

    // The samples are filled by position, in the order the keys have in the JSON text: seq, t,
    // m_value, e_left, e_right, edges, um. Reordering the fields of Sample would shift the values
    // here.
    void measurement_data() {
        QTest::addColumn<std::vector<Sample>>("samples");
        QTest::addColumn<QString>("json");
        QTest::newRow("two samples")
            << std::vector<Sample>{{1, 1765863000456, 6001, 2999, 9000, 2, 123456},
                                   {2, 1765863000461, 65535, 0, 65535, 0, -1}}
            << "{\"sensor\":\"left\",\"run\":1765863000123,\"samples\":["
               "{\"seq\":1,\"t\":1765863000456,\"m_value\":6001,\"e_left\":2999,\"e_right\":9000,\"edges\":2,\"um\":123456},"
               "{\"seq\":2,\"t\":1765863000461,\"m_value\":65535,\"e_left\":0,\"e_right\":65535,\"edges\":0,\"um\":-1}]}";
        // 9007199254740993 is 2^53 + 1, which a double cannot hold; written by way of one it would
        // end in 992. The um values are both ends of the 32-bit signed range.
        QTest::newRow("extremes of um")
            << std::vector<Sample>{{9007199254740993, 0, 0, 0, 0, 0, std::numeric_limits<std::int32_t>::min()},
                                   {3, 1, 1, 1, 1, 1, std::numeric_limits<std::int32_t>::max()}}
            << "{\"sensor\":\"left\",\"run\":1765863000123,\"samples\":["
               "{\"seq\":9007199254740993,\"t\":0,\"m_value\":0,\"e_left\":0,\"e_right\":0,\"edges\":0,\"um\":-2147483648},"
               "{\"seq\":3,\"t\":1,\"m_value\":1,\"e_left\":1,\"e_right\":1,\"edges\":1,\"um\":2147483647}]}";
        // Without samples the array is empty but still there, along with sensor and run.
        QTest::newRow("none") << std::vector<Sample>{}
                              << "{\"sensor\":\"left\",\"run\":1765863000123,\"samples\":[]}";
    }
    void measurement() {
        QFETCH(std::vector<Sample>, samples);
        QFETCH(QString, json);
        QCOMPARE(QString::fromStdString(MeasurementPayload("left", 1765863000123, samples)), json);
    }

    void statistics_data() {
        QTest::addColumn<StatisticsFigures>("figures");
        QTest::addColumn<QString>("json");
        StatisticsFigures full;
        full.t = 1765863001000;
        full.firstSeq = 1;
        full.lastSeq = 220;
        full.n = 220;
        full.mean = 6001.25;
        full.sigma = 3.1;
        full.minimum = 5990;
        full.maximum = 6010;
        full.cp = 1.5;
        full.cpk = 0.75;
        full.lower = 5900;
        full.upper = 6100;
        QTest::newRow("every figure")
            << full
            << "{\"sensor\":\"left\",\"run\":1765863000123,\"t\":1765863001000,\"first_seq\":1,\"last_seq\":220,"
               "\"n\":220,\"mean\":6001.25,\"sigma\":3.1,\"min\":5990,\"max\":6010,\"cp\":1.5,"
               "\"cpk\":0.75,\"lower\":5900,\"upper\":6100,\"unit\":\"pixel\"}";

        // Only t is set. Figures without a value keep their key and become null, but n is a count
        // and stays 0.
        StatisticsFigures none;
        none.t = 5;
        QTest::newRow("no sample")
            << none
            << "{\"sensor\":\"left\",\"run\":1765863000123,\"t\":5,\"first_seq\":null,\"last_seq\":null,\"n\":0,"
               "\"mean\":null,\"sigma\":null,\"min\":null,\"max\":null,\"cp\":null,\"cpk\":null,\"lower\":null,"
               "\"upper\":null,\"unit\":\"pixel\"}";

        // One sample has a mean but no sigma, and cp and cpk are null with it. The limits lower
        // and upper are still written.
        StatisticsFigures one;
        one.t = 7;
        one.firstSeq = one.lastSeq = 41;
        one.n = 1;
        one.mean = one.minimum = one.maximum = 6000;
        one.lower = 1;
        one.upper = 6143;
        QTest::newRow("one sample, no sigma")
            << one
            << "{\"sensor\":\"left\",\"run\":1765863000123,\"t\":7,\"first_seq\":41,\"last_seq\":41,\"n\":1,"
               "\"mean\":6000,\"sigma\":null,\"min\":6000,\"max\":6000,\"cp\":null,\"cpk\":null,\"lower\":1,"
               "\"upper\":6143,\"unit\":\"pixel\"}";
    }
    void statistics() {
        QFETCH(StatisticsFigures, figures);
        QFETCH(QString, json);
        QCOMPARE(QString::fromStdString(StatisticsPayload("left", 1765863000123, figures)), json);
    }

    void status_data() {
        QTest::addColumn<StatusInfo>("status");
        QTest::addColumn<QByteArray>("json");
        StatusInfo online;
        online.state = "online";
        online.model = "DURAX-TB 50";
        online.firmware = "DURAX-TB.4.05.1 2024";
        online.serial = 1234;
        online.pixels = 6144;
        // This is 66667/8192, which a double holds exactly, so all 13 decimals must come out.
        online.slopeUmPerPixel = 8.1380615234375;
        online.acquisition = "run";
        online.linkFaults = 2;
        online.t = 1765863000999;
        QTest::newRow("online")
            << online
            << QByteArray("{\"sensor\":\"left\",\"state\":\"online\",\"reason\":\"\",\"model\":\"DURAX-TB 50\","
                          "\"firmware\":\"DURAX-TB.4.05.1 2024\",\"serial\":1234,\"pixels\":6144,"
                          "\"slope_um_per_pixel\":8.1380615234375,\"acquisition\":\"run\",\"link_faults\":2,"
                          "\"t\":1765863000999}");

        // Before the device is identified its texts are empty strings, while its numbers are null
        // and not 0.
        StatusInfo connecting;
        connecting.state = "connecting";
        connecting.acquisition = "trigger";
        connecting.t = 3;
        QTest::newRow("never identified")
            << connecting
            << QByteArray("{\"sensor\":\"left\",\"state\":\"connecting\",\"reason\":\"\",\"model\":\"\",\"firmware\":\"\","
                          "\"serial\":null,\"pixels\":null,\"slope_um_per_pixel\":null,\"acquisition\":\"trigger\","
                          "\"link_faults\":0,\"t\":3}");

        // A copy of the online row: model, serial, pixels, slope and t carry over, so a change to
        // them above also changes the text expected here.
        StatusInfo offline = online;
        offline.state = "offline";
        offline.reason = "Timeout TCP-Server!";
        offline.firmware = std::string("V4\x01\xE9\"\n", 6);
        offline.acquisition = "timed";
        offline.linkFaults = 3;
        QTest::newRow("offline, odd firmware bytes")
            << offline
            << QByteArray("{\"sensor\":\"left\",\"state\":\"offline\",\"reason\":\"Timeout TCP-Server!\","
                          "\"model\":\"DURAX-TB 50\",\"firmware\":\"V4\\u0001\xEF\xBF\xBD\\\"\\n\",\"serial\":1234,"
                          "\"pixels\":6144,\"slope_um_per_pixel\":8.1380615234375,\"acquisition\":\"timed\","
                          "\"link_faults\":3,\"t\":1765863000999}");
    }
    void status() {
        QFETCH(StatusInfo, status);
        QFETCH(QByteArray, json);
        QCOMPARE(QByteArray::fromStdString(StatusPayload("left", status)), json);
    }

    // The will carries no time: a broker gets it at connecting, long before the loss it reports.
    // The publisher test writes out the same text for its child process, so a change here belongs
    // there too.
    void lastWill() {
        QCOMPARE(QString::fromStdString(LastWillPayload("left")),
                 QString("{\"sensor\":\"left\",\"state\":\"offline\",\"reason\":\"gateway connection lost\"}"));
    }
};

// Makes a main with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPayloads)
#include "tst_payloads.moc"
