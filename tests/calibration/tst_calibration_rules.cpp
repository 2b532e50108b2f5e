// The rules of the two-point calibration and of the calibration record, as tables.
#include <QtTest>

#include "calibration_rules.h"

// Checks the calculations behind calibration: fitting slope and offset to two points, rounding the
// offset, turning a slope into its stored integer, and looking up defaults by order number. Qt
// Test pairs a slot with the _data slot of the same name and runs it once per row, so a row's
// values must follow the order of the addColumn() calls, and QFETCH must repeat a column's name
// and type. The slots share no state.
class TstCalibrationRules : public QObject {
    Q_OBJECT
private slots:
    void fit_data() {
        QTest::addColumn<double>("p1");
        QTest::addColumn<double>("d1");
        QTest::addColumn<double>("p2");
        QTest::addColumn<double>("d2");
        QTest::addColumn<bool>("a1");
        QTest::addColumn<bool>("a2");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("slope");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("a1After");
        QTest::addColumn<bool>("a2After");
        // The slope 14000 / 421 is about 33.254, so the line meets pixel 0 at 7960 - 33.254 * 241,
        // about -54.25, which rounds to -54.
        QTest::newRow("both accepted") << 241.0 << 7960.0 << 662.0 << 21960.0 << true << true << true
                                       << 14000.0 / 421.0 << -54 << false << false;
        QTest::newRow("only object 2: through (0, 0) and point 2")
            << 241.0 << 7960.0 << 662.0 << 21960.0 << false << true << true << 21960.0 / 662.0 << 0 << false << false;
        QTest::newRow("only object 1: point 1 moves to point 2")
            << 241.0 << 7960.0 << 662.0 << 21960.0 << true << false << true << 7960.0 / 241.0 << 0 << false << false;
        // The slope is 2.0 / 2.0 = 1, and 1.5 - 1 * 2 = -0.5 lies halfway between 0 and -1.
        QTest::newRow("offset halfway goes away from zero")
            << 2.0 << 1.5 << 4.0 << 3.5 << true << true << true << 1.0 << -1 << false << false;
        QTest::newRow("equal pixel values: no line, nothing changes")
            << 500.0 << 7960.0 << 500.0 << 21960.0 << true << true << false << 0.0 << 0 << true << true;
        // With object 1 alone the line would run from (0, 0) to point 1. That is at pixel 0 as
        // well, so the pixel difference is 0 and the flags stay as they were.
        QTest::newRow("only object 1 at pixel 0: no line")
            << 0.0 << 7960.0 << 662.0 << 21960.0 << true << false << false << 0.0 << 0 << true << false;
    }
    void fit() {
        QFETCH(double, p1);
        QFETCH(double, d1);
        QFETCH(double, p2);
        QFETCH(double, d2);
        QFETCH(bool, a1);
        QFETCH(bool, a2);
        QFETCH(bool, ok);
        QFETCH(double, slope);
        QFETCH(int, offset);
        QFETCH(bool, a1After);
        QFETCH(bool, a2After);
        const CalibrationFit f = FitCalibration({p1, d1}, {p2, d2}, a1, a2);
        QCOMPARE(f.ok, ok);
        QCOMPARE(f.accepted1, a1After);
        QCOMPARE(f.accepted2, a2After);
        // Without a line, slope and offset are not compared, so the 0.0 and 0 in those rows state
        // no expectation. The flags are checked in both cases.
        if (!ok) return;
        QCOMPARE(f.slope, slope);
        QCOMPARE(int(f.offset), offset);
        // The slope joins the two points the fit used.
        QVERIFY(std::abs(f.slope * (f.point2.pixels - f.point1.pixels) - (f.point2.micrometres - f.point1.micrometres)) <
                1e-6);
    }

    void roundOffset_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        QTest::newRow("-54.25") << -54.25 << -54;
        QTest::newRow("54.5") << 54.5 << 55;
        QTest::newRow("-54.5") << -54.5 << -55;
        QTest::newRow("0.49") << 0.49 << 0;
        // The result stops at the largest signed 32-bit value, 2^31 - 1, instead of wrapping
        // around.
        QTest::newRow("beyond 32 bits") << 1e12 << 2147483647;
    }
    void roundOffset() {
        QFETCH(double, value);
        QFETCH(int, rounded);
        QCOMPARE(int(RoundOffset(value)), rounded);
    }

    void storedSlope_data() {
        QTest::addColumn<double>("slope");
        QTest::addColumn<int>("stored");
        // 1.563 * 16384 is about 25608.19, and the fraction is cut off.
        QTest::newRow("1.563") << 1.563 << 25608;
        QTest::newRow("-0.00001 truncates to 0") << -0.00001 << 0;
        QTest::newRow("7.938") << 7.938 << 130056;
        QTest::newRow("-1.563 toward zero") << -1.563 << -25608;
    }
    void storedSlope() {
        QFETCH(double, slope);
        QFETCH(int, stored);
        QCOMPARE(int(StoredSlope(slope)), stored);
        // What is stored reads back at or just inside the typed value.
        QVERIFY(std::abs(stored / 16384.0) <= std::abs(slope));
    }

    void hardwareDefaults_data() {
        QTest::addColumn<uint>("order");
        QTest::addColumn<double>("slope");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("end");
        const struct {
            std::initializer_list<uint> orders;
            double slope;
            int range, end;
        } rows[] = {
            {{612138, 612206, 612270}, 1.563, 6400, 4096},  {{617046}, 1.563, 5600, 3584},
            {{612213, 612284, 612291}, 7.938, 16256, 2048}, {{612231, 615130}, 1.75, 28672, 16384},
            {{610020, 612240}, 7.938, 48768, 6144},         {{612117, 612252, 614402}, 7.938, 73152, 9216},
            {{612125, 612263, 614415}, 7.938, 97537, 12288}, {{612255, 0, 612104}, 7.938, 48768, 6144},
        };
        // Order numbers with the same defaults share one table entry, and this loop makes a test
        // row of each, named after the number. Order number 0 is looked up too and gets the values
        // of 612104.
        for (const auto& r : rows)
            for (uint o : r.orders) QTest::addRow("%u", o) << o << r.slope << r.range << r.end;
    }
    void hardwareDefaults() {
        QFETCH(uint, order);
        QFETCH(double, slope);
        QFETCH(int, range);
        QFETCH(int, end);
        const HardwareDefaults d = HardwareDefaultsOf(order);
        QCOMPARE(d.slope, slope);
        QCOMPARE(int(d.umRange), range);
        QCOMPARE(int(d.evaluationEnd), end);
    }
};

QTEST_GUILESS_MAIN(TstCalibrationRules)
#include "tst_calibration_rules.moc"
