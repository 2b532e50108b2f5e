// Graphs and the strip chart of the widget layer.
#include <QTest>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "graph.h"
#include "testform.h"

using namespace testform;

// Tests the graph calls of the widget layer on two plots of the test form: kGraphRoll as a strip
// chart and kGraphBar for plots, rectangles, cursors and axes. A test makes its own Panels, so no
// data or settings pass from one to the next. The first tests write through the ui calls and read
// the data back; the later ones count redraws or compare grabbed pictures. Drawing is deferred to
// the event loop, so those tests must let events run before they look at a result.
class TestGraph : public QObject {
    Q_OBJECT

private slots:
    // Nothing is set from code here, so the two sizes can only come from the traces and points
    // properties of GRAPHRaw in the form text.
    void stripChartFromForm() {
        Panels p;
        QVERIFY(p.ok());
        int traces = 0, points = 0;
        QCOMPARE(ui::GetStripChartSize(p.main, kGraphRoll, &traces, &points), ui::kOk);
        QCOMPARE(traces, 6);
        QCOMPARE(points, 101);
    }

    // The kept column is the smaller of points and samplesPerCall * calls. The first row sends 100
    // * 3 = 300 samples into 101 points and keeps 101; the second sends 40 and keeps all 40; the
    // third overflows within a single call, 25 into 10; the last sends 12 into 5.
    void stripChartHistory_data() {
        QTest::addColumn<int>("traces");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("samplesPerCall");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("kept");

        QTest::newRow("roll graph: 100 samples again and again") << 6 << 101 << 100 << 3 << 101;
        QTest::newRow("one sample at a time, not full") << 6 << 101 << 1 << 40 << 40;
        QTest::newRow("more samples in one call than fit") << 2 << 10 << 25 << 1 << 10;
        QTest::newRow("single trace") << 1 << 5 << 3 << 4 << 5;
    }

    // Fills the chart in several calls and checks which samples survive. In the single trace row,
    // 12 samples numbered 0 to 11 go into 5 points, so the values read back must be 7, 8, 9, 10
    // and 11.
    void stripChartHistory() {
        QFETCH(int, traces);
        QFETCH(int, points);
        QFETCH(int, samplesPerCall);
        QFETCH(int, calls);
        QFETCH(int, kept);
        Panels p;
        QVERIFY(p.ok());
        QCOMPARE(ui::SetStripChartTraces(p.main, kGraphRoll, traces), ui::kOk);
        QCOMPARE(ui::SetStripChartPoints(p.main, kGraphRoll, points), ui::kOk);
        // Sample s of trace t holds 1000 * t + s, numbered over all calls.
        int sample = 0;
        // One call's values are interleaved: the first sample of all traces, then the second of
        // all traces. With 6 traces, sample 2 of trace 3 (both from 0) sits at index 2 * 6 + 3 =
        // 15.
        std::vector<double> values(std::size_t(traces * samplesPerCall));
        for (int c = 0; c < calls; ++c) {
            // sample keeps counting across calls while s starts again. No row sends more than 300
            // samples, so the step of 1000 between traces keeps their values apart and a mixed-up
            // trace would show.
            for (int s = 0; s < samplesPerCall; ++s, ++sample)
                for (int t = 0; t < traces; ++t) values[std::size_t(s * traces + t)] = 1000.0 * t + sample;
            // The last argument is the number of values over all traces, not samples per trace:
            // 600 in the first row for 100 samples of 6 traces.
            QCOMPARE(ui::PlotStripChart(p.main, kGraphRoll, values.data(), int(values.size())), ui::kOk);
        }
        // The chart numbers its traces from 1, while the values were made with t from 0; hence the
        // t - 1 in the comparison below.
        for (int t = 1; t <= traces; ++t) {
            // There is room for one value more than the chart may hold, so a history that is one
            // too long would be seen in n and not hidden by the buffer size. The filler -1.0 is
            // never a plotted value.
            std::vector<double> got(std::size_t(points) + 1, -1.0);
            int n = 0;
            QCOMPARE(ui::GetStripChartData(p.main, kGraphRoll, t, got.data(), int(got.size()), &n), ui::kOk);
            QCOMPARE(n, kept);
            // Oldest first, newest last, each trace its own values.
            for (int i = 0; i < n; ++i) QCOMPARE(got[std::size_t(i)], 1000.0 * (t - 1) + (sample - n + i));
        }
    }

