// One measurement frame on the real window: tolerance colours, clamped
// limits, rate, LEDs, the pixel bar graph, and the MM/PIXEL switch and
// max/min group, with frames written straight into the shared frame.
#include <QtTest>

#include <memory>

#include "measurement_frame.h"
#include "shared_data.h"
#include "acquisition_state.h"
#include "calibration_record.h"
#include "commands.h"
#include "graph.h"
#include "measurement_display.h"
#include "model.h"
#include "panel_fixture.h"
#include "parameter_frame.h"
#include "popup.h"
#include "protocol.h"
#include "video_display.h"

using namespace panel_fixture;

namespace {

// Checks what the main window shows for given sensor data, without a sensor. The tests start the
// real application in a temporary program directory, set session parameters directly, and mostly
// push a hand-built frame through the normal display calls with show(). They then read back
// control attributes, graph plots, axis ranges and the roll history. Application, window and
// session are reached through the shared app(), so the state a test sets must be in place before
// show() or the callback that uses it. Expected values are worked out from the parameters set in
// init(), which many tests rely on without repeating them.
constexpr int kRed = 0xFF0000;
constexpr int kDarkGreen = 0x008000;

// The neutral frame that tests start from and change field by field. Value and teach are both 512,
// so the value lies inside any tolerance, and the two references are equal. Outputs, dark pixels,
// dirt/part and threshold stay 0 through the value initialisation, so no indicator is requested
// unless a test sets it.
MeasurementValues plainFrame() {
    MeasurementValues m{};
    m.leftEdge = 400;
    m.rightEdge = 600;
    m.value = 512;
    m.edgeCount = 2;
    m.valueUm = 1234;
    m.teach = 512;
    m.refLeft = 900;
    m.refRight = 900;
    m.maximum = 700;
    m.minimum = 300;
    m.cycleTime = 1000;
    return m;
}

// Encodes the frame into the session's raw measurement bytes at the protocol offsets, so the
// display code decodes it as it would a received answer. valueUm and cycleTime are 32-bit fields,
// the others 16-bit. A field added to MeasurementValues needs its line here too, or tests that set
// it would still show the old bytes.
void show(const MeasurementValues& m) {
    using namespace proto;
    std::uint8_t* f = app().session.measurement;
    putU16(f + kOffMLeftEdge, m.leftEdge);
    putU16(f + kOffMRightEdge, m.rightEdge);
    putU16(f + kOffMValue, m.value);
    putU16(f + kOffMEdgeCount, m.edgeCount);
    putU32(f + kOffMValueUm, m.valueUm);
    putU16(f + kOffMTeach, m.teach);
    putU16(f + kOffMRefLeft, m.refLeft);
    putU16(f + kOffMRefRight, m.refRight);
    putU16(f + kOffMMaximum, m.maximum);
    putU16(f + kOffMMinimum, m.minimum);
    putU16(f + kOffMOutputs, m.outputs);
    putU16(f + kOffMDarkPixels, m.darkPixels);
    putU32(f + kOffMCycleTime, m.cycleTime);
    putU16(f + kOffMDirtPart, m.dirtPart);
    putU16(f + kOffMThreshold, m.threshold);
    // The display runs only after the whole frame is written, and the flush comes last, so a test
    // may read the controls as soon as show() returns.
    ShowMeasurementFrame(app().acquisition);
    PlotRollGraph(app().acquisition);
    FlushMeasurementDisplay(app().acquisition);
}

// Looks on the main panel only; a control on another page needs attribute() with that page's
// handle.
int background(int control) { return attribute(app().window.panels.main, control, ui::kAttrTextBgColor); }

// The rectangles of the pixel bar graph as (x1, y1, x2, y2), oldest first.
QList<QList<double>> bars() {
    // Each plot is read as two points, the opposite corners of its rectangle; the capacity of 2
    // matches the local arrays.
    QList<QList<double>> out;
    for (int h : ui::testing::GraphPlotHandles(app().window.panels.main, form::MAINPANEL_GRAPHpixelBar)) {
        double x[2], y[2];
        int n = 0;
        ui::GetPlotData(app().window.panels.main, form::MAINPANEL_GRAPHpixelBar, h, x, y, 2, &n);
        out << QList<double>{x[0], y[0], x[1], y[1]};
    }
    return out;
}

}  // namespace

