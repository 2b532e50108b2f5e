// The two-point calibration and the calibration record on the real window,
// against the simulator: the wire sequence of a whole procedure, requests
// left for the next loop, START during RUN, the values the sensor gets (the
// slope as the line has it, a record read and written back unchanged), the
// XFLASH buttons and the calibration-data edit mode.
#include <QtTest>

#include <QTimer>

#include <cstring>
#include <functional>

#include "acquisition_state.h"
#include "calibration.h"
#include "calibration_feature.h"
#include "commands.h"
#include "gate.h"
#include "link.h"
#include "link_fixture.h"
#include "panel_fixture.h"
#include "popup.h"
#include "session.h"
#include "shared_data.h"
#include "simprocess.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session and page handles.
SensorSession& sensor() { return app().session; }
PanelHandles& pages() { return app().window.panels; }
}  // namespace
using ui::testing::PopupKind;
using ui::testing::PopupShown;
using ui::testing::ScriptedPopups;

namespace {

QString status() { return text(pages().main, form::MAINPANEL_TEXTstatus); }
void after(int ms, std::function<void()> during) { QTimer::singleShot(ms, during); }

QList<QByteArray> without(QList<QByteArray> requests, const QByteArray& request) {
    requests.removeAll(request);
    return requests;
}

// The running panel's two-point calibration procedure.
CalibrationProcedure& procedure() { return RunningPanelApp()->calibration.procedure; }

int dimmed(int panel, int control) { return attribute(panel, control, ui::kAttrDimmed); }
int visible(int panel, int control) { return attribute(panel, control, ui::kAttrVisible); }

void rightDoubleClick(int control) {
    QWidget* w = widgetOf(control);
    QVERIFY(w);
    QTest::mouseDClick(w, Qt::RightButton);
}

void toggleEditMode() {
    ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 2);
    rightDoubleClick(form::CALIBPAGE_TEXTcalibration);
}

// The record as the sensor holds it, read with an exchange of its own.
QByteArray xflashRecord() {
    std::uint8_t bytes[proto::kCalibrationRecordSize];
    if (ReadCalibrationPage(sensor().link, bytes, sizeof bytes) != 1) return {};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::int32_t i32At(const QByteArray& bytes, int offset) {
    return std::int32_t(proto::getU32(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + offset));
}

// A record in the sensor's layout: little-endian, the reserved word at 10.
QByteArray recordBytes(quint32 hwType, quint16 serNo, quint16 divisor, quint16 size, quint16 reserved, qint32 slope,
                       qint32 offset, qint32 range) {
    QByteArray b(24, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(b.data());
    proto::putU32(p + 0, hwType);
    proto::putU16(p + 4, serNo);
    proto::putU16(p + 6, divisor);
    proto::putU16(p + 8, size);
    proto::putU16(p + 10, reserved);
    proto::putU32(p + 12, std::uint32_t(slope));
    proto::putU32(p + 16, std::uint32_t(offset));
    proto::putU32(p + 20, std::uint32_t(range));
    return b;
}

// (a * 16384) / b and a / b rounded half away from zero, in exact integer arithmetic.
qint64 timesX16384Truncated(qint64 a, qint64 b) { return a * 16384 / b; }
qint64 roundedQuotient(qint64 a, qint64 b) {
    if (b < 0) a = -a, b = -b;
    return a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b));
}

// Types into a field as the user does: all selected, the text, Enter.
void typeInto(int control, const QString& text) {
    QWidget* w = widgetOf(control);
    QVERIFY(w);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
    QTest::keyClick(w, Qt::Key_Return);
}

}  // namespace

class TstCalibration : public QObject, public panel_fixture::PanelSession {
    Q_OBJECT
    ScriptedPopups m_popups;

