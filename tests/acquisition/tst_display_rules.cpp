// The rules of the live displays that need no window: zoom window, rate,
// evaluated position, extreme traces, LEDs, evaluation-window limits, RAW.
#include <QtTest>

#include "measurement_frame.h"
#include "shared_data.h"
#include "measurement_display.h"
#include "video_display.h"

class TstDisplayRules : public QObject {
    Q_OBJECT
private slots:
    // With the value inside, the window reaches two tolerances to each side of the teach value:
    // 512 - 2 * 100 = 312 and 512 + 2 * 100 = 712. A value beyond its tolerance moves that side
    // only.
    void zoomWindow_data() {
        QTest::addColumn<int>("teach");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("wide tolerances, value inside") << 512 << 512 << 100 << 100 << 312 << 712;
        QTest::newRow("narrow upper") << 512 << 512 << 20 << 100 << 312 << 552;
        // Past a narrow tolerance the margin is three tolerances from the value: 600 + 3 * 20 =
        // 660. The row below mirrors it with 400 - 3 * 20 = 340.
        QTest::newRow("narrow upper, value above") << 512 << 600 << 20 << 100 << 312 << 660;
        QTest::newRow("narrow lower, value below") << 512 << 400 << 100 << 20 << 340 << 712;
        // Past a wide tolerance one tolerance is margin enough: 200 - 100 = 100, and in the next
        // row 800 + 100 = 900.
        QTest::newRow("wide lower, value below") << 512 << 200 << 100 << 100 << 100 << 712;
        QTest::newRow("wide upper, value above") << 512 << 800 << 100 << 100 << 312 << 900;
        QTest::newRow("tolerance 40 counts as wide") << 512 << 512 << 40 << 40 << 432 << 592;
    }
    void zoomWindow() {
        QFETCH(int, teach);
        QFETCH(int, value);
        QFETCH(int, upper);
        QFETCH(int, lower);
        QFETCH(int, low);
        QFETCH(int, high);
        const ZoomRange z = RollZoomWindow(teach, value, upper, lower);
        QCOMPARE(z.low, low);
        QCOMPARE(z.high, high);
    }

    // The rate is 1000000 / cycleMicros. Above 10 it becomes a whole number without decimals:
    // 70000 gives 14.29, shown as 14. Up to 10 it is left unrounded with one decimal, as 150000
    // gives 6.67.
    void frameRate_data() {
        QTest::addColumn<quint32>("cycleMicros");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("decimals");
        QTest::newRow("10 per second keeps a decimal") << 100000u << 10.0 << 1;
        QTest::newRow("20 per second") << 50000u << 20.0 << 0;
        QTest::newRow("rounded above 10") << 70000u << 14.0 << 0;
        QTest::newRow("slow") << 150000u << 1000000.0 / 150000.0 << 1;
        // A cycle time of 0 yields rate 0 and is not divided by.
        QTest::newRow("no cycle time") << 0u << 0.0 << 1;
        QTest::newRow("fast") << 3u << 333333.0 << 0;
    }
    void frameRate() {
        QFETCH(quint32, cycleMicros);
        QFETCH(double, rate);
        QFETCH(int, decimals);
        // Starts at a value no row expects, so the test notices if the decimals are not written.
        int d = -1;
        QCOMPARE(FrameRate(cycleMicros, &d), rate);
        QCOMPARE(d, decimals);
    }