// QtTest calls init() and cleanup() around each test function and, for the data-driven ones,
// around each data row, so every row gets a freshly started application and no row sees the window
// state of another.
class TstDisplays : public QObject {
    Q_OBJECT
    ui::testing::ScriptedPopups m_noDialogs;
    // Not released in cleanup() but replaced by the next init(), so the directory still exists
    // while the application shuts down.
    std::unique_ptr<ProgramDir> m_dir;

private slots:
    void init() {
        // COM1 is mapped to a device path that does not exist, so start-up does not depend on an
        // attached sensor.
        m_dir = std::make_unique<ProgramDir>(crlf("[COM PORTS]\nCOM1 = \"/nonexistent/tty\"\n\n"));
        QCOMPARE(StartApplication(qPrintable(m_dir->dir.path())), 0);
        app().session.hardware.pixelCount = 1024;
        app().session.profile.validPixelLow = 1;
        app().session.profile.validPixelHigh = 1024;
        app().session.parameters.TeachValue = 512;
        app().session.parameters.UpperTolerance = 100;
        app().session.parameters.LowerTolerance = 100;
        app().session.parameters.HardwareMode = 0;
        app().session.parameters.EvalMode = 2;
        // The slope is micrometres per pixel times 16384: 32768 / 16384 = 2. A tolerance of 100
        // pixels is therefore 200 um, the 0.2 mm expected in NUMupperMm.
        app().session.calibration.umSlopeX16384 = 32768;  // 2 um per pixel
    }
    void cleanup() { closeAndShutDown(); }

    // The limits belong to the good range: teach 512 with 100 either way accepts 412 to 612. They
    // are also held inside the row: teach 1000 gives 1100, held at 1023, and teach 10 gives -90,
    // held at 1. In hardware modes 1 and 3 the panel's tolerances count as zero, so only the teach
    // value itself is green.
    void toleranceColours_data() {
        QTest::addColumn<int>("hardwareMode");
        QTest::addColumn<int>("teach");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("colour");
        QTest::newRow("inside") << 0 << 512 << 600 << kDarkGreen;
        QTest::newRow("on the upper limit") << 0 << 512 << 612 << kDarkGreen;
        QTest::newRow("above") << 0 << 512 << 613 << kRed;
        QTest::newRow("on the lower limit") << 0 << 512 << 412 << kDarkGreen;
        QTest::newRow("below") << 0 << 512 << 411 << kRed;
        QTest::newRow("sensor sets the window: teach only") << 1 << 512 << 512 << kDarkGreen;
        QTest::newRow("sensor sets the window: one above") << 3 << 512 << 513 << kRed;
        QTest::newRow("sensor sets the window: one below") << 1 << 512 << 511 << kRed;
        QTest::newRow("upper limit held at the row end") << 0 << 1000 << 1023 << kDarkGreen;
        QTest::newRow("past the row end") << 0 << 1000 << 1024 << kRed;
        QTest::newRow("lower limit held at pixel 1") << 0 << 10 << 1 << kDarkGreen;
        QTest::newRow("pixel 0") << 0 << 10 << 0 << kRed;
    }
    void toleranceColours() {
        QFETCH(int, hardwareMode);
        QFETCH(int, teach);
        QFETCH(int, value);
        QFETCH(int, colour);
        app().session.parameters.HardwareMode = std::uint16_t(hardwareMode);
        MeasurementValues m = plainFrame();
        m.teach = std::uint16_t(teach);
        m.value = std::uint16_t(value);
        show(m);
        // Both fields take their colour from the pixel comparison. The micrometre value stays 1234
        // in all rows, so the millimetre field cannot be judged by its own number.
        QCOMPARE(background(form::MAINPANEL_NUMmValue), colour);
        QCOMPARE(background(form::MAINPANEL_NUMmmValue), colour);
        const bool fixed = hardwareMode == 1 || hardwareMode == 3;
        QCOMPARE(realValue(app().window.panels.main, form::MAINPANEL_NUMupperMm), fixed ? 0.0 : 0.2);
        // Roll sample: upper limit, lower limit, teach, value.
        const double* s = app().acquisition.display.rollHistory + kRollHistorySize - kRollTraces;
        // Mirrors the clamping of the display: the teach value is held to 1 .. 1024, but the upper
        // limit to 1023. For teach 1000 the sample is 1023, 900, 1000 and then the value, which is
        // stored as it came.
        const int t = std::min(std::max(teach, 1), 1024);
        QCOMPARE(s[0], double(std::min(t + (fixed ? 0 : 100), 1023)));
        QCOMPARE(s[1], double(std::max(t - (fixed ? 0 : 100), 1)));
        QCOMPARE(s[2], double(t));
        QCOMPARE(s[3], double(value));
    }