    // Checks a step box, which runs RUN; the object is accepted 300 ms later.
    void takePoint(int box, int diameterField, int diameter, int accept) {
        ui::SetCtrlVal(pages().calibSteps, diameterField, diameter);
        after(300, [accept] { clickOn(accept); });
        clickOn(box);
        QVERIFY(!sensor().acquisition.cycleActive);
    }

private slots:
    void init() {
        // Each calibration START puts the next object in the light band.
        QVERIFY(startWithSensor({"--objects", "250,690"}));
        ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, 2);
    }
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
    }

    // Save and stop go over the link of the session they are given: a session
    // of the test's own reaches its own sensor with its own record, and the
    // panel's sensor hears nothing.
    void commandsTakeTheirSession() {
        SimProcess other;
        QVERIFY2(other.start(), qPrintable(other.error()));
        SensorSession own;
        QVERIFY(link_fixture::openLink(own.link, "tcp", other));
        own.calibration.umSlopeX16384 = 25600;
        own.calibration.umOffset = -55;
        const qsizetype seen = m_sim->requests().size();
        SaveCalibrationToSensor(own);
        StopSensorCalibration(own.link);
        std::uint8_t bytes[proto::kCalibrationRecordSize];
        QCOMPARE(ReadCalibrationPage(own.link, bytes, sizeof bytes), 1);
        link_fixture::closeLink(own.link);
        QCOMPARE(std::int32_t(proto::getU32(bytes + 12)), 25600);
        QCOMPARE(std::int32_t(proto::getU32(bytes + 16)), -55);
        QDeadlineTimer deadline(5000);
        while (other.requests().size() < 3 && !deadline.hasExpired()) other.process().waitForReadyRead(50);
        QCOMPARE(other.requests().mid(0, 2), (QList<QByteArray>{"REQ 12 2 8", "REQ 12 0 0"}));
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{});
    }

    // The typical run: START, STOP; START, STOP; CALC; SAVE with the block.
    void typicalRun() {
        const qsizetype seen = m_sim->requests().size();
        takePoint(form::CALIBSTEPSPAGE_CheckStep1, form::CALIBSTEPSPAGE_NUMdiameter1, 8000,
                  form::CALIBSTEPSPAGE_ButtonAcceptObject1);
        takePoint(form::CALIBSTEPSPAGE_CheckStep2, form::CALIBSTEPSPAGE_NUMdiameter2, 22000,
                  form::CALIBSTEPSPAGE_ButtonAcceptObject2);
        QVERIFY(procedure().accepted1 && procedure().accepted2);
        // The live value of each object when its ACCEPT came, as its display shows it.
        const int pixel1 = intValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMpixel1);
        const int pixel2 = intValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMpixel2);
        QVERIFY2(std::abs(pixel1 - 250) <= 2, qPrintable(QString::number(pixel1)));
        QVERIFY2(std::abs(pixel2 - 690) <= 2, qPrintable(QString::number(pixel2)));
        QCOMPARE(procedure().point1.pixels, double(pixel1));
        QCOMPARE(procedure().point2.pixels, double(pixel2));
        QCOMPARE(procedure().point1.micrometres, 8000.0);
        QCOMPARE(dimmed(pages().calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit), 0);

        clickOn(form::CALIBSTEPSPAGE_ButtonDoFit);
        QVERIFY(!procedure().accepted1 && !procedure().accepted2);
        const double slope = (22000.0 - 8000.0) / (pixel2 - pixel1);
        const qint64 offset = roundedQuotient(8000LL * pixel2 - 22000LL * pixel1, pixel2 - pixel1);
        QCOMPARE(realValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMslope), std::round(slope * 1e5) / 1e5);
        QCOMPARE(intValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMoffset), int(offset));
        QCOMPARE(dimmed(pages().calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit), 1);

        clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
        QCOMPARE(status(), QString("SAVE calibration ... -> Ok!"));
        const QList<QByteArray> wire = without(requestsSince(*m_sim, seen), "REQ 8 0 0");
        QCOMPARE(wire, (QList<QByteArray>{"REQ 12 1 0", "REQ 12 0 0", "REQ 12 1 0", "REQ 12 0 0", "REQ 12 2 8"}));
        // The sensor keeps the 8-byte block: the line's slope x 16384, truncated
        // toward zero, then the offset; the field shows what is stored.
        const QByteArray record = xflashRecord();
        const qint64 stored = timesX16384Truncated(22000 - 8000, pixel2 - pixel1);
        QCOMPARE(i32At(record, 12), std::int32_t(stored));
        QCOMPARE(i32At(record, 16), std::int32_t(offset));
        QCOMPARE(realValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMslope), std::round(stored / 16384.0 * 1e5) / 1e5);
        QCOMPARE(intValue(pages().calibSteps, form::CALIBSTEPSPAGE_CheckStep1), 0);
        QCOMPARE(dimmed(pages().calibSteps, form::CALIBSTEPSPAGE_CheckStep2), 0);
    }

    // ACCEPT takes the newest frame while the step's display is written at
    // the window's pace: after ACCEPT the display shows the point taken, and
    // CALC's line goes through the points shown. Several rounds, since the
    // display is behind only now and then.
    void acceptShowsThePointTaken() {
        for (int round = 0; round < 4; ++round) {
            takePoint(form::CALIBSTEPSPAGE_CheckStep1, form::CALIBSTEPSPAGE_NUMdiameter1, 2000,
                      form::CALIBSTEPSPAGE_ButtonAcceptObject1);
            const int shown1 = intValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMpixel1);
            QCOMPARE(procedure().point1.pixels, double(shown1));
            takePoint(form::CALIBSTEPSPAGE_CheckStep2, form::CALIBSTEPSPAGE_NUMdiameter2, 5480,
                      form::CALIBSTEPSPAGE_ButtonAcceptObject2);
            const int shown2 = intValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMpixel2);
            QCOMPARE(procedure().point2.pixels, double(shown2));
            // Nothing after ACCEPT writes the displays again.
            QTest::qWait(50);
            QCOMPARE(intValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMpixel1), shown1);
            QCOMPARE(intValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMpixel2), shown2);
            clickOn(form::CALIBSTEPSPAGE_ButtonDoFit);
            clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
            QCOMPARE(i32At(xflashRecord(), 12), std::int32_t(timesX16384Truncated(5480 - 2000, shown2 - shown1)));
        }
    }

    // A stop request left while no loop runs (an ACCEPT whose commit comes
    // after the loop ended, a step box unchecked while idle): nothing goes out
    // then; the next RUN shows one frame, sends STOP and stops.
    void stopRequestWaitsForTheNextRun_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("ACCEPT after the loop ended") << true;
        QTest::newRow("step box unchecked while idle") << false;
    }
    void stopRequestWaitsForTheNextRun() {
        QFETCH(bool, accept);
        const qsizetype before = m_sim->requests().size();
        if (accept) {
            ui::SetCtrlAttribute(pages().calibSteps, form::CALIBSTEPSPAGE_ButtonAcceptObject1, ui::kAttrDimmed, 0);
            clickOn(form::CALIBSTEPSPAGE_ButtonAcceptObject1);
        } else {
            ui::SetCtrlVal(pages().calibSteps, form::CALIBSTEPSPAGE_CheckStep1, 1);
            clickOn(form::CALIBSTEPSPAGE_CheckStep1);
            QCOMPARE(intValue(pages().calibSteps, form::CALIBSTEPSPAGE_CheckStep1), 0);
        }
        QVERIFY(TurnRequestWaiting(sensor().link, TurnRequest::CalibrationStop));
        QCOMPARE(requestsSince(*m_sim, before), QList<QByteArray>{});
        const qsizetype seen = m_sim->requests().size();
        clickOn(form::MAINPANEL_BTNRun);
        QCOMPARE(requestsSince(*m_sim, seen), (QList<QByteArray>{"REQ 8 0 0", "REQ 12 0 0"}));
        QCOMPARE(sensor().acquisition.state, int(kAcqIdle));
        QVERIFY(!TurnRequestWaiting(sensor().link, TurnRequest::CalibrationStop));
    }

    // A START the sensor refuses: the StatusLine says so, then RUN starts all
    // the same and shows the live value.
    void startRefusedStillRuns() {
        closeAndShutDown();
        m_sim.reset();
        QVERIFY(startWithSensor({"--fault-command", "12", "--error-answer", "3"}));
        const qsizetype seen = m_sim->requests().size();
        QStringList texts;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (texts.isEmpty() || texts.last() != status()) texts << status();
        });
        watch.start(5);
        after(400, [] { clickOn(form::MAINPANEL_BTNStop); });
        clickOn(form::CALIBSTEPSPAGE_CheckStep1);
        watch.stop();
        QVERIFY(!sensor().acquisition.cycleActive);
        const QList<QByteArray> wire = requestsSince(*m_sim, seen);
        QCOMPARE(without(wire, "REQ 8 0 0"), QList<QByteArray>{"REQ 12 1 0"});
        QVERIFY2(wire.count("REQ 8 0 0") > 3, "RUN ran after the refused START");
        QVERIFY2(texts.contains("Timeout TCP-Server-error!"), qPrintable(texts.join(" | ")));
        QCOMPARE(dimmed(pages().calibSteps, form::CALIBSTEPSPAGE_ButtonAcceptObject1), 0);
    }

    // The step box during RUN: START goes out between two turns, RUN goes on,
    // no second loop starts.
    void stepBoxDuringRun() {
        const qsizetype seen = m_sim->requests().size();
        int loopsSeen = 0;
        after(200, [] { clickOn(form::CALIBSTEPSPAGE_CheckStep1); });
        after(500, [&] {
            loopsSeen = sensor().acquisition.cycleActive ? 1 : 0;
            clickOn(form::MAINPANEL_BTNStop);
        });
        clickOn(form::MAINPANEL_BTNRun);
        QCOMPARE(loopsSeen, 1);
        const QList<QByteArray> wire = requestsSince(*m_sim, seen);
        const qsizetype start = wire.indexOf("REQ 12 1 0");
        QVERIFY(start > 0);
        QCOMPARE(wire.count("REQ 12 1 0"), 1);
        QVERIFY2(wire.mid(start + 1).count("REQ 8 0 0") > 3, "RUN went on after START");
        QCOMPARE(without(wire, "REQ 8 0 0"), QList<QByteArray>{"REQ 12 1 0"});
    }

    // CALC without a line leaves everything as it was and says why.
    void calcWithoutALine() {
        procedure().point1 = {500, 8000};
        procedure().point2 = {500, 22000};
        procedure().accepted1 = procedure().accepted2 = true;
        ui::SetCtrlVal(pages().calibSteps, form::CALIBSTEPSPAGE_NUMslope, 3.5);
        ui::SetCtrlAttribute(pages().calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit, ui::kAttrDimmed, 0);
        clickOn(form::CALIBSTEPSPAGE_ButtonDoFit);
        QCOMPARE(status(), QString("CALC not possible: both points lie at the same pixel!"));
        QCOMPARE(realValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMslope), 3.5);
        QVERIFY(procedure().accepted1 && procedure().accepted2);
        QCOMPARE(dimmed(pages().calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit), 0);
    }

    // CALC then WRITE-XF: the sensor gets the line's slope x 16384 truncated
    // toward zero, not the slope as the field rounds it, and the rounded offset.
    void calcStoresTheExactSlope_data() {
        QTest::addColumn<int>("p1");
        QTest::addColumn<int>("d1");
        QTest::addColumn<int>("p2");
        QTest::addColumn<int>("d2");
        QTest::addColumn<bool>("a1");
        QTest::addColumn<bool>("a2");
        QTest::newRow("(241,7960) (675,21000)") << 241 << 7960 << 675 << 21000 << true << true;
        QTest::newRow("start points") << 241 << 7960 << 662 << 21960 << true << true;
        QTest::newRow("falling line") << 100 << 5000 << 301 << 1000 << true << true;
        QTest::newRow("wide objects") << 1234 << 99999 << 16001 << 999999 << true << true;
        QTest::newRow("only object 2: through (0, 0)") << 241 << 7960 << 690 << 5480 << false << true;
        QTest::newRow("only object 1: through (0, 0)") << 251 << 2000 << 662 << 21960 << true << false;
    }
    void calcStoresTheExactSlope() {
        QFETCH(int, p1);
        QFETCH(int, d1);
        QFETCH(int, p2);
        QFETCH(int, d2);
        QFETCH(bool, a1);
        QFETCH(bool, a2);
        procedure().point1 = {double(p1), double(d1)};
        procedure().point2 = {double(p2), double(d2)};
        procedure().accepted1 = a1;
        procedure().accepted2 = a2;
        // The line CALC fits: with one object, through (0, 0) and that object.
        qint64 x1 = p1, y1 = d1, x2 = p2, y2 = d2;
        if (!a1) x1 = y1 = 0;
        if (!a2) x2 = x1, y2 = y1, x1 = y1 = 0;
        const qint64 slope = timesX16384Truncated(y2 - y1, x2 - x1);
        const qint64 offset = roundedQuotient(y1 * x2 - y2 * x1, x2 - x1);

        ui::SetCtrlAttribute(pages().calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit, ui::kAttrDimmed, 0);
        clickOn(form::CALIBSTEPSPAGE_ButtonDoFit);
        QCOMPARE(intValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMoffset), int(offset));
        const qsizetype seen = m_sim->requests().size();
        clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{"REQ 12 2 8"});
        const QByteArray record = xflashRecord();
        QCOMPARE(i32At(record, 12), std::int32_t(slope));
        QCOMPARE(i32At(record, 16), std::int32_t(offset));
        // A second WRITE-XF stores the same: the field holds what is stored.
        clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
        QCOMPARE(i32At(xflashRecord(), 12), std::int32_t(slope));
    }

    // A slope typed by hand is stored as typed, times 16384, truncated toward zero.
    void typedSlope_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("hundredThousandths");
        QTest::newRow("1.563") << "1.563" << qint64(156300);
        QTest::newRow("-0.0001") << "-0.0001" << qint64(-10);
        QTest::newRow("7.938") << "7.938" << qint64(793800);
        QTest::newRow("33.25416") << "33.25416" << qint64(3325416);
    }
    void typedSlope() {
        QFETCH(QString, typed);
        QFETCH(qint64, hundredThousandths);
        typeInto(form::CALIBSTEPSPAGE_NUMslope, typed);
        clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
        QCOMPARE(i32At(xflashRecord(), 12), std::int32_t(timesX16384Truncated(hundredThousandths, 100000)));
    }

    // A slope below 1/16384 in magnitude would be stored as 0: WRITE-XF and
    // WRITE XFLASH refuse it with a StatusLine text, send nothing, and the
    // sensor keeps its record. The smallest one the field shows stores 1.
    void slopeThatStoresZeroIsRefused_data() {
        QTest::addColumn<bool>("xflash");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("hundredThousandths");
        QTest::newRow("WRITE-XF 0.00006") << false << "0.00006" << qint64(6);
        QTest::newRow("WRITE-XF -0.00006") << false << "-0.00006" << qint64(-6);
        QTest::newRow("WRITE-XF 0") << false << "0" << qint64(0);
        QTest::newRow("WRITE-XF 0.00007") << false << "0.00007" << qint64(7);
        QTest::newRow("WRITE XFLASH 0.00005") << true << "0.00005" << qint64(5);
        QTest::newRow("WRITE XFLASH -0.00007") << true << "-0.00007" << qint64(-7);
    }
    void slopeThatStoresZeroIsRefused() {
        QFETCH(bool, xflash);
        QFETCH(QString, typed);
        QFETCH(qint64, hundredThousandths);
        const qint64 stored = timesX16384Truncated(hundredThousandths, 100000);
        const QByteArray before = xflashRecord();
        if (xflash) toggleEditMode();
        typeInto(xflash ? form::CALIBDATAPAGE_NUMcalSlope : form::CALIBSTEPSPAGE_NUMslope, typed);
        const qsizetype seen = m_sim->requests().size();
        clickOn(xflash ? form::CALIBPAGE_WriteXFLASH : form::CALIBSTEPSPAGE_ButtonSaveCalValues);
        if (stored == 0) {
            QCOMPARE(status(), QString("SLOPE too small: it would be stored as 0! (at least 1/16384 = 0.000061035 um/pixel)"));
            QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{});
            QCOMPARE(xflashRecord().toHex(' '), before.toHex(' '));
        } else {
            QCOMPARE(i32At(xflashRecord(), 12), std::int32_t(stored));
        }
    }

    // WRITE-XF stores the slope truncated and shows what is stored.
    void writeXfTruncates() {
        ui::SetCtrlVal(pages().calibSteps, form::CALIBSTEPSPAGE_NUMslope, 1.563);
        ui::SetCtrlVal(pages().calibSteps, form::CALIBSTEPSPAGE_NUMoffset, -12);
        clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
        QCOMPARE(sensor().calibration.umSlopeX16384, 25608);
        QCOMPARE(sensor().calibration.umOffset, -12);
        QCOMPARE(realValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMslope), 1.56299);
        QCOMPARE(realValue(pages().calibData, form::CALIBDATAPAGE_NUMcalSlope), 1.56299);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMumOffset), -12);
    }

    void editMode_data() {
        QTest::addColumn<int>("toggles");
        QTest::newRow("on") << 1;
        QTest::newRow("off again") << 2;
    }
    void editMode() {
        QFETCH(int, toggles);
        for (int i = 0; i < toggles; ++i) toggleEditMode();
        const bool on = toggles % 2 == 1;
        int page = -1;
        ui::GetActiveTabPage(pages().calib, form::CALIBPAGE_TABcalib, &page);
        QCOMPARE(page, 1);
        for (int c : {form::CALIBPAGE_WriteXFLASH, form::CALIBPAGE_ReadXFLASH, form::CALIBPAGE_RBTHeader,
                      form::CALIBPAGE_RBTLookup})
            QCOMPARE(visible(pages().calib, c), on ? 1 : 0);
        QCOMPARE(visible(pages().calib, form::CALIBPAGE_TEXTcalibInfo), on ? 0 : 1);
        for (int c : {form::CALIBDATAPAGE_DROPhwtype, form::CALIBDATAPAGE_NUMserNo, form::CALIBDATAPAGE_NUMcalSlope,
                      form::CALIBDATAPAGE_NUMumOffset, form::CALIBDATAPAGE_NUMumRange})
            QCOMPARE(dimmed(pages().calibData, c), on ? 0 : 1);
        for (int c : {form::CALIBDATAPAGE_NUMxfSize, form::CALIBDATAPAGE_NUMxfDivisor, form::CALIBDATAPAGE_PICBTNcalibfile})
            QCOMPARE(dimmed(pages().calibData, c), 1);
        QCOMPARE(dimmed(pages().main, form::MAINPANEL_BTNSend), on ? 1 : 0);
        QCOMPARE(dimmed(pages().main, form::MAINPANEL_BTNGet), on ? 1 : 0);
        if (on) QCOMPARE(dimmed(pages().calib, form::CALIBPAGE_RBTLookup), 1);
    }

    // XFLASH read then write without changes sends back the same 24 bytes:
    // the reserved ones, slopes that five decimals do not hold, values beyond
    // the fields' ranges and a hardware type the drop-down does not list.
    void readThenWriteKeepsTheRecord_data() {
        QTest::addColumn<QByteArray>("record");
        const QByteArray factory = recordBytes(612104, 1234, 1, 2048, 0, 130056, 0, 48768);
        QByteArray reserved = factory;
        reserved[10] = char(0xEF);
        reserved[11] = char(0xBE);
        QTest::newRow("reserved word 0xBEEF") << reserved;
        for (qint32 slope : {16384, 16385, 130056, 544836, -16385, 2147483647})
            QTest::addRow("slope %d", slope) << recordBytes(612104, 1234, 1, 2048, 0, slope, -54, 48768);
        QTest::newRow("HW-TYPE 612255") << recordBytes(612255, 1234, 1, 2048, 0, 130056, 0, 48768);
        QTest::newRow("erased flash") << QByteArray(24, char(0xFF));
    }
    void readThenWriteKeepsTheRecord() {
        QFETCH(QByteArray, record);
        QCOMPARE(WriteCalibrationPage(sensor().link, reinterpret_cast<const std::uint8_t*>(record.constData()), 24), 1);
        toggleEditMode();
        clickOn(form::CALIBPAGE_ReadXFLASH);
        const qsizetype seen = m_sim->requests().size();
        clickOn(form::CALIBPAGE_WriteXFLASH);
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{"REQ 23 4352 24"});
        QCOMPARE(xflashRecord().toHex(' '), record.toHex(' '));
        // Twice over: what the write left on the fields is the record again.
        clickOn(form::CALIBPAGE_WriteXFLASH);
        QCOMPARE(xflashRecord().toHex(' '), record.toHex(' '));
    }

    // A hardware type the user picks is written, also the one the drop-down
    // showed for a number it does not list.
    void pickedHardwareTypeIsWritten() {
        const QByteArray record = recordBytes(612255, 1234, 1, 2048, 0, 130056, 0, 48768);
        QCOMPARE(WriteCalibrationPage(sensor().link, reinterpret_cast<const std::uint8_t*>(record.constData()), 24), 1);
        toggleEditMode();
        clickOn(form::CALIBPAGE_ReadXFLASH);
        const int shown = intValue(pages().calibData, form::CALIBDATAPAGE_DROPhwtype);
        QVERIFY(shown != 612255);
        pick(pages().calibData, form::CALIBDATAPAGE_DROPhwtype, shown);
        clickOn(form::CALIBPAGE_WriteXFLASH);
        QCOMPARE(i32At(xflashRecord(), 0), shown);
    }

    // A read shorter than the record fails and changes nothing.
    void shortXflashReadChangesNothing() {
        closeAndShutDown();
        m_sim.reset();
        // The read at connection is whole; the next ones bring 20 bytes.
        QVERIFY(startWithSensor({"--fault-command", "24", "--fault-from", "1", "--short-answer", "20"}));
        const CalibrationRecordValues before = sensor().calibration;
        const double slopeShown = realValue(pages().calibData, form::CALIBDATAPAGE_NUMcalSlope);
        toggleEditMode();
        clickOn(form::CALIBPAGE_ReadXFLASH);
        QCOMPARE(status(), QString("XFlash-Read-Error: answer too short!"));
        QVERIFY(std::memcmp(&before, &sensor().calibration, sizeof before) == 0);
        QCOMPARE(realValue(pages().calibData, form::CALIBDATAPAGE_NUMcalSlope), slopeShown);
    }

    // Both selectors on: the record is written first, then "Info".
    void headerAndLookup() {
        toggleEditMode();
        ui::SetCtrlAttribute(pages().calib, form::CALIBPAGE_RBTLookup, ui::kAttrDimmed, 0);
        clickOn(form::CALIBPAGE_RBTLookup);
        QCOMPARE(intValue(pages().calib, form::CALIBPAGE_RBTHeader), 1);
        QCOMPARE(intValue(pages().calib, form::CALIBPAGE_RBTLookup), 1);
        bool writtenFirst = false;
        m_popups.OnShow([&](const PopupShown&) { writtenFirst = m_sim->requests().contains("REQ 23 4352 24"); });
        clickOn(form::CALIBPAGE_WriteXFLASH);
        m_popups.OnShow({});
        QVERIFY(!m_popups.Shown().empty());
        const PopupShown& info = m_popups.Shown().back();
        QCOMPARE(QString::fromStdString(info.title), QString("Info"));
        QCOMPARE(QString::fromStdString(info.text), QString("No valid calibration file selected!"));
        QVERIFY(writtenFirst);
        // Both off: nothing to write.
        clickOn(form::CALIBPAGE_RBTLookup);
        clickOn(form::CALIBPAGE_RBTHeader);
        QCOMPARE(dimmed(pages().calib, form::CALIBPAGE_WriteXFLASH), 1);
    }

    // The hardware type fills in its defaults, and the evaluation end.
    void hardwareTypeDefaults() {
        toggleEditMode();
        ui::SetCtrlVal(pages().calibData, form::CALIBDATAPAGE_NUMxfSize, 77);
        pick(pages().calibData, form::CALIBDATAPAGE_DROPhwtype, 612138);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_DROPhwtype), 612138);
        QCOMPARE(realValue(pages().calibData, form::CALIBDATAPAGE_NUMcalSlope), 1.563);
        QCOMPARE(realValue(pages().calibSteps, form::CALIBSTEPSPAGE_NUMslope), 1.563);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMumRange), 6400);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMxfSize), 2048);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMxfDivisor), 1);
        QCOMPARE(intValue(pages().calibData, form::CALIBDATAPAGE_NUMumOffset), 0);
        QCOMPARE(intValue(pages().main, form::MAINPANEL_NEDITEdgeRight), 4096);
    }
};

QTEST_MAIN(TstCalibration)
#include "tst_calibration.moc"
