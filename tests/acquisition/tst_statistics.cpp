// The running statistics of M-VALUE and Cp/Cpk, against a reference the test
// computes in two passes with long double, and the texts the strip shows.
#include <QtTest>

#include <cmath>
#include <random>
#include <vector>

#include "statistics.h"

namespace {

// Feeds short series through RunningStatistics, CapabilityOf, FormatStatistics and
// ToleranceWindowOf and compares the results with figures worked out beforehand or recomputed
// here. A series goes value by value through fed() into the running object, while reference()
// walks the whole vector twice and fills this struct. The capability and text tests pass the fed
// object on, so a fault in the running figures shows there too. Nothing is shared between tests: a
// data row builds its own series and statistics.
struct Reference {
    long double mean = 0, sd = 0, min = 0, max = 0;
};

// The first pass finds the mean and the second sums the squared distances from it, which needs the
// whole series in memory. An empty series returns zeros before xs[0] is read.
Reference reference(const std::vector<double>& xs) {
    Reference r;
    if (xs.empty()) return r;
    long double sum = 0;
    r.min = r.max = xs[0];
    for (double x : xs) {
        sum += x;
        // The template argument is spelled out because r.min is long double and x is double, so
        // deduction would fail.
        r.min = std::min<long double>(r.min, x);
        r.max = std::max<long double>(r.max, x);
    }
    r.mean = sum / xs.size();
    long double squares = 0;
    for (double x : xs) squares += (x - r.mean) * (x - r.mean);
    // Sample deviation, divided by n - 1: 499, 500, 501 give squares of 2, divided by 2, so sd is
    // 1. One value would give 0 / 0, hence the explicit 0.
    r.sd = xs.size() > 1 ? std::sqrt(squares / (xs.size() - 1)) : 0;
    return r;
}

RunningStatistics fed(const std::vector<double>& xs) {
    RunningStatistics s;
    for (double x : xs) s.Add(x);
    return s;
}

const QString kDash = QString::fromUtf8(kNoFigure);

}  // namespace

// Qt Test runs a slot once for each row of the slot of the same name with _data. The column names
// and types there must match the QFETCH lines, or the test aborts.
class TstStatistics : public QObject {
    Q_OBJECT
private slots:
    void againstTwoPassReference_data() {
        QTest::addColumn<std::vector<double>>("series");
        QTest::newRow("one value") << std::vector<double>{512};
        QTest::newRow("two values") << std::vector<double>{500, 510};
        // The deviation must come out as 0 here, so rounding left over in the running update would
        // show undiluted.
        QTest::newRow("constant values") << std::vector<double>(1000, 4093);
        QTest::newRow("small series") << std::vector<double>{480, 482, 479, 481, 490, 470, 485};
        // Values near the end of a 6144-pixel row with a spread of one pixel:
        // the naive sum of squares loses most digits here.
        std::vector<double> far;
        // The values cycle through 6000, 6001 and 6002. Their squares are near 36 million while
        // the deviation is only about 0.82.
        for (int i = 0; i < 10000; ++i) far.push_back(6000 + (i % 3));
        QTest::newRow("large values, small spread") << far;
        // The fixed seed makes runs repeatable. Another standard library may draw other normal
        // values, which does no harm because the reference is computed from the same series.
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(3000, 25);
        std::vector<double> noisy;
        for (int i = 0; i < 5000; ++i) noisy.push_back(std::round(noise(gen)));
        QTest::newRow("whole pixels with noise") << noisy;
    }
    void againstTwoPassReference() {
        QFETCH(std::vector<double>, series);
        const RunningStatistics s = fed(series);
        const Reference r = reference(series);
        QCOMPARE(s.Count(), std::int64_t(series.size()));
        // The bound is relative to the mean, so a series with mean 0 would have to match exactly.
        QVERIFY(std::fabs(s.Mean() - double(r.mean)) <= 1e-12 * std::fabs(double(r.mean)));
        // The bound is relative for deviations above 1 and an absolute 1e-9 below that; a purely
        // relative one would demand an exact 0 from the constant series.
        QVERIFY2(std::fabs(s.StdDev() - double(r.sd)) <= 1e-9 * std::max(1.0, double(r.sd)),
                 qPrintable(QString("sd %1 vs %2").arg(s.StdDev(), 0, 'g', 17).arg(double(r.sd), 0, 'g', 17)));
        // Extremes are picked from the input and not calculated, so they are compared without a
        // tolerance of the test's own.
        QCOMPARE(s.Minimum(), double(r.min));
        QCOMPARE(s.Maximum(), double(r.max));
    }