    // The rate is 1,000,000 / cycleTime: 100000 gives 10.0 with one decimal, 50000 gives 20 with
    // none. Outputs 2 has only bit 1 set, so LEDout1 lights and LEDout0 stays off, while dirtPart
    // 3 lights both of its LEDs.
    void indicatorsOfOneFrame() {
        MeasurementValues m = plainFrame();
        m.cycleTime = 100000;
        m.outputs = 2;
        m.dirtPart = 3;
        m.teach = 0;
        m.valueUm = 25400;
        show(m);
        QCOMPARE(realValue(app().window.panels.main, form::MAINPANEL_NUMrate), 10.0);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_NUMrate, ui::kAttrPrecision), 1);
        QCOMPARE(intValue(app().window.panels.main, form::MAINPANEL_LEDout0), 0);
        QCOMPARE(intValue(app().window.panels.main, form::MAINPANEL_LEDout1), 1);
        QCOMPARE(intValue(app().window.panels.main, form::MAINPANEL_LEDdirt), 1);
        QCOMPARE(intValue(app().window.panels.main, form::MAINPANEL_LEDpart), 1);
        QCOMPARE(realValue(app().window.panels.main, form::MAINPANEL_NUMmmValue), 25.4);
        // The sensor's teach value in the field; 0 counts as pixel 1.
        QCOMPARE(intValue(app().window.panels.eval, form::EVALPAGE_NEDITTeach), 0);
        QCOMPARE(realValue(app().window.panels.eval, form::EVALPAGE_NUMteachMm), 0.002);
        // The fourth slot from the end holds the teach trace of the newest sample. It gets the
        // held value 1, although the edit field above still shows the sensor's 0.
        QCOMPARE(app().acquisition.display.rollHistory[kRollHistorySize - 4], 1.0);

        m.cycleTime = 50000;
        // Beyond the 1024 pixels of the row, so the trace is held at the last pixel.
        m.teach = 2000;
        show(m);
        QCOMPARE(realValue(app().window.panels.main, form::MAINPANEL_NUMrate), 20.0);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_NUMrate, ui::kAttrPrecision), 0);
        QCOMPARE(app().acquisition.display.rollHistory[kRollHistorySize - 4], 1024.0);
    }

    // The trigger compares strictly: with a trigger pixel of 50, 51 dark pixels light the LED and
    // exactly 50 do not. Field colour and LED change together.
    void triggerIndicator() {
        app().session.parameters.IntTriggerMode = 1;
        app().session.parameters.TriggerPixel = 50;
        MeasurementValues m = plainFrame();
        m.darkPixels = 51;
        show(m);
        QCOMPARE(background(form::MAINPANEL_NUMtrigPix), 0xC0C0C0);
        QCOMPARE(intValue(app().window.panels.main, form::MAINPANEL_LEDtrigger), 1);
        m.darkPixels = 50;
        show(m);
        QCOMPARE(background(form::MAINPANEL_NUMtrigPix), 0xE0E0E0);
        QCOMPARE(intValue(app().window.panels.main, form::MAINPANEL_LEDtrigger), 0);
    }

    // The upper half of the graph (0.5 to 1) holds the bars beside the edges, the lower half (0 to
    // 0.5) the tolerance windows. Evaluation mode 0 uses the left edge, 1 the right edge and 2 the
    // diameter. For a single edge the window is teach plus and minus the tolerances, 412 to 612,
    // and is drawn even when no edge was found; the diameter mode then draws nothing.
    void pixelBarGraph_data() {
        QTest::addColumn<int>("evalMode");
        QTest::addColumn<int>("edges");
        QTest::addColumn<int>("refLeft");
        QTest::addColumn<int>("refRight");
        QTest::addColumn<QList<QList<double>>>("expected");
        using L = QList<QList<double>>;
        // Edges 400 and 600, teach 512, tolerances 100 / 100.
        QTest::newRow("no edge, diameter: nothing") << 2 << 0 << 900 << 900 << L{};
        QTest::newRow("no edge, left edge: the window") << 0 << 0 << 900 << 900 << L{{412, 0, 612, 0.5}};
        QTest::newRow("one edge, equal references") << 0 << 1 << 900 << 900
                                                    << L{{1, 0.5, 400, 1}, {412, 0, 612, 0.5}};
        // The bar lies on the side with the higher reference: here from the edge at 400 to the row
        // end. Equal references, as in the row before, put it on the left.
        QTest::newRow("one edge, left darker") << 0 << 1 << 100 << 900 << L{{400, 0.5, 1024, 1}, {412, 0, 612, 0.5}};
        QTest::newRow("two edges, right edge, left brighter")
            << 1 << 2 << 900 << 100 << L{{1, 0.5, 600, 1}, {412, 0, 612, 0.5}};
        // For a diameter the teach value is a width, centred between the edges: (400 + 600) / 2 =
        // 500, and half of 512 to each side gives 244 and 756. Each side takes half the tolerance,
        // 50, hence 194 to 294 and 706 to 806.
        QTest::newRow("two edges, diameter: both sides and two windows")
            << 2 << 2 << 900 << 900
            << L{{1, 0.5, 400, 1}, {600, 0.5, 1024, 1}, {194, 0, 294, 0.5}, {706, 0, 806, 0.5}};
    }
    void pixelBarGraph() {
        QFETCH(int, evalMode);
        QFETCH(int, edges);
        QFETCH(int, refLeft);
        QFETCH(int, refRight);
        QFETCH(QList<QList<double>>, expected);
        app().session.parameters.EvalMode = std::uint16_t(evalMode);
        MeasurementValues m = plainFrame();
        m.edgeCount = std::uint16_t(edges);
        m.refLeft = std::uint16_t(refLeft);
        m.refRight = std::uint16_t(refRight);
        show(m);
        // Rectangles are stored with their upper corner first.
        QList<QList<double>> got;
        for (const QList<double>& r : bars()) got << QList<double>{r[0], r[3], r[2], r[1]};
        // Comparing whole lists also checks the number of rectangles and the drawing order, bars
        // before windows.
        QCOMPARE(got, expected);
    }

    // The two fields behave differently on commit: the left one leaves EvalBegin alone, while
    // after the right one EvalEnd already holds the new limit. An entry of 5000 is cut to the last
    // valid pixel, 1024, and field, parameter and graph cursor 3 must agree on it.
    void evaluationWindowFields() {
        app().session.hardware.firstValidPixel = 1;
        app().session.hardware.lastValidPixel = 1024;
        app().session.parameters.EvalBegin = 7;
        ui::SetCtrlVal(app().window.panels.main, form::MAINPANEL_NEDITEdgeLeft, 300);
        CC_NEDITEdgeLeft(app().window.panels.main, form::MAINPANEL_NEDITEdgeLeft, ui::kEventCommit, &app().acquisition, 0, 0);
        QCOMPARE(app().session.parameters.EvalBegin, 7);  // taken with the next SEND
        ui::SetCtrlVal(app().window.panels.main, form::MAINPANEL_NEDITEdgeRight, 5000);
        CC_NEDITEdgeRight(app().window.panels.main, form::MAINPANEL_NEDITEdgeRight, ui::kEventCommit, &app().acquisition, 0, 0);
        QCOMPARE(intValue(app().window.panels.main, form::MAINPANEL_NEDITEdgeRight), 1024);
        QCOMPARE(app().session.parameters.EvalEnd, 1024);
        double x = 0, y = 0;
        ui::GetGraphCursor(app().window.panels.main, form::MAINPANEL_GRAPHpixelBar, 3, &x, &y);
        QCOMPARE(x, 1024.0);
        QCOMPARE(y, 1.0);
    }

    // No frame is shown before the first click, so the profile has to be redrawn from the samples
    // already in the session. The samples are a ramp equal to their index, which makes a shifted
    // or truncated plot visible: the last point must be 255 at 50 * 1020 / 1024 mm.
    void millimetreSwitchRedrawsTheIdleProfile() {
        app().session.profile.workingRangeMm = 50.0;
        app().session.profile.mmPerPixel = 50.0 / 1024.0;
        for (std::size_t i = 0; i < proto::kVideoSamples; ++i) {
            app().session.pixelAxis[i] = 4.0 * double(i);
            app().session.pixelAxisMm[i] = 50.0 * app().session.pixelAxis[i] / 1024.0;
            app().session.video[i] = std::uint16_t(i);
        }
        clickOn(form::MAINPANEL_BINSWmillimeter);
        QCOMPARE(app().session.acquisition.millimetreMode, 1);
        QCOMPARE(text(app().window.panels.main, form::MAINPANEL_TEXTvideoCaption), QString("Linear-image-sensor [mm]"));
        const std::vector<int> plots = ui::testing::GraphPlotHandles(app().window.panels.main, form::MAINPANEL_GRAPHVideo);
        QCOMPARE(plots.size(), std::size_t(2));
        double x[256], y[256];
        int n = 0;
        ui::GetPlotData(app().window.panels.main, form::MAINPANEL_GRAPHVideo, plots[0], x, y, 256, &n);
        QCOMPARE(n, 256);
        QCOMPARE(x[255], app().session.pixelAxisMm[255]);
        QCOMPARE(y[255], 255.0);

        // Values in millimetres: the calibrated slope, 2 um per pixel.
        show(plainFrame());
        // The maximum of 700 pixels at 2 um each is 1400 um, or 1.4 mm.
        QCOMPARE(realValue(app().window.panels.main, form::MAINPANEL_NUMmax), 1.4);
        // The roll graph uses the profile's mmPerPixel instead of the calibrated slope: 512 pixels
        // become 25.0 mm here, where the slope would give 1.024.
        QCOMPARE(app().acquisition.display.rollHistory[kRollHistorySize - 3], 512 * 50.0 / 1024.0);

        clickOn(form::MAINPANEL_BINSWmillimeter);
        QCOMPARE(app().session.acquisition.millimetreMode, 0);
        QCOMPARE(text(app().window.panels.main, form::MAINPANEL_TEXTvideoCaption), QString("linear-image-sensor [pixel]"));
    }

    // The zoomed axis reaches twice the tolerance to each side: 512 - 2 * 100 = 312 and 512 + 2 *
    // 20 = 552. Unequal tolerances show that each end uses its own.
    void zoomFollowsTheTolerances() {
        ui::SetCtrlVal(app().window.panels.main, form::MAINPANEL_TOGGButtonZoom, 1);
        app().session.parameters.UpperTolerance = 20;
        MeasurementValues m = plainFrame();
        show(m);
        double low = 0, high = 0;
        ui::GetAxisRange(app().window.panels.main, form::MAINPANEL_GRAPHRaw, ui::kAxisY, &low, &high);
        QCOMPARE(low, 312.0);
        QCOMPARE(high, 552.0);
        // The teach value stays 512, so only the measured value can move the axis: 1000 + 40 =
        // 1040, held at 1023. With zoom off the full 0 to 1024 returns.
        m.value = 1000;  // the window follows, held at the row end
        show(m);
        ui::GetAxisRange(app().window.panels.main, form::MAINPANEL_GRAPHRaw, ui::kAxisY, &low, &high);
        QCOMPARE(high, 1023.0);
        ui::SetCtrlVal(app().window.panels.main, form::MAINPANEL_TOGGButtonZoom, 0);
        show(m);
        ui::GetAxisRange(app().window.panels.main, form::MAINPANEL_GRAPHRaw, ui::kAxisY, &low, &high);
        QCOMPARE(low, 0.0);
        QCOMPARE(high, 1024.0);
    }

    // A double click on the frame DECOmaxmin1 hides or shows the group. The frame itself must stay
    // visible, since it is what the user double-clicks to bring the group back.
    void maxMinGroupToggles() {
        app().session.acquisition.maxMinDisplay = 1;
        auto doubleClick = [] {
            CC_DECOmaxmin1(app().window.panels.main, form::MAINPANEL_DECOmaxmin1, ui::kEventLeftDoubleClick, &app().acquisition, 0, 0);
        };
        doubleClick();
        QCOMPARE(app().session.acquisition.maxMinDisplay, 0);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_NUMmax, ui::kAttrVisible), 0);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_ButtonReset, ui::kAttrVisible), 0);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_DECOmaxmin1, ui::kAttrVisible), 1);
        doubleClick();
        QCOMPARE(app().session.acquisition.maxMinDisplay, 1);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_NUMmax, ui::kAttrVisible), 1);
        QCOMPARE(attribute(app().window.panels.main, form::MAINPANEL_ButtonReset, ui::kAttrVisible), 1);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it.
QTEST_MAIN(TstDisplays)
#include "tst_displays.moc"
