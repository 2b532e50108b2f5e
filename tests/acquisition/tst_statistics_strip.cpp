// The statistics strip on the real window: what frames make it show in
// pixels and millimetres, Cp/Cpk only with a tolerance window, a fresh start
// at RESET and at RUN, and what a screen reader gets of each figure.
#include <QtTest>

#include <QAccessible>
#include <QLabel>

#include "acquisition_state.h"
#include "calibration_record.h"
#include "measurement_display.h"
#include "measurement_frame.h"
#include "model.h"
#include "panel_fixture.h"
#include "popup.h"
#include "protocol.h"
#include "shared_data.h"
#include "statistics.h"

using namespace panel_fixture;

namespace {

// The figures in the order of the strip: n, mean, sigma, min, max, Cp, Cpk, unit.
constexpr int kFigures[] = {form::MAINPANEL_TEXTstatN,   form::MAINPANEL_TEXTstatMean, form::MAINPANEL_TEXTstatSigma,
                            form::MAINPANEL_TEXTstatMin, form::MAINPANEL_TEXTstatMax,  form::MAINPANEL_TEXTstatCp,
                            form::MAINPANEL_TEXTstatCpk, form::MAINPANEL_TEXTstatUnit};

// Flushes first, because the display may hold back the newest figures, then reads the labels in
// the order of kFigures. Tests index the result by that order: 0 is n, 3 and 4 are the extremes, 7
// is the unit.
QStringList strip() {
    FlushMeasurementDisplay(app().acquisition);
    QStringList out;
    for (int c : kFigures) {
        auto* label = qobject_cast<QLabel*>(widgetOf(c));
        // A missing label still fills its place, so later indexes stay right and the comparison
        // names the gap.
        out << (label ? label->text() : QString("<no label>"));
    }
    return out;
}

// Writes a frame straight into the session's buffer and shows it, with no exchange with the
// sensor. The edges lie 50 to either side, 461 and 561 for 511. A value below 50 would wrap in the
// 16-bit left edge.
void showValue(int value) {
    using namespace proto;
    std::uint8_t* f = app().session.measurement;
    putU16(f + kOffMLeftEdge, std::uint16_t(value - 50));
    putU16(f + kOffMRightEdge, std::uint16_t(value + 50));
    putU16(f + kOffMValue, std::uint16_t(value));
    putU16(f + kOffMEdgeCount, 2);
    // The same teach value as init() sets in the parameters, so the tolerance window is 412..612
    // whichever of the two is used.
    putU16(f + kOffMTeach, 512);
    putU32(f + kOffMCycleTime, 1000);
    ShowMeasurementFrame(app().acquisition);
}

const QString kDash = QString::fromUtf8(kNoFigure);

}  // namespace

