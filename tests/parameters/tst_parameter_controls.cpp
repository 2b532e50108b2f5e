// The EvalPage and OpticsPage controls on the real window: the limits of the
// tolerance and teach fields, the trigger coupling, the threshold slider and
// mode, the resolution line, and the teach and store-threshold buttons
// against the simulator.
#include <QtTest>

#include <QComboBox>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <memory>

#include "shared_data.h"
#include "acquisition_state.h"
#include "calibration_record.h"
#include "commands.h"
#include "connection.h"
#include "frame.h"
#include "gate.h"
#include "graph.h"
#include "model.h"
#include "panel_fixture.h"
#include "parameter_controls.h"
#include "parameter_frame.h"
#include "popup.h"
#include "simprocess.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session and page handles.
SensorSession& sensor() { return app().session; }
PanelHandles& pages() { return app().window.panels; }
}  // namespace
using ui::testing::PopupKind;
using ui::testing::ScriptedPopups;

namespace {

// Signed copy of the protocol's sample count, so that loops and list lengths in the helpers below
// do not mix signed and unsigned values.
constexpr int kSamples = int(proto::kVideoSamples);

// Gives null when the control has no widget or its widget is not a W, because qobject_cast returns
// null in both cases. A caller that uses the result unchecked relies on the control keeping its
// widget class.
template <typename W>
W* widgetAs(int control) {
    return qobject_cast<W*>(widgetOf(control));
}

// As the user types a number: one change per value.
void type(int control, int value) {
    // Setting the spin box emits valueChanged if the number differs from the one shown, and no
    // Return key is sent. Typing the number already shown therefore triggers nothing.
    auto* spin = widgetAs<QSpinBox>(control);
    // QVERIFY returns from this helper alone. The calling test goes on to its next line, although
    // the failure is recorded.
    QVERIFY(spin);
    spin->setValue(value);
}

// Typing, then Enter.
void typeAndEnter(int control, int value) {
    // The value has to be in the field before the key goes out, since Return is what commits it.
    // Fields that are limited on commit need this helper, and fields limited on each change need
    // just type().
    type(control, value);
    QTest::keyClick(widgetOf(control), Qt::Key_Return);
}

// Reads the main window's status line as it is now, so a test that causes further traffic should
// keep a copy first.
QString status() { return text(pages().main, form::MAINPANEL_TEXTstatus); }

// Compares with 1, so an attribute call that reports something else counts as not visible.
bool visible(int panel, int control) { return attribute(panel, control, ui::kAttrVisible) == 1; }
bool dimmed(int panel, int control) { return attribute(panel, control, ui::kAttrDimmed) == 1; }

// The buffer starts as an empty string, so a call that writes nothing gives an empty label and the
// comparison fails cleanly instead of reading stray bytes.
QString labelOf(int panel, int control) {
    char buf[64] = "";
    ui::GetCtrlAttribute(panel, control, ui::kAttrLabelText, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// The text comes as Latin-1 bytes. That matters for the resolution line, whose micro sign U+00B5
// is the single byte 0xB5 there; decoding it as UTF-8 would break the comparison.
QString calibInfoLine(int line) {
    char buf[256] = "";
    ui::GetTextBoxLine(pages().calib, form::CALIBPAGE_TEXTcalibInfo, line, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// The y values of every plot the video graph holds, oldest first.
QList<QList<double>> videoPlots() {
    // Plot handles are not known to the tests, so each number from 1 to 4999 is tried and those
    // that yield no plot are skipped. "Oldest first" rests on newer plots having higher handles. A
    // plot drawn with a handle of 5000 or more would be missed.
    QList<QList<double>> out;
    for (int h = 1; h < 5000; ++h) {
        double y[512];
        int count = 0;
        if (ui::GetPlotData(pages().main, form::MAINPANEL_GRAPHVideo, h, nullptr, y, 512, &count) != ui::kOk) continue;
        out << QList<double>(y, y + std::min(count, 512));
    }
    // The number of plots is part of what the tests check: a curve left over from an earlier
    // drawing makes the list longer than expected.
    return out;
}

// The pointer must lead to at least kSamples values. They are widened to double so that they
// compare directly with what videoPlots() returns.
QList<double> curve(const std::uint16_t* line) { return QList<double>(line, line + kSamples); }
// The line a constant threshold draws: the same level at each sample.
QList<double> flat(int level) { return QList<double>(kSamples, double(level)); }

// Both conditions are needed, since the video and raw graphs are separate controls and a shown
// video graph says nothing about the raw one.
bool videoGraphShown() {
    return visible(pages().main, form::MAINPANEL_GRAPHVideo) && !visible(pages().main, form::MAINPANEL_GRAPHRaw);
}

// Plain shapes that tell the curves apart in the graph.
void fillCurves() {
    for (int i = 0; i < kSamples; ++i) {
        sensor().video[i] = std::uint16_t(1001 - i);
        sensor().autoTrackThreshold[i] = std::uint16_t(3 * i);
        sensor().autoTrackPreview[i] = std::uint16_t(2 * i + 7);
        sensor().threshold[i] = 1;
    }
}

}  // namespace

// Qt Test runs each private slot as a test, once per row of the matching _data slot. The window
// tests share one pattern: start the panel with or without the simulator, put marker values into
// the session and the controls, act on a widget, then compare the controls, the frame, the graph
// and the requests the simulator received. Session values are written after the start, because
// they belong to the running panel.
class TstParameterControls : public QObject, public panel_fixture::PanelSession {
    Q_OBJECT
    // No pop-up ever blocks a test; cases that look at them script their own.
    ScriptedPopups m_noDialogs;

private slots:
    // Qt Test calls this after each test row, also when a check has failed halfway. The window is
    // closed first, while the simulator it may be connected to still exists; the simulator and
    // then the directory go afterwards. The rule tests open no window, hence the condition.
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
        m_dir.reset();
    }

    // ---- rules ----

    void limits_data() {
        // The upper limit: teach plus tolerance may reach the pixel count, 500 + 524 = 1024, but
        // not pass it. A value that is too large falls to one below the room left, 1024 - 500 - 1
        // = 523, and not to the largest accepted value. With teach at 1024 the same sum would be
        // -1, so the result stops at 0.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("teach");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("expected");
        QTest::newRow("upper: sum equal to the pixel count") << "upper" << 524 << 500 << 1024 << 524;
        QTest::newRow("upper: sum above the pixel count") << "upper" << 525 << 500 << 1024 << 523;
        QTest::newRow("upper: teach at the pixel count") << "upper" << 5 << 1024 << 1024 << 0;
        // The lower tolerance may be as large as the teach value. Above it the result is teach
        // minus one, so 501 with teach 500 gives 499, and with teach 0 the result is 0 instead of
        // -1.
        QTest::newRow("lower: equal to teach") << "lower" << 500 << 500 << 1024 << 500;
        QTest::newRow("lower: above teach") << "lower" << 501 << 500 << 1024 << 499;
        QTest::newRow("lower: teach 0") << "lower" << 3 << 0 << 1024 << 0;
        // A teach value may equal the pixel count, while 1025 falls to 1023. At the bottom 0 is
        // raised to 1.
        QTest::newRow("teach: at the pixel count") << "teach" << 1024 << 0 << 1024 << 1024;
        QTest::newRow("teach: above the pixel count") << "teach" << 1025 << 0 << 1024 << 1023;
        QTest::newRow("teach: 0") << "teach" << 0 << 0 << 1024 << 1;
    }
    void limits() {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(int, teach);
        QFETCH(int, pixels);
        QFETCH(int, expected);
        // The teach column has no effect in the teach rows and the pixels column none in the lower
        // rows; they are filled because each row must supply every column.
        const int got = field == "upper"   ? LimitUpperTolerance(value, teach, pixels)
                        : field == "lower" ? LimitLowerTolerance(value, teach)
                                           : LimitTeachValue(value, pixels);
        QCOMPARE(got, expected);
    }

    void autoTrackPreview_data() {
        QTest::addColumn<int>("video");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("expected");
        // The percentage is cut off, not rounded: 1001 * 50 / 100 is 500.5 and gives 500, and 9 *
        // 10 / 100 is 0.9 and gives 0.
        QTest::newRow("truncated half") << 1001 << 50 << 500;
        QTest::newRow("full") << 1023 << 100 << 1023;
        QTest::newRow("below one") << 9 << 10 << 0;
        // 65535 * 100 is 6553500, far beyond 16 bits, so the product has to be formed in a wider
        // type before the division.
        QTest::newRow("largest sample") << 65535 << 100 << 65535;
    }
    void autoTrackPreview() {
        QFETCH(int, video);
        QFETCH(int, percent);
        QFETCH(int, expected);
        // The second sample is fixed at 200, to show that the function handles the whole length it
        // is given and not just the first element.
        const std::uint16_t in[2] = {std::uint16_t(video), 200};
        std::uint16_t out[2] = {};
        ComputeAutoTrackPreview(in, unsigned(percent), out, 2);
        QCOMPARE(int(out[0]), expected);
        QCOMPARE(int(out[1]), 200 * percent / 100);
    }

    // ---- the fields on the window ----

    void limitedFields_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QList<int>>("mmDisplays");  // the EvalPage's, then the main window's
        const QList<int> up{form::EVALPAGE_NUMtolUpMm, form::MAINPANEL_NUMupperMm};
        const QList<int> lo{form::EVALPAGE_NUMtolLoMm, form::MAINPANEL_NUMlowerMm};
        const QList<int> teach{form::EVALPAGE_NUMteachMm};
        // The rows repeat the edges of limits() through the real widgets, so they also cover the
        // callbacks and the millimetre displays fed by them.
        QTest::newRow("upper accepted") << int(form::EVALPAGE_NEDITToleranceUP) << 524 << 524 << up;
        QTest::newRow("upper corrected") << int(form::EVALPAGE_NEDITToleranceUP) << 525 << 523 << up;
        QTest::newRow("lower accepted") << int(form::EVALPAGE_NEDITToleranceLO) << 500 << 500 << lo;
        QTest::newRow("lower corrected") << int(form::EVALPAGE_NEDITToleranceLO) << 501 << 499 << lo;
        QTest::newRow("teach accepted") << int(form::EVALPAGE_NEDITTeach) << 1024 << 1024 << teach;
        QTest::newRow("teach above") << int(form::EVALPAGE_NEDITTeach) << 1025 << 1023 << teach;
        QTest::newRow("teach 0") << int(form::EVALPAGE_NEDITTeach) << 0 << 1 << teach;
    }
    void limitedFields() {
        QFETCH(int, control);
        QFETCH(int, typed);
        QFETCH(int, shown);
        QFETCH(QList<int>, mmDisplays);
        QVERIFY(startWithoutSensor());
        sensor().hardware.pixelCount = 1024;
        sensor().parameters.TeachValue = 500;
        // The slope is a factor scaled by 16384, so 32768 / 16384 = 2 um per pixel, which is the
        // 0.002 mm used in the comparison below.
        sensor().calibration.umSlopeX16384 = 32768;  // 2 um per pixel
        // The limits go by the frame's teach value, not by what the teach field shows.
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_NEDITTeach, 900);
        // 7 is a marker: it lies within both limits and differs from the expected results, so any
        // later correction of the tolerances by a new teach value would show.
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_NEDITToleranceUP, 7);
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_NEDITToleranceLO, 7);
        // The tolerances are limited on each change, but the teach field on commit, so just the
        // teach rows need Enter.
        if (control == form::EVALPAGE_NEDITTeach) typeAndEnter(control, typed);
        else type(control, typed);
        QCOMPARE(intValue(pages().eval, control), shown);
        // The first entry of the list belongs to the EvalPage and the second to the main window; a
        // teach row has one entry. For example, an upper tolerance corrected to 523 must read
        // 1.046 mm on both.
        for (int i = 0; i < mmDisplays.size(); ++i)
            QCOMPARE(realValue(i == 0 ? pages().eval : pages().main, mmDisplays[i]), shown * 0.002);
        // Nothing goes into the frame, and a new teach value does not limit the tolerances again.
        QCOMPARE(int(sensor().parameters.TeachValue), 500);
        // In the tolerance rows one of these fields holds the value just typed, so the marker
        // check is limited to the teach rows.
        if (control == form::EVALPAGE_NEDITTeach) {
            QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITToleranceUP), 7);
            QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITToleranceLO), 7);
        }
    }

    void teachValueChangeIsNoCommit() {
        QVERIFY(startWithoutSensor());
        sensor().hardware.pixelCount = 1024;
        // Correcting at each change would disturb the user halfway through a number, so 2000 must
        // stay until Enter turns it into 1023, one below the pixel count.
        type(form::EVALPAGE_NEDITTeach, 2000);  // still being typed
        QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITTeach), 2000);
        QTest::keyClick(widgetOf(form::EVALPAGE_NEDITTeach), Qt::Key_Return);
        QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITTeach), 1023);
    }

    void hardwareModeLocksTolerances_data() {
        QTest::addColumn<int>("mode");
        // The lock follows the poti alone, which is on in modes 1 and 3; the button makes no
        // difference.
        QTest::addColumn<bool>("locked");
        QTest::newRow("button off, poti off") << 0 << false;
        QTest::newRow("button off, poti on") << 1 << true;
        QTest::newRow("button on, poti off") << 2 << false;
        QTest::newRow("button on, poti on") << 3 << true;
    }
    void hardwareModeLocksTolerances() {
        QFETCH(int, mode);
        QFETCH(bool, locked);
        QVERIFY(startWithoutSensor());
        // Both fields start in the opposite state, so the check passes only if picking the mode
        // really sets the attribute, in either direction.
        for (int c : {form::EVALPAGE_NEDITToleranceUP, form::EVALPAGE_NEDITToleranceLO})
            ui::SetCtrlAttribute(pages().eval, c, ui::kAttrDimmed, locked ? 0 : 1);
        pick(pages().optics, form::OPTICSPAGE_DROPhardware, mode);
        QCOMPARE(dimmed(pages().eval, form::EVALPAGE_NEDITToleranceUP), locked);
        QCOMPARE(dimmed(pages().eval, form::EVALPAGE_NEDITToleranceLO), locked);
    }

    // ---- internal trigger ----

    void triggerCoupling_data() {
        // The modes are picked in sequence within one row, so each step starts from what the step
        // before left. With two outputs the output mode is forced and locked: trigger mode 3 gives
        // 4, modes 1 and 2 give 3, and mode 0 resets it to 0 and unlocks it. With three outputs
        // the earlier choice 2 stays and remains free, until mode 0 resets it to 0 as well.
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("outModeBefore");
        QTest::addColumn<QList<int>>("modes");      // picked one after the other
        QTest::addColumn<QList<int>>("outModes");   // the output mode after each
        QTest::addColumn<QList<bool>>("locked");    // the output mode dimmed after each
        // Order 612240 has two outputs, 612104 three.
        QTest::newRow("two outputs") << "612240" << 1 << QList<int>{3, 1, 2, 0} << QList<int>{4, 3, 3, 0}
                                     << QList<bool>{true, true, true, false};
        QTest::newRow("three outputs") << "612104" << 2 << QList<int>{3, 1, 2, 0} << QList<int>{2, 2, 2, 0}
                                       << QList<bool>{false, false, false, false};
    }
    void triggerCoupling() {
        QFETCH(QString, order);
        QFETCH(int, outModeBefore);
        QFETCH(QList<int>, modes);
        QFETCH(QList<int>, outModes);
        QFETCH(QList<bool>, locked);
        QVERIFY(startWithSensor({"--order", order}));
        const int eval = pages().eval, main = pages().main;
        // Starting from mode 0 makes the first pick, mode 3, a real change.
        ui::SetCtrlVal(eval, form::EVALPAGE_DROPintrgMode, 0);
        ui::SetCtrlVal(eval, form::EVALPAGE_DROPoutmode, outModeBefore);
        // Hidden beforehand, so that its being visible after the first pick is the work of the
        // trigger mode.
        ui::SetCtrlAttribute(main, form::MAINPANEL_DECOtrigger, ui::kAttrVisible, 0);
        for (int i = 0; i < modes.size(); ++i) {
            const int m = modes[i];
            pick(eval, form::EVALPAGE_DROPintrgMode, m);
            QCOMPARE(intValue(eval, form::EVALPAGE_DROPoutmode), outModes[i]);
            QCOMPARE(dimmed(eval, form::EVALPAGE_DROPoutmode), locked[i]);
            QCOMPARE(dimmed(eval, form::EVALPAGE_NUMtrgPix), m == 0);
            // The same number display serves two purposes and its label tells which: modes 1 and 2
            // count as trigger modes, mode 3 as the dark-pixel mode. The LEDs below switch on the
            // same border.
            QCOMPARE(labelOf(main, form::MAINPANEL_NUMtrigPix), QString(m >= 3 ? "DARK-PIX" : "TRIGG-PIX"));
            QCOMPARE(visible(main, form::MAINPANEL_NUMtrigPix), m > 0);
            QCOMPARE(visible(main, form::MAINPANEL_LEDtrigger), m == 1 || m == 2);
            QCOMPARE(visible(main, form::MAINPANEL_LEDdirt), m >= 3);
            QCOMPARE(visible(main, form::MAINPANEL_LEDpart), m >= 3);
            // Shown by a trigger mode, kept when the trigger goes off again.
            QVERIFY(visible(main, form::MAINPANEL_DECOtrigger));
        }
    }

    // ---- video threshold ----

    void thresholdSlider_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("refLeft");
        QTest::addColumn<int>("refRight");
        QTest::addColumn<int>("level");  // -1: AUTO_TRACK draws the stored curve and the preview
        // Levels for the slider at 50 percent. The base is the full scale in FIX_VTHD, 1024 * 50 /
        // 100 = 512, and the reference of the chosen side in the correction modes: 901 gives 450
        // and 801 gives 400, both cut off. Using the other side would give 300 or 350 and fail.
        // With both sides the mean of 1000 and 1001 gives 500.
        QTest::newRow("FIX_VTHD") << 0 << 700 << 600 << 1024 * 50 / 100;
        QTest::newRow("AUTO_TRACK") << 1 << 700 << 600 << -1;
        QTest::newRow("TC_LEFT") << 2 << 901 << 600 << 450;
        QTest::newRow("TC_RIGHT") << 3 << 700 << 801 << 400;
        QTest::newRow("TC_LEFT+RIGHT") << 4 << 1000 << 1001 << 500;
    }
    void thresholdSlider() {
        QFETCH(int, mode);
        QFETCH(int, refLeft);
        QFETCH(int, refRight);
        QFETCH(int, level);
        QVERIFY(startWithSensor({"--firmware-version", "4.04"}));
        const int optics = pages().optics, slider = form::OPTICSPAGE_SLIDEVideoThreshold;
        // The mode is set without picking it, so the slider test does not depend on what a mode
        // change does.
        ui::SetCtrlVal(optics, form::OPTICSPAGE_DROPvthdmode, mode);
        // 40 differs from the 50 set later; a QSlider sends no change when it is given the value
        // it already has.
        ui::SetCtrlVal(optics, slider, 40);
        sensor().profile.videoFullScale = 1024;
        sensor().profile.referenceLeft = std::uint16_t(refLeft);
        sensor().profile.referenceRight = std::uint16_t(refRight);
        fillCurves();
        // Kept for the end of the test: moving the slider is a preview and must leave both
        // thresholds in the frame as they were.
        const ParameterFrameRecord before = sensor().parameters;

        // A press in a tracking or correction mode ends a running cycle.
        sensor().acquisition.state = kAcqRunning;
        // The callback is called directly with the left-click event, so the press is tested apart
        // from any movement of the slider. In FIX_VTHD the cycle goes on running.
        CC_SLIDEVideoThreshold(optics, slider, ui::kEventLeftClick, &app().parameters, 0, 0);
        QCOMPARE(sensor().acquisition.state, mode == kThdFix ? int(kAcqRunning) : int(kAcqIdle));
        // Back to idle in each mode, so the slider step below starts from the same state in every
        // row.
        sensor().acquisition.state = kAcqIdle;

        widgetAs<QSlider>(slider)->setValue(50);  // a keyboard step: change and commit at once
        QVERIFY(videoGraphShown());
        const QList<QList<double>> plots = videoPlots();
        // In AUTO_TRACK the slider computes a preview beside the stored curve, so three plots are
        // expected. The threshold array must still hold the marker 1 from fillCurves().
        if (level < 0) {
            QCOMPARE(int(sensor().autoTrackPreview[0]), 500);  // 1001 * 50 / 100
            QCOMPARE(plots.size(), 3);
            QCOMPARE(plots[1], curve(sensor().autoTrackThreshold));
            QCOMPARE(plots[2], curve(sensor().autoTrackPreview));
            QCOMPARE(int(sensor().threshold[0]), 1);
        } else {
            // In the other modes the level goes both into the graph and into the threshold array,
            // and the two must agree.
            QCOMPARE(plots.size(), 2);
            QCOMPARE(plots[1], flat(level));
            QCOMPARE(curve(sensor().threshold), flat(level));
        }
        QCOMPARE(plots[0], curve(sensor().video));
        QCOMPARE(int(sensor().parameters.VideoThdFix), int(before.VideoThdFix));
        QCOMPARE(int(sensor().parameters.VideoThdAuto), int(before.VideoThdAuto));
    }

    void thresholdMode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<int>("slider");
        // Levels are cut off as in the slider test: 1024 * 30 / 100 gives 307, 900 gives 270, 800
        // gives 240, and the mean of both references, 850, gives 255.
        QTest::addColumn<int>("level");  // -1: the auto-track line, -2: the preview line
        QTest::addColumn<bool>("leftOn");
        QTest::addColumn<bool>("rightOn");
        QTest::newRow("FIX_VTHD") << 0 << false << 30 << 1024 * 30 / 100 << false << false;
        // AUTO_TRACK loads the slider from VideoThdAuto, here 70; the other modes load it from
        // VideoThdFix, here 30.
        QTest::newRow("AUTO_TRACK") << 1 << false << 70 << -1 << false << false;
        // The RAW button decides which curve is drawn in AUTO_TRACK: the stored line when off, the
        // preview when on. The last row has RAW on too and still expects a flat level, so the
        // button matters in this mode alone.
        QTest::newRow("AUTO_TRACK, RAW on") << 1 << true << 70 << -2 << false << false;
        QTest::newRow("TC_LEFT") << 2 << false << 30 << 900 * 30 / 100 << true << false;
        QTest::newRow("TC_RIGHT") << 3 << false << 30 << 800 * 30 / 100 << false << true;
        QTest::newRow("TC_LEFT+RIGHT") << 4 << true << 30 << 850 * 30 / 100 << true << true;
    }
    void thresholdMode() {
        QFETCH(int, mode);
        QFETCH(bool, raw);
        QFETCH(int, slider);
        QFETCH(int, level);
        QFETCH(bool, leftOn);
        QFETCH(bool, rightOn);
        QVERIFY(startWithSensor({"--firmware-version", "4.04"}));
        const int optics = pages().optics;
        sensor().parameters.VideoThdFix = 30;
        sensor().parameters.VideoThdAuto = 70;
        sensor().profile.videoFullScale = 1024;
        sensor().profile.referenceLeft = 900;
        sensor().profile.referenceRight = 800;
        ui::SetCtrlVal(pages().main, form::MAINPANEL_TOGGButtonRaw, raw ? 1 : 0);
        // The list must start on another entry than the one to be picked, or the pick would change
        // nothing.
        ui::SetCtrlVal(optics, form::OPTICSPAGE_DROPvthdmode, mode == 0 ? 1 : 0);
        // 55 is neither 30 nor 70, so the slider can reach the expected value only by being loaded
        // from the frame.
        ui::SetCtrlVal(optics, form::OPTICSPAGE_SLIDEVideoThreshold, 55);
        fillCurves();

        pick(optics, form::OPTICSPAGE_DROPvthdmode, mode);
        QCOMPARE(intValue(optics, form::OPTICSPAGE_SLIDEVideoThreshold), slider);
        // Storing is offered in AUTO_TRACK alone, while the reference displays below are enabled
        // for the side or sides the mode corrects by.
        QCOMPARE(dimmed(optics, form::OPTICSPAGE_CBTNSaveThreshold), mode != kThdAutoTrack);
        QCOMPARE(dimmed(pages().main, form::MAINPANEL_NUMrefLeft), !leftOn);
        QCOMPARE(dimmed(pages().main, form::MAINPANEL_NUMrefRight), !rightOn);
        const QList<QList<double>> plots = videoPlots();
        // A mode change draws the video and one threshold line, unlike a slider step in
        // AUTO_TRACK, which draws the preview as a third plot.
        QCOMPARE(plots.size(), 2);
        QCOMPARE(plots[0], curve(sensor().video));
        const QList<double> expected = level == -1   ? curve(sensor().autoTrackThreshold)
                                       : level == -2 ? curve(sensor().autoTrackPreview)
                                                     : flat(level);
        QCOMPARE(plots[1], expected);
        if (level >= 0) QCOMPARE(curve(sensor().threshold), flat(level));
    }

    void resolutionLine_data() {
        QTest::addColumn<QString>("typeCode");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("ccdMode");
        QTest::addColumn<QString>("line");  // empty: left as it was
        // The resolution depends on the sensor type as well as the speed: the first type doubles
        // from 8 to 16 when going from normal to double speed, while the second still has 8 at
        // quad speed.
        QTest::newRow("listed, double speed") << "508291" << "612104" << 1 << "resolution    = +/- 16 \u00B5m";
        QTest::newRow("listed, normal speed") << "508291" << "612104" << 0 << "resolution    = +/- 8 \u00B5m";
        QTest::newRow("second row, quad speed") << "508163" << "612206" << 2 << "resolution    = +/- 8 \u00B5m";
        QTest::newRow("not listed") << "508227" << "612125" << 1 << "";
    }
    void resolutionLine() {
        QFETCH(QString, typeCode);
        QFETCH(QString, order);
        QFETCH(int, ccdMode);
        QFETCH(QString, line);
        QVERIFY(startWithSensor({"--type-code", typeCode, "--order", order}));
        const QString before = calibInfoLine(2);
        ui::ReplaceTextBoxLine(pages().calib, form::CALIBPAGE_TEXTcalibInfo, 3, "as it was");
        // Start on a different speed, so that the pick below is a change.
        ui::SetCtrlVal(pages().optics, form::OPTICSPAGE_DROPopMode, ccdMode == 0 ? 1 : 0);
        pick(pages().optics, form::OPTICSPAGE_DROPopMode, ccdMode);
        QCOMPARE(calibInfoLine(3), line.isEmpty() ? QString("as it was") : line);
        QCOMPARE(calibInfoLine(2), before);
    }

    // ---- teach ----

    void teachWhileIdle() {
        QVERIFY(startWithSensor());
        // 1 is a marker the simulator's taught value must exceed, which proves that the field was
        // refreshed.
        ui::SetCtrlVal(pages().eval, form::EVALPAGE_NEDITTeach, 1);
        // The start-up has already sent requests, so the tests note the count before acting and
        // compare just what came after it.
        const qsizetype seen = m_sim->requests().size();
        clickOn(form::EVALPAGE_ButtonTeach);
        QCOMPARE(status(), QString("TEACH new setpoint value ... -> Ok!"));
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{"REQ 6 0 0"});
        QVERIFY(!TurnRequestWaiting(sensor().link, TurnRequest::Teach));
        // The sensor's new set-point, as it now has it in RAM, is in the frame and on the window.
        ParameterFrameRecord inRam{};
        // This read is a request of its own, so it has to come after the check of the requests
        // above. The copy goes into a separate record, so the panel's own frame is compared with
        // what the sensor reports and not with itself.
        QCOMPARE(ReadParameterFrame(sensor().link, false, &inRam), 1);
        const int taught = inRam.TeachValue;
        QVERIFY(taught > 1);
        QCOMPARE(int(sensor().parameters.TeachValue), taught);
        QCOMPARE(intValue(pages().eval, form::EVALPAGE_NEDITTeach), taught);
        QCOMPARE(realValue(pages().eval, form::EVALPAGE_NUMteachMm), PixelsToMm(sensor().calibration, taught));
        // Cursor 1 of the pixel bar graph marks the new set-point.
        double x = 0, y = 0;
        QCOMPARE(ui::GetGraphCursor(pages().main, form::MAINPANEL_GRAPHpixelBar, 1, &x, &y), 0);
        QCOMPARE(x, double(taught));
        QCOMPARE(y, 0.75);
    }

    void teachWhileNotIdle_data() {
        QTest::addColumn<int>("state");
        // Tells whether a cycle is still on the call stack, which is independent of the state:
        // after STOP the state is idle although the turn has not finished.
        QTest::addColumn<bool>("loopOnStack");
        QTest::newRow("running") << int(kAcqRunning) << true;
        QTest::newRow("stopped, turn not finished") << int(kAcqIdle) << true;
        QTest::newRow("link failed") << int(kAcqLinkFailed) << false;
    }
    void teachWhileNotIdle() {
        QFETCH(int, state);
        QFETCH(bool, loopOnStack);
        QVERIFY(startWithSensor());
        sensor().acquisition.state = state;
        // A loop on the stack holds the link until its turn has ended.
        auto loop = loopOnStack ? std::make_unique<LinkHold>(sensor().link) : nullptr;
        sensor().acquisition.cycleActive = loopOnStack;
        const qsizetype seen = m_sim->requests().size();
        clickOn(form::EVALPAGE_ButtonTeach);
        QVERIFY(TurnRequestWaiting(sensor().link, TurnRequest::Teach));
        // The press may leave a note but must not send, since another exchange may be under way on
        // the link.
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{});
        // Once the loop has returned, a teach pressed after STOP goes out; one
        // pressed while the loop ran waits for the next loop.
        const bool stopped = state == kAcqIdle;
        // Afterwards the state is idle in each row, so the outcome at the end depends on the state
        // at the moment of the press, not on the state at release.
        if (!stopped) sensor().acquisition.state = kAcqIdle;
        sensor().acquisition.cycleActive = false;
        // Counted again right before the release, so that the requests found below are those sent
        // by ending the hold.
        const qsizetype beforeEnd = m_sim->requests().size();
        // Destroying the hold is what lets a waiting request go. The cycle is marked inactive
        // first, as it would be when a real loop returns. In the link-failed row there is no hold
        // and this does nothing.
        loop.reset();
        QCOMPARE(requestsSince(*m_sim, beforeEnd), stopped ? QList<QByteArray>{"REQ 6 0 0"} : QList<QByteArray>{});
        QCOMPARE(TurnRequestWaiting(sensor().link, TurnRequest::Teach), !stopped);
    }

    // The mouse is released outside the button: the next cycle teaches after its first turn.
    void teachPressWithoutCommit() {
        QVERIFY(startWithSensor());
        QWidget* teach = widgetOf(form::EVALPAGE_ButtonTeach);
        const qsizetype seen = m_sim->requests().size();
        // The press alone leaves the request waiting. Releasing outside the button gives no
        // commit, and it is the commit that would send the teach at once.
        QTest::mousePress(teach, Qt::LeftButton);
        QTest::mouseRelease(teach, Qt::LeftButton, {}, QPoint(-20, -20));
        QVERIFY(TurnRequestWaiting(sensor().link, TurnRequest::Teach));
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{});

        const qsizetype before = m_sim->requests().size();
        // The click on RUN returns only when the loop has ended, so STOP must be queued
        // beforehand; the timer fires once the loop processes events. The order of the requests
        // shows that the turn's own request comes first and the teach second.
        QTimer::singleShot(0, [] { clickOn(form::MAINPANEL_BTNStop); });  // within the first turn's wait
        clickOn(form::MAINPANEL_BTNRun);
        QCOMPARE(requestsSince(*m_sim, before), (QList<QByteArray>{"REQ 8 0 0", "REQ 6 0 0"}));
        QVERIFY(!TurnRequestWaiting(sensor().link, TurnRequest::Teach));
    }

    // ---- store threshold ----

    void storeThreshold_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("ram");
        QTest::addColumn<QList<QByteArray>>("requests");
        // The target decides the first request, 13 for RAM and 14 for EEPROM, both carrying the
        // slider's 55. The 9 that follows fetches the stored curve back. Declining sends nothing
        // at all.
        QTest::newRow("RAM") << true << true << QList<QByteArray>{"REQ 13 55 0", "REQ 9 1 0"};
        QTest::newRow("EEPROM") << true << false << QList<QByteArray>{"REQ 14 55 0", "REQ 9 1 0"};
        QTest::newRow("declined") << false << true << QList<QByteArray>{};
    }
    void storeThreshold() {
        QFETCH(bool, yes);
        QFETCH(bool, ram);
        QFETCH(QList<QByteArray>, requests);
        QVERIFY(startWithSensor());
        const int optics = pages().optics;
        pick(optics, form::OPTICSPAGE_DROPvthdmode, kThdAutoTrack);
        // Has to follow the pick, because changing the mode loads the slider from the frame and
        // would overwrite the 55.
        ui::SetCtrlVal(optics, form::OPTICSPAGE_SLIDEVideoThreshold, 55);
        ui::SetCtrlVal(optics, form::OPTICSPAGE_BINSWTarget, ram ? 1 : 0);
        // Hidden so that the later check proves that pressing the button brings the video graph
        // back, even when the question is declined.
        ui::SetCtrlAttribute(pages().main, form::MAINPANEL_GRAPHVideo, ui::kAttrVisible, 0);
        fillCurves();
        const int autoBefore = sensor().parameters.VideoThdAuto;
        const qsizetype seen = m_sim->requests().size();

        // A script of its own for this test, so that the answer is fixed and the count below
        // covers just the pop-up of this click.
        ScriptedPopups popups;
        yes ? popups.AnswerYes() : popups.AnswerNo();
        clickOn(form::OPTICSPAGE_CBTNSaveThreshold);
        // Copied at once, before the further read from the sensor below can have any effect on the
        // status line.
        const QString shownAfter = status();
        QCOMPARE(requestsSince(*m_sim, seen), requests);
        QCOMPARE(popups.Shown().size(), std::size_t(1));
        QCOMPARE(popups.Shown()[0].kind, PopupKind::Confirm);
        QCOMPARE(QString::fromStdString(popups.Shown()[0].title), QString("ATTENTION!"));
        QCOMPARE(QString::fromStdString(popups.Shown()[0].text),
                 QString("Laser-Light measureing section must be uncovered!"));
        QVERIFY(videoGraphShown());
        // After a no, the frame and the stored line are untouched: sample 5 still has 3 * 5 = 15
        // from fillCurves().
        if (!yes) {
            QCOMPARE(int(sensor().parameters.VideoThdAuto), autoBefore);
            QCOMPARE(int(sensor().autoTrackThreshold[5]), 15);
            return;
        }
        QCOMPARE(int(sensor().parameters.VideoThdAuto), 55);
        QCOMPARE(shownAfter, QString(ram ? "SAVE video-threshold to RAM ... -> Ok!" : "SAVE video-threshold to EEPROM ... -> Ok!"));
        // The curve the sensor stored, as it reads it back, is now the auto-track line.
        const auto stored = curve(sensor().autoTrackThreshold);
        // The curve is copied before this second read, which goes into another buffer, so the
        // comparison is between the panel's line and fresh data from the sensor.
        QVERIFY(GetVideoBlock(sensor().link, 1, sensor().receivedThreshold) == 1);
        QCOMPARE(stored, curve(sensor().receivedThreshold));
        // Guards against taking the locally computed preview for the stored curve; the two must
        // differ for the comparison above to mean anything.
        QVERIFY(curve(sensor().autoTrackThreshold) != curve(sensor().autoTrackPreview));
        const QList<QList<double>> plots = videoPlots();
        QCOMPARE(plots.size(), 2);
        QCOMPARE(plots[1], curve(sensor().autoTrackThreshold));
    }

    // Pressed while RUN owns the link: the cycle ends first, then the threshold goes out.
    void storeThresholdWaitsForTheCycle() {
        QVERIFY(startWithSensor());
        ui::SetCtrlVal(pages().optics, form::OPTICSPAGE_DROPvthdmode, kThdAutoTrack);
        ui::SetCtrlVal(pages().optics, form::OPTICSPAGE_SLIDEVideoThreshold, 60);
        ui::SetCtrlVal(pages().optics, form::OPTICSPAGE_BINSWTarget, 1);
        ScriptedPopups popups;
        popups.AnswerYes();
        const qsizetype seen = m_sim->requests().size();
        // Queued before RUN is clicked, since that click does not return until the loop ends. The
        // callback therefore runs inside the cycle, with the link in use.
        QTimer::singleShot(0, [] {
            CC_CBTNSaveThreshold(pages().optics, form::OPTICSPAGE_CBTNSaveThreshold, ui::kEventCommit, &app().parameters,
                                 0, 0);
        });
        clickOn(form::MAINPANEL_BTNRun);
        // No STOP is pressed here, so an inactive cycle after the click shows that the store
        // itself ended the run.
        QVERIFY(!sensor().acquisition.cycleActive);
        // The turn's request 8 is completed before the store goes out with the slider's 60,
        // followed by the read-back.
        QCOMPARE(requestsSince(*m_sim, seen), (QList<QByteArray>{"REQ 8 0 0", "REQ 13 60 0", "REQ 9 1 0"}));
    }

    // ---- help ----

    void rightClickShowsHelp_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("help");
        // The texts are compared character by character, including line breaks and the spelling in
        // the panel, so a change to a help text has to be made here too.
        QTest::newRow("average") << int(form::EVALPAGE_DROPaverage)
                                 << "AVERAGE:\nNumber N of line-scans which are stored\nin a ring-buffer. On each "
                                    "main-loop-cycle\na mean-value is calculated out of the ring-buffer.\nThe "
                                    "switching frequency is reduced by 1/N .\n";
        QTest::newRow("teach button") << int(form::EVALPAGE_ButtonTeach)
                                      << "TEACH-BUTTON:\nStart teach procedure at sensor.\nThe actual "
                                         "pixel-position == teach value";
        QTest::newRow("threshold slider") << int(form::OPTICSPAGE_SLIDEVideoThreshold)
                                          << "V-THD:\nWith this slider, the video-threshold for the calculation of "
                                             "the edges can be set. It is displayed by the green horiz. line!";
        QTest::newRow("store target") << int(form::OPTICSPAGE_BINSWTarget)
                                      << "TARGET SWITCH\nSelect storage location for video-threshold.\nRAM:    "
                                         "store in volatile RAM memory.\nEEPROM: store in nonvolatile EEPROM.";
    }
    void rightClickShowsHelp() {
        QFETCH(int, control);
        QFETCH(QString, help);
        QVERIFY(startWithoutSensor());
        QWidget* w = widgetOf(control);
        QVERIFY(w);
        // No control is changed by this: a right click must open the panel and fill in the text of
        // the control under the mouse.
        QTest::mouseClick(w, Qt::RightButton);
        QVERIFY(mainWindow()->findChild<QWidget*>("HelpPanel")->isVisible());
        QCOMPARE(text(pages().help, form::HELPPANEL_TEXThelp), help);
    }

    // Every control of both pages has a help text of its own, and only a right click shows it.
    void everyControlHasItsOwnHelp() {
        QVERIFY(startWithoutSensor());
        QWidget* helpPanel = mainWindow()->findChild<QWidget*>("HelpPanel");
        // A set, so two controls sharing one text count once; the comparison with the counter at
        // the end finds them.
        QSet<QString> texts;
        int controls = 0;
        for (const form::ControlEntry& e : form::kControls) {
            if (e.page != form::kEvalPage && e.page != form::kOpticsPage) continue;
            // The millimetre displays are left out of the check and of the count, recognised by
            // object names that start with NUM and end with Mm.
            if (QByteArray(e.objectName).startsWith("NUM") && QByteArray(e.objectName).endsWith("Mm")) continue;
            QWidget* w = widgetOf(e.id);
            QVERIFY(w);
            // Dimmed controls take no clicks at all.
            ui::SetCtrlAttribute(e.page == form::kEvalPage ? pages().eval : pages().optics, e.id, ui::kAttrDimmed, 0);
            // Hidden and emptied for each control, so that neither the visible panel nor a text
            // left by the control before can pass for this one's.
            ui::HidePanel(pages().help);
            ui::ResetTextBox(pages().help, form::HELPPANEL_TEXThelp, "");
            // A key that types nothing serves as the event that must not open the help; the
            // control's value stays as it is.
            QTest::keyClick(w, Qt::Key_Shift);
            QVERIFY2(!helpPanel->isVisible(), e.objectName);
            QTest::mouseClick(w, Qt::RightButton);
            QVERIFY2(helpPanel->isVisible(), e.objectName);
            texts << text(pages().help, form::HELPPANEL_TEXThelp);
            ++controls;
        }
        // A control without a text would add an empty string. Once that is removed, the set is as
        // large as the count only if each control brought a different, non-empty text: one shared
        // text leaves it one short.
        texts.remove(QString());
        QCOMPARE(texts.size(), controls);
    }
};

// Supplies main() with the application object the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstParameterControls)
#include "tst_parameter_controls.moc"