    // Order matters here: the six values plotted first are what the later checks count, until
    // ClearStripChart empties the chart.
    void stripChartSettings() {
        Panels p;
        QVERIFY(p.ok());
        const double six[6] = {1, 2, 3, 4, 5, 6};
        QCOMPARE(ui::PlotStripChart(p.main, kGraphRoll, six, 6), ui::kOk);
        // Asking again for the same trace count keeps the data (the resize handler does).
        QCOMPARE(ui::SetStripChartTraces(p.main, kGraphRoll, 6), ui::kOk);
        int n = 0;
        // A null buffer of size 0 asks for the number of samples alone. Six values over six traces
        // make one sample per trace, so n is 1.
        QCOMPARE(ui::GetStripChartData(p.main, kGraphRoll, 6, nullptr, 0, &n), ui::kOk);
        QCOMPARE(n, 1);
        // Five values do not divide into six traces, so the call is refused as a whole.
        QCOMPARE(ui::PlotStripChart(p.main, kGraphRoll, six, 5), ui::kErrArgument);
        QCOMPARE(ui::SetStripChartTraceColor(p.main, kGraphRoll, 6, 0xFF0000), ui::kOk);
        // Trace numbers run from 1 to the trace count, which is 6 here; 7 is the first one
        // outside.
        QCOMPARE(ui::SetStripChartTraceColor(p.main, kGraphRoll, 7, 0xFF0000), ui::kErrIndex);
        QCOMPARE(ui::ClearStripChart(p.main, kGraphRoll), ui::kOk);
        QCOMPARE(ui::GetStripChartData(p.main, kGraphRoll, 1, nullptr, 0, &n), ui::kOk);
        QCOMPARE(n, 0);
        QCOMPARE(ui::SetStripChartTraces(p.main, kGraphRoll, 0), ui::kErrValue);
        // Zero traces and a length of a single point are both refused as values.
        QCOMPARE(ui::SetStripChartPoints(p.main, kGraphRoll, 1), ui::kErrValue);
        QCOMPARE(ui::PlotStripChart(p.main, kBtnRun, six, 6), ui::kErrWidgetType);
    }