// QObject must stay the first base, as moc requires. A test drives the real panel through
// PanelSession, puts frames in with showValue() or RUN, and reads the outcome with strip().
class TstStatisticsStrip : public QObject, public PanelSession {
    Q_OBJECT
    ui::testing::ScriptedPopups m_noDialogs;

private slots:
    // Runs before each test and data row. The session values are set after the start, and the
    // reset comes last so that counting begins at 0 under these settings.
    void init() {
        QVERIFY(startWithSensor());
        app().session.parameters.TeachValue = 512;
        app().session.parameters.UpperTolerance = 100;
        app().session.parameters.LowerTolerance = 100;
        // Mode 0 takes the window from both tolerances; the rows with modes 1 and 3 override it.
        app().session.parameters.HardwareMode = 0;
        app().session.calibration.umSlopeX16384 = 32768;  // 2 um per pixel
        app().session.profile.mmDecimals = 3;
        ResetMeasurementStatistics(app().acquisition);
    }
    // The window is closed while the simulator still runs, and only then is the simulator dropped.
    // The check covers a start that failed before there was a window.
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
    }

    void framesFillTheStrip_data() {
        QTest::addColumn<int>("hardwareMode");
        QTest::addColumn<bool>("millimetres");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QStringList>("shown");
        // Window 412..612 around teach 512; values 511, 512, 513: sigma 1, Cp = Cpk = 200 / 6.
        QTest::newRow("pixels") << 0 << false << QList<int>{511, 512, 513}
                                << QStringList{"3", "512.00", "1.00", "511", "513", "33.33", "33.33", "[pixel]"};
        // The window is still 200 wide, so Cp stays 33.33, but the mean 602 is 10 below the upper
        // limit: 10 / 3 = 3.33.
        QTest::newRow("off centre") << 0 << false << QList<int>{601, 602, 603}
                                    << QStringList{"3", "602.00", "1.00", "601", "603", "33.33", "3.33", "[pixel]"};
        // At 2 um per pixel 512 becomes 1.02400 mm and sigma 1 becomes 0.00200; the ratios do not
        // change.
        QTest::newRow("millimetres") << 0 << true << QList<int>{511, 512, 513}
                                     << QStringList{"3", "1.02400", "0.00200", "1.022", "1.026", "33.33", "33.33", "[mm]"};
        QTest::newRow("sensor sets the window: no Cp") << 1 << false << QList<int>{511, 512, 513}
                                                       << QStringList{"3", "512.00", "1.00", "511", "513", kDash, kDash, "[pixel]"};
        QTest::newRow("button and potentiometer: no Cp") << 3 << false << QList<int>{511, 512, 513}
                                                         << QStringList{"3", "512.00", "1.00", "511", "513", kDash, kDash, "[pixel]"};
        // A single value has a mean and extremes but no sample deviation, so sigma and both ratios
        // are dashes.
        QTest::newRow("one frame") << 0 << false << QList<int>{500}
                                   << QStringList{"1", "500.00", kDash, "500", "500", kDash, kDash, "[pixel]"};
        // Here sigma is known and shown as 0.00; only the ratios, which would divide by it, are
        // dashes.
        QTest::newRow("constant: sigma 0, no Cp") << 0 << false << QList<int>{500, 500, 500, 500}
                                                  << QStringList{"4", "500.00", "0.00", "500", "500", kDash, kDash, "[pixel]"};
    }
    void framesFillTheStrip() {
        QFETCH(int, hardwareMode);
        QFETCH(bool, millimetres);
        QFETCH(QList<int>, values);
        QFETCH(QStringList, shown);
        // Set before the first frame, so all values of the row are judged under the same mode.
        app().session.parameters.HardwareMode = std::uint16_t(hardwareMode);
        if (millimetres) clickOn(form::MAINPANEL_BINSWmillimeter);
        // Checked before any frame, so a switch that did not take fails here and not as a puzzling
        // difference in the texts.
        QCOMPARE(app().session.acquisition.millimetreMode, millimetres ? 1 : 0);
        for (int v : values) showValue(v);
        QCOMPARE(strip(), shown);
    }

    // The unit follows the switch at once, with no frame coming.
    void unitFollowsTheSwitchWhileIdle() {
        // These are the only frames of the test. Later changes must come from the figures already
        // gathered, converted anew: 512 * 0.002 = 1.02400.
        for (int v : {511, 512, 513}) showValue(v);
        QCOMPARE(strip().at(1), QString("512.00"));
        clickOn(form::MAINPANEL_BINSWmillimeter);
        QCOMPARE(strip().at(1), QString("1.02400"));
        QCOMPARE(strip().at(7), QString("[mm]"));
        clickOn(form::MAINPANEL_BINSWmillimeter);
        QCOMPARE(strip().at(7), QString("[pixel]"));
    }

    void resetAndRunStartAfresh() {
        for (int v : {500, 510, 520, 530, 540}) showValue(v);
        QCOMPARE(strip().at(0), QString("5"));

        clickOn(form::MAINPANEL_ButtonReset);
        // The outer parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(strip(), (QStringList{"0", kDash, kDash, kDash, kDash, kDash, kDash, "[pixel]"}));

        // Leaves a count of 2 behind, so a RUN that failed to clear it would show two more than
        // its turns.
        for (int v : {500, 510}) showValue(v);
        QCOMPARE(strip().at(0), QString("2"));

        // Every turn of RUN shows one frame, and RUN counts only its own.
        const long before = app().session.acquisition.turns;
        // Set up before the click on RUN, which returns only after the loop has ended. The timer
        // fires inside that loop and clicks STOP.
        QTimer::singleShot(300, [] { clickOn(form::MAINPANEL_BTNStop); });
        clickOn(form::MAINPANEL_BTNRun);
        QVERIFY(!app().session.acquisition.cycleActive);
        // The turn counter is not assumed to start at 0, so the turns of this RUN are taken as a
        // difference.
        const long turns = app().session.acquisition.turns - before;
        // More than 2 turns also rules out that the old count of 2 passes for the new one.
        QVERIFY(turns > 2);
        QCOMPARE(strip().at(0), QString::number(turns));
        // The last frame of RUN lies within the strip's extremes.
        const int last = UnpackMeasurementFrame(app().session.measurement).value;
        // Reading the texts as whole numbers works because the strip is in pixels, where the
        // extremes have no decimals.
        QVERIFY(strip().at(3).toInt() <= last && last <= strip().at(4).toInt());
    }

    // Each figure reads as its own text, described, and labelled by its caption.
    void screenReadersGetEveryFigure() {
        for (int v : {511, 512, 513}) showValue(v);
        const QStringList shown = strip();
        const QStringList captions{"n", "MEAN", "SIGMA", "MIN", "MAX", "Cp", "Cpk"};
        // Runs over the captions, one fewer than kFigures, so the unit at the end is left out.
        for (int i = 0; i < captions.size(); ++i) {
            QWidget* w = widgetOf(kFigures[i]);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), shown.at(i));
            QVERIFY(a->text(QAccessible::Description).startsWith("statistics: "));
            QStringList labels;
            // A relation pairs an interface with its kind; the first part is the caption's label.
            // Comparing the whole list also fails on a second label or none.
            for (const auto& r : a->relations(QAccessible::Label)) labels << r.first->text(QAccessible::Name);
            QCOMPARE(labels, QStringList{captions.at(i)});
        }
    }
};

// Unlike a test of plain calculations, this one needs the application object, since it works on
// real widgets and timers.
QTEST_MAIN(TstStatisticsStrip)
#include "tst_statistics_strip.moc"