    // Modes other than 0 and 1 take the middle in integer arithmetic: (100 + 201) / 2 = 150. In
    // the diameter mode an edge of 0 counts as missing and puts the position at pixel 1.
    void evaluatedPosition_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("position");
        QTest::newRow("left edge") << 0 << 100 << 201 << 100;
        QTest::newRow("right edge") << 1 << 100 << 201 << 201;
        QTest::newRow("diameter: middle, truncated") << 2 << 100 << 201 << 150;
        QTest::newRow("diameter, left edge missing") << 2 << 0 << 201 << 1;
        QTest::newRow("diameter, right edge missing") << 2 << 100 << 0 << 1;
        QTest::newRow("other modes take the middle") << 4 << 300 << 500 << 400;
    }
    void evaluatedPosition() {
        QFETCH(int, mode);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, position);
        QCOMPARE(EvaluatedPosition(mode, left, right), position);
    }

    // Trace a carries the maximum and trace b the minimum; where the mode does not ask for one,
    // that trace follows the actual value, 500.
    void extremeTraces_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        // value 500, maximum 700, pixel count 1024
        QTest::newRow("actual value") << 0 << 300 << 500 << 500;
        QTest::newRow("maximum") << 1 << 300 << 700 << 500;
        QTest::newRow("minimum") << 2 << 300 << 500 << 300;
        // 1023 is the pixel count minus 1, the minimum's state before one is seen; the trace then
        // rests at pixel 1.
        QTest::newRow("minimum not seen yet") << 2 << 1023 << 500 << 1;
        QTest::newRow("maximum and minimum") << 3 << 300 << 700 << 300;
        QTest::newRow("other mode: the whole row") << 5 << 300 << 1 << 1023;
    }
    void extremeTraces() {
        QFETCH(int, mode);
        QFETCH(int, minimum);
        QFETCH(int, a);
        QFETCH(int, b);
        int traceA = -1, traceB = -1;
        ExtremeTraces(mode, 500, 700, minimum, 1024, &traceA, &traceB);
        QCOMPARE(traceA, a);
        QCOMPARE(traceB, b);
    }

    // The whole word is compared, not its two low bits: 1 lights the first LED, 2 the second, 3
    // both. 0xFFFF has both bits set and still lights neither.
    void leds() {
        const unsigned words[] = {0, 1, 2, 3, 4, 0xFFFF};
        const bool first[] = {false, true, false, true, false, false};
        const bool second[] = {false, false, true, true, false, false};
        for (int i = 0; i < 6; ++i) {
            bool a = true, b = true;
            LedPair(words[i], &a, &b);
            QCOMPARE(a, first[i]);
            QCOMPARE(b, second[i]);
        }
    }

    // A begin above the range goes to 5999, one short of the last pixel, and an end below it goes
    // to 2, one past the first, which leaves room for the other limit. A typed 6000 is within
    // range and stays.
    void evaluationWindow_data() {
        QTest::addColumn<bool>("begin");
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("corrected");
        // valid pixels 1 .. 6000
        QTest::newRow("E-BEG 0") << true << 0 << 1 << true;
        QTest::newRow("E-BEG inside") << true << 250 << 250 << false;
        QTest::newRow("E-BEG at the last pixel") << true << 6000 << 6000 << false;
        QTest::newRow("E-BEG above") << true << 6001 << 5999 << true;
        QTest::newRow("E-END above") << false << 7000 << 6000 << true;
        QTest::newRow("E-END inside") << false << 5000 << 5000 << false;
        QTest::newRow("E-END below") << false << 0 << 2 << true;
    }
    void evaluationWindow() {
        QFETCH(bool, begin);
        QFETCH(int, typed);
        QFETCH(int, shown);
        QFETCH(bool, corrected);
        // Starts as the opposite of the expected flag, so a limit function that leaves it
        // unwritten fails.
        bool c = !corrected;
        QCOMPARE(begin ? LimitEvalBegin(typed, 1, 6000, &c) : LimitEvalEnd(typed, 1, 6000, &c), shown);
        QCOMPARE(c, corrected);
    }

    // Works in place and pixel by pixel. Only a pixel above its own threshold becomes 1024 - 1 =
    // 1023: 409 against 409 gives 0, 410 gives 1023, and 800 against 900 gives 0.
    void rawBinarising() {
        std::uint16_t video[5] = {0, 409, 410, 1023, 800};
        const std::uint16_t threshold[5] = {409, 409, 409, 409, 900};
        BinariseVideo(video, threshold, 1024, 5);
        const std::uint16_t expected[5] = {0, 0, 1023, 1023, 0};
        QVERIFY(std::equal(video, video + 5, expected));
    }
};

QTEST_MAIN(TstDisplayRules)
#include "tst_display_rules.moc"