    // Follows three plots of different kinds from creation to deletion. The handles a, b and r are
    // used throughout, so the order of the deletions decides which later calls must fail.
    void plotsAndRectangles() {
        Panels p;
        QVERIFY(p.ok());
        const double x[4] = {0, 4, 8, 12};
        // The values reach the top of the 16-bit range, so that 65535 would come back as -1 if it
        // were ever read as signed.
        const std::uint16_t video[4] = {0, 1023, 65535, 7};
        const int a = ui::PlotXY(p.main, kGraphBar, x, video, 4, 0xFF0000);
        // PlotY takes x as the heights and uses the index as the horizontal position, so its last
        // point reads back as (3, 12).
        const int b = ui::PlotY(p.main, kGraphBar, x, 4, 0x008000);
        const int r = ui::PlotRectangle(p.main, kGraphBar, 412, 0.25, 612, 0.0, 0x00FF00, 0x00FF00);
        // A plot call returns a positive handle on success, so these checks also stand in for an
        // error test.
        QVERIFY(a > 0 && b > 0 && r > 0);
        QVERIFY(a != b && b != r);
        QCOMPARE(ui::SetGraphCursor(p.main, kGraphBar, 1, 512, 1.0), ui::kOk);

        double gx[4] = {}, gy[4] = {};
        int n = 0;
        QCOMPARE(ui::GetPlotData(p.main, kGraphBar, a, gx, gy, 4, &n), ui::kOk);
        QCOMPARE(n, 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(gx[i], x[i]);
            QCOMPARE(gy[i], double(video[i]));
        }
        QCOMPARE(ui::GetPlotData(p.main, kGraphBar, b, gx, gy, 4, &n), ui::kOk);
        QCOMPARE(gx[3], 3.0);
        QCOMPARE(gy[3], 12.0);
        QCOMPARE(ui::GetPlotData(p.main, kGraphBar, r, gx, gy, 4, &n), ui::kOk);
        // A rectangle reads back as two points, its corners.
        QCOMPARE(n, 2);
        QCOMPARE(gx[0], 412.0);  // corners come back ordered: top left, bottom right
        QCOMPARE(gy[0], 0.25);

        int count = 0;
        QCOMPARE(ui::GetNumGraphPlots(p.main, kGraphBar, &count), ui::kOk);
        // Two line plots and a rectangle make 3; the cursor set above is not counted.
        QCOMPARE(count, 3);
        QCOMPARE(ui::DeleteGraphPlot(p.main, kGraphBar, b), ui::kOk);
        // A deleted handle is not accepted again, here or in SetPlotLineStyle below.
        QCOMPARE(ui::DeleteGraphPlot(p.main, kGraphBar, b), ui::kErrIndex);
        QCOMPARE(ui::SetTraceColor(p.main, kGraphBar, a, 0x0000FF), ui::kOk);
        QCOMPARE(ui::SetPlotLineStyle(p.main, kGraphBar, a, ui::kLineDash), ui::kOk);
        QCOMPARE(ui::SetPlotLineStyle(p.main, kGraphBar, a, 7), ui::kErrValue);
        QCOMPARE(ui::SetPlotLineStyle(p.main, kGraphBar, b, ui::kLineDash), ui::kErrIndex);
        QCOMPARE(ui::GetNumGraphPlots(p.main, kGraphBar, &count), ui::kOk);
        QCOMPARE(count, 2);
        // The handle -1 stands for all plots of the graph. Two are left at this point, and the
        // count drops to 0.
        QCOMPARE(ui::DeleteGraphPlot(p.main, kGraphBar, -1), ui::kOk);
        QCOMPARE(ui::GetNumGraphPlots(p.main, kGraphBar, &count), ui::kOk);
        QCOMPARE(count, 0);
        // Cursors outlive the plots.
        double cx = 0, cy = 0;
        QCOMPARE(ui::GetGraphCursor(p.main, kGraphBar, 1, &cx, &cy), ui::kOk);
        QCOMPARE(cx, 512.0);
        QCOMPARE(cy, 1.0);
        // Cursors are numbered from 1, so 0 is out of range.
        QCOMPARE(ui::SetGraphCursor(p.main, kGraphBar, 0, 1, 1), ui::kErrIndex);
        // The cast gives the null pointer a value type, since PlotXY takes y data of more than one
        // type and a bare nullptr would not name one.
        QCOMPARE(ui::PlotXY(p.main, kGraphBar, x, static_cast<const double*>(nullptr), 4, 0), ui::kErrArgument);
        QCOMPARE(ui::PlotXY(p.main, kTextStatus, x, x, 4, 0), ui::kErrWidgetType);
    }