    // A million frames of a slowly drifting process: the running figures stay
    // with the reference, no error piles up over the series.
    void millionFramesDoNotDrift() {
        std::mt19937 gen(11);
        std::normal_distribution<double> noise(0, 2);
        std::vector<double> xs;
        xs.reserve(1000000);
        // The drift adds 1e-4 per frame, about 100 pixels from first to last, on top of noise with
        // a deviation of 2.
        for (int i = 0; i < 1000000; ++i) xs.push_back(std::round(5000 + i * 1e-4 + noise(gen)));
        const RunningStatistics s = fed(xs);
        const Reference r = reference(xs);
        QCOMPARE(s.Count(), std::int64_t(1000000));
        QVERIFY(std::fabs(s.Mean() - double(r.mean)) < 1e-9);
        QVERIFY(std::fabs(s.StdDev() - double(r.sd)) < 1e-9);
    }

    void resetStartsAfresh() {
        // 1 and 100 lie on both sides of the 7 added later, so an extreme that survived Reset()
        // would show as a minimum of 1 or a maximum of 100.
        RunningStatistics s = fed({1, 2, 3, 100});
        s.Reset();
        QCOMPARE(s.Count(), std::int64_t(0));
        s.Add(7);
        QCOMPARE(s.Mean(), 7.0);
        QCOMPARE(s.Minimum(), 7.0);
        QCOMPARE(s.Maximum(), 7.0);
        QCOMPARE(s.StdDev(), 0.0);
    }

    void capability_data() {
        QTest::addColumn<std::vector<double>>("series");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<bool>("available");
        QTest::addColumn<double>("cp");
        QTest::addColumn<double>("cpk");
        // Mean 500 and a sample sigma of exactly 1.
        const std::vector<double> centred{499, 500, 501};
        // Cp is the window over six sigma, 12 / 6 = 2. Cpk is the distance from the mean to the
        // nearer limit over three sigma, 6 / 3 = 2.
        QTest::newRow("centred") << centred << 494.0 << 506.0 << true << 2.0 << 2.0;
        // The window of 9 gives Cp 9 / 6 = 1.5; the lower limit is only 3 away, so Cpk is 3 / 3 =
        // 1.
        QTest::newRow("off centre") << centred << 497.0 << 506.0 << true << 1.5 << 1.0;
        // Cp ignores where the mean lies, 18 / 6 = 3, while Cpk goes negative because 500 is 2
        // below the lower limit.
        QTest::newRow("mean outside: negative Cpk") << centred << 502.0 << 520.0 << true << 3.0 << -2.0 / 3.0;
        QTest::newRow("one value") << std::vector<double>{500} << 400.0 << 600.0 << false << 0.0 << 0.0;
        // Both figures divide by sigma, so identical values must yield "not available" and not
        // infinity.
        QTest::newRow("sigma 0") << std::vector<double>(50, 500) << 400.0 << 600.0 << false << 0.0 << 0.0;
        QTest::newRow("no window") << centred << 500.0 << 500.0 << false << 0.0 << 0.0;
        QTest::newRow("limits crossed") << centred << 600.0 << 400.0 << false << 0.0 << 0.0;
    }
    void capability() {
        QFETCH(std::vector<double>, series);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(bool, available);
        QFETCH(double, cp);
        QFETCH(double, cpk);
        const Capability c = CapabilityOf(fed(series), lower, upper);
        QCOMPARE(c.available, available);
        // The zeros in the rows without a capability are fillers and are not compared.
        if (!available) return;
        QVERIFY(std::fabs(c.cp - cp) < 1e-12);
        QVERIFY(std::fabs(c.cpk - cpk) < 1e-12);
    }