    // Covers fixed ranges with their refused values first, then autoscale, whose result can be
    // read only once the graph has been drawn.
    void axes() {
        Panels p;
        QVERIFY(p.ok());
        double lo = 0, hi = 0;
        QCOMPARE(ui::SetAxisRange(p.main, kGraphBar, ui::kAxisX, 1.0, 6144.0), ui::kOk);
        QCOMPARE(ui::GetAxisRange(p.main, kGraphBar, ui::kAxisX, &lo, &hi), ui::kOk);
        QCOMPARE(lo, 1.0);
        QCOMPARE(hi, 6144.0);
        // A range needs two different limits; 5 to 5 has no width.
        QCOMPARE(ui::SetAxisRange(p.main, kGraphBar, ui::kAxisY, 5.0, 5.0), ui::kErrValue);
        QCOMPARE(ui::SetAxisRange(p.main, kGraphBar, 7, 0.0, 1.0), ui::kErrArgument);
        QCOMPARE(ui::SetAxisCaption(p.main, kGraphRoll, ui::kAxisY, "Measurement-Value [pixel]"), ui::kOk);
        QCOMPARE(ui::SetAxisDecimals(p.main, kGraphRoll, ui::kAxisY, 2), ui::kOk);

        // Autoscale fits the axis to the data when the graph is drawn.
        const double x[3] = {10, 20, 30};
        const double y[3] = {-5, 0, 50};
        QCOMPARE(ui::SetAxisAutoscale(p.main, kGraphBar, ui::kAxisY), ui::kOk);
        QVERIFY(ui::PlotXY(p.main, kGraphBar, x, y, 3, 0) > 0);
        // Draws at once and does not wait for the event loop. Without it the new limits would not
        // have been worked out yet when GetAxisRange asks.
        QCOMPARE(ui::RefreshGraph(p.main, kGraphBar), ui::kOk);
        QCOMPARE(ui::GetAxisRange(p.main, kGraphBar, ui::kAxisY, &lo, &hi), ui::kOk);
        QCOMPARE(lo, -5.0);
        QCOMPARE(hi, 50.0);
    }

    // Twenty rounds of three changes each, 60 in all, must end in a single redraw. The loop itself
    // runs no events, so nothing can be drawn until the wait after it.
    void oneRedrawForManyChanges() {
        Panels p;
        QVERIFY(p.ok());
        // Lets drawing left over from loading the form finish first, so that it is not counted
        // with the changes below.
        ui::DelayWithEventProcessing(0.1);
        const int before = ui::testing::GraphRedrawCount(p.main, kGraphBar);
        const double x[2] = {0, 1};
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(ui::DeleteGraphPlot(p.main, kGraphBar, -1), ui::kOk);
            QVERIFY(ui::PlotXY(p.main, kGraphBar, x, x, 2, 0xFF0000) > 0);
            QCOMPARE(ui::SetGraphCursor(p.main, kGraphBar, 2, i, 0.5), ui::kOk);
        }
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphBar), before);
        ui::DelayWithEventProcessing(0.1);
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphBar), before + 1);
        // A second wait with no change in between shows that the redraw does not repeat itself.
        ui::DelayWithEventProcessing(0.1);
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphBar), before + 1);
        // RefreshGraph draws even when nothing has changed, unlike DrawPendingGraph in the next
        // test.
        QCOMPARE(ui::RefreshGraph(p.main, kGraphBar), ui::kOk);
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphBar), before + 2);
    }

    // A display that writes at its own pace has the drawing its changes wait
    // for done at once, once; with nothing waiting nothing is drawn.
    void pendingDrawingDoneAtOnce() {
        Panels p;
        QVERIFY(p.ok());
        // The graph must have nothing waiting before the first DrawPendingGraph, or the check for
        // no drawing would fail.
        ui::DelayWithEventProcessing(0.1);
        const int before = ui::testing::GraphRedrawCount(p.main, kGraphBar);
        QCOMPARE(ui::DrawPendingGraph(p.main, kGraphBar), ui::kOk);
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphBar), before);
        const double x[2] = {0, 1};
        QVERIFY(ui::PlotXY(p.main, kGraphBar, x, x, 2, 0xFF0000) > 0);
        QCOMPARE(ui::SetGraphCursor(p.main, kGraphBar, 1, 0.5, 0.5), ui::kOk);
        QCOMPARE(ui::DrawPendingGraph(p.main, kGraphBar), ui::kOk);
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphBar), before + 1);
        QCOMPARE(ui::DrawPendingGraph(p.main, kGraphBar), ui::kOk);
        // Gives a redraw scheduled by the changes above time to run. The count staying at one more
        // than before shows that the early drawing took its place.
        ui::DelayWithEventProcessing(0.1);
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphBar), before + 1);
        // The id 9999 is not in kControls, so there is no such control on the panel.
        QCOMPARE(ui::DrawPendingGraph(p.main, 9999), ui::kErrControl);
    }

    // New samples redraw the traces over the axes drawn before; a changed
    // axis redraws the whole graph. Either way the picture shows what was asked.
    void stripChartRedrawsShowTheData() {
        Panels p;
        QVERIFY(p.ok());
        // The ui calls work with handles, but resizing and grabbing need the widget itself, so it
        // is looked up by its object name under the top-level windows.
        QWidget* roll = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!roll) roll = top->findChild<QWidget*>(QStringLiteral("GRAPHRaw"));
        QVERIFY(roll);
        // The size is set before the first grab, because images of different sizes would never
        // compare equal.
        roll->resize(400, 200);
        // With one trace, the 50 values of a call are 50 samples.
        QCOMPARE(ui::SetStripChartTraces(p.main, kGraphRoll, 1), ui::kOk);
        // A fixed range keeps the axis from following the data, so samples at 10 and at 90 lie at
        // clearly different heights.
        QCOMPARE(ui::SetAxisRange(p.main, kGraphRoll, ui::kAxisY, 0, 100), ui::kOk);
        const std::vector<double> low(50, 10.0), high(50, 90.0);
        QCOMPARE(ui::PlotStripChart(p.main, kGraphRoll, low.data(), 50), ui::kOk);
        ui::DelayWithEventProcessing(0.1);
        const QImage first = roll->grab().toImage();

        // Not const, because it is taken again for the axis checks at the end.
        int before = ui::testing::GraphRedrawCount(p.main, kGraphRoll);
        QCOMPARE(ui::PlotStripChart(p.main, kGraphRoll, high.data(), 50), ui::kOk);
        ui::DelayWithEventProcessing(0.1);
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphRoll), before + 1);
        const QImage second = roll->grab().toImage();
        QVERIFY(second != first);

        // The same samples again leave the picture as it was; a new range does not.
        QCOMPARE(ui::ClearStripChart(p.main, kGraphRoll), ui::kOk);
        QCOMPARE(ui::PlotStripChart(p.main, kGraphRoll, low.data(), 50), ui::kOk);
        QCOMPARE(ui::PlotStripChart(p.main, kGraphRoll, high.data(), 50), ui::kOk);
        ui::DelayWithEventProcessing(0.1);
        QCOMPARE(roll->grab().toImage(), second);
        // With ten times the range, the same samples are drawn much lower, so the picture must
        // differ.
        QCOMPARE(ui::SetAxisRange(p.main, kGraphRoll, ui::kAxisY, 0, 1000), ui::kOk);
        ui::DelayWithEventProcessing(0.1);
        QVERIFY(roll->grab().toImage() != second);

        // An unchanged axis setting asks for no drawing at all.
        before = ui::testing::GraphRedrawCount(p.main, kGraphRoll);
        QCOMPARE(ui::SetAxisRange(p.main, kGraphRoll, ui::kAxisY, 0, 1000), ui::kOk);
        QCOMPARE(ui::SetAxisCaption(p.main, kGraphRoll, ui::kAxisY, "value"), ui::kOk);
        ui::DelayWithEventProcessing(0.1);
        // The one redraw comes from the new caption; the range set just before it is the one
        // already in use and adds none.
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphRoll), before + 1);
        QCOMPARE(ui::SetAxisCaption(p.main, kGraphRoll, ui::kAxisY, "value"), ui::kOk);
        ui::DelayWithEventProcessing(0.1);
        QCOMPARE(ui::testing::GraphRedrawCount(p.main, kGraphRoll), before + 1);
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included here,
// after the class is complete.
QTEST_MAIN(TestGraph)
#include "tst_graph.moc"