    void texts_data() {
        QTest::addColumn<std::vector<double>>("series");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("capability");
        QTest::addColumn<QStringList>("shown");  // n, mean, sigma, min, max, cp, cpk
        const std::vector<double> centred{499, 500, 501};
        QTest::newRow("nothing yet") << std::vector<double>{} << 1.0 << 0 << false
                                     << QStringList{"0", kDash, kDash, kDash, kDash, kDash, kDash};
        QTest::newRow("one value: no sigma") << std::vector<double>{512} << 1.0 << 0 << false
                                             << QStringList{"1", "512.00", kDash, "512", "512", kDash, kDash};
        // Mean and sigma carry two decimals more than the extremes: with 0 decimals, "500.00"
        // beside "499".
        QTest::newRow("pixels") << centred << 1.0 << 0 << true
                                << QStringList{"3", "500.00", "1.00", "499", "501", "2.00", "2.00"};
        // 500 * 0.002 is 1.00000 and 499 * 0.002 is 0.998. Cp and Cpk are ratios, so the scale
        // leaves them at 2.00.
        QTest::newRow("millimetres, 2 um per pixel") << centred << 0.002 << 3 << true
                                                     << QStringList{"3", "1.00000", "0.00200", "0.998", "1.002", "2.00", "2.00"};
        // A sigma is a length, never below zero.
        QTest::newRow("negative slope keeps min below max") << centred << -0.002 << 3 << true
                                                            << QStringList{"3", "-1.00000", "0.00200", "-1.002", "-0.998", "2.00", "2.00"};
        QTest::newRow("no tolerance window") << centred << 1.0 << 0 << false
                                             << QStringList{"3", "500.00", "1.00", "499", "501", kDash, kDash};
    }
    void texts() {
        QFETCH(std::vector<double>, series);
        QFETCH(double, scale);
        QFETCH(int, decimals);
        QFETCH(bool, capability);
        QFETCH(QStringList, shown);
        const RunningStatistics s = fed(series);
        // The limits are in pixels like the series; only FormatStatistics applies the scale. A
        // default Capability stands for no window and must show as dashes.
        const Capability c = capability ? CapabilityOf(s, 494, 506) : Capability{};
        const StatisticsTexts t = FormatStatistics(s, c, scale, decimals);
        const QStringList got{QString::fromUtf8(t.n),       QString::fromUtf8(t.mean), QString::fromUtf8(t.sigma),
                              QString::fromUtf8(t.minimum), QString::fromUtf8(t.maximum), QString::fromUtf8(t.cp),
                              QString::fromUtf8(t.cpk)};
        QCOMPARE(got, shown);
    }

    // The window M-VALUE is judged by, from the parameter words and the
    // sensor's teach value, for a 6144-pixel row.
    void toleranceWindow_data() {
        QTest::addColumn<int>("hardwareMode");
        QTest::addColumn<int>("upperTolerance");
        QTest::addColumn<int>("lowerTolerance");
        QTest::addColumn<int>("teach");
        QTest::addColumn<int>("shownTeach");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<bool>("twoSided");
        // The tolerances are distances from the teach value: 512 - 50 = 462 and 512 + 100 = 612.
        QTest::newRow("plain") << 0 << 100 << 50 << 512 << 512 << 462 << 612 << true;
        QTest::newRow("upper only") << 2 << 20 << 0 << 3000 << 3000 << 3000 << 3020 << true;
        // In modes 1 and 3 the tolerance words are ignored: both limits fall on the teach value
        // and twoSided is false.
        QTest::newRow("button and potentiometer (1)") << 1 << 100 << 50 << 512 << 512 << 512 << 512 << false;
        QTest::newRow("button and potentiometer (3)") << 3 << 100 << 50 << 512 << 512 << 512 << 512 << false;
        // The teach value is raised to 1 before the tolerances apply, so the upper limit is 11 and
        // not 10; the lower one, 1 - 10, is held at 1.
        QTest::newRow("teach 0 shown as 1") << 0 << 10 << 10 << 0 << 1 << 1 << 11 << true;
        // 7000 is cut to 6144, giving 6134 below. The upper limit would be 6154 and is held to
        // 6143, one less than the teach value shown.
        QTest::newRow("teach above the row") << 0 << 10 << 10 << 7000 << 6144 << 6134 << 6143 << true;
        QTest::newRow("lower limit held to 1") << 0 << 0 << 600 << 500 << 500 << 1 << 500 << true;
    }
    void toleranceWindow() {
        QFETCH(int, hardwareMode);
        QFETCH(int, upperTolerance);
        QFETCH(int, lowerTolerance);
        QFETCH(int, teach);
        QFETCH(int, shownTeach);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(bool, twoSided);
        // The braces zero the remaining fields, so the result depends only on the words set below.
        ParameterFrameRecord frame{};
        frame.HardwareMode = std::uint16_t(hardwareMode);
        frame.UpperTolerance = std::uint16_t(upperTolerance);
        frame.LowerTolerance = std::uint16_t(lowerTolerance);
        // The teach value is passed beside the record, whose own teach field stays 0 here.
        const ToleranceWindow w = ToleranceWindowOf(frame, teach, 6144);
        QCOMPARE(w.teach, shownTeach);
        QCOMPARE(w.lower, lower);
        QCOMPARE(w.upper, upper);
        QCOMPARE(w.twoSided, twoSided);
    }
};

// These tests need no application object or event loop. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TstStatistics)
#include "tst_statistics.moc"
