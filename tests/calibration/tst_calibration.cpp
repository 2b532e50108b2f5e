// The two-point calibration and the calibration record on the real window,
// against the simulator: the wire sequence of a whole procedure, requests
// left for the next loop, START during RUN, the XFLASH buttons and the
// calibration-data edit mode.
#include <QtTest>

#include <QTimer>

#include <cstring>
#include <functional>

#include "acquisition_state.h"
#include "calibration.h"
#include "commands.h"
#include "link.h"
#include "panel_fixture.h"
#include "popup.h"
#include "shared_data.h"

using namespace panel_fixture;
using ui::testing::PopupKind;
using ui::testing::PopupShown;
using ui::testing::ScriptedPopups;

namespace {

QString status() { return text(Panels.main, form::MAINPANEL_TEXTstatus); }
void after(int ms, std::function<void()> during) { QTimer::singleShot(ms, during); }

QList<QByteArray> without(QList<QByteArray> requests, const QByteArray& request) {
    requests.removeAll(request);
    return requests;
}

int dimmed(int panel, int control) { return attribute(panel, control, ui::kAttrDimmed); }
int visible(int panel, int control) { return attribute(panel, control, ui::kAttrVisible); }

void rightDoubleClick(int control) {
    QWidget* w = widgetOf(control);
    QVERIFY(w);
    QTest::mouseDClick(w, Qt::RightButton);
}

void toggleEditMode() {
    ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, 2);
    rightDoubleClick(form::CALIBPAGE_TEXTcalibration);
}

QByteArray xflashRecord() {
    std::uint8_t bytes[proto::kCalibrationRecordSize];
    if (ReadCalibrationPage(bytes, sizeof bytes) != 1) return {};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

class TstCalibration : public QObject, public PanelSession {
    Q_OBJECT
    ScriptedPopups m_popups;

    // Checks a step box, which runs RUN; the object is accepted 300 ms later.
    void takePoint(int box, int diameterField, int diameter, int accept) {
        ui::SetCtrlVal(Panels.calibSteps, diameterField, diameter);
        after(300, [accept] { clickOn(accept); });
        clickOn(box);
        QVERIFY(!Acquisition.cycleActive);
    }

private slots:
    void init() {
        // Each calibration START puts the next object in the light band.
        QVERIFY(startWithSensor({"--objects", "250,690"}));
        ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, 2);
    }
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
        m_sim.reset();
    }

    // The typical run: START, STOP; START, STOP; CALC; SAVE with the block.
    void typicalRun() {
        const qsizetype seen = m_sim->requests().size();
        takePoint(form::CALIBSTEPSPAGE_CheckStep1, form::CALIBSTEPSPAGE_NUMdiameter1, 8000,
                  form::CALIBSTEPSPAGE_ButtonAcceptObject1);
        takePoint(form::CALIBSTEPSPAGE_CheckStep2, form::CALIBSTEPSPAGE_NUMdiameter2, 22000,
                  form::CALIBSTEPSPAGE_ButtonAcceptObject2);
        QVERIFY(Calibration.accepted1 && Calibration.accepted2);
        // The live value of each object when its ACCEPT came.
        const double pixel1 = Calibration.point1.pixels, pixel2 = Calibration.point2.pixels;
        QVERIFY2(std::abs(pixel1 - 250) <= 2, qPrintable(QString::number(pixel1)));
        QVERIFY2(std::abs(pixel2 - 690) <= 2, qPrintable(QString::number(pixel2)));
        QCOMPARE(Calibration.point1.micrometres, 8000.0);
        QCOMPARE(dimmed(Panels.calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit), 0);

        clickOn(form::CALIBSTEPSPAGE_ButtonDoFit);
        QVERIFY(!Calibration.accepted1 && !Calibration.accepted2);
        const double slope = (22000.0 - 8000.0) / (pixel2 - pixel1);
        QCOMPARE(realValue(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope), std::round(slope * 1e5) / 1e5);
        QCOMPARE(intValue(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMoffset), int(std::round(8000 - slope * pixel1)));
        QCOMPARE(dimmed(Panels.calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit), 1);

        const double slopeShown = realValue(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope);
        clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
        QCOMPARE(status(), QString("SAVE calibration ... -> Ok!"));
        const QList<QByteArray> wire = without(requestsSince(*m_sim, seen), "REQ 8 0 0");
        QCOMPARE(wire, (QList<QByteArray>{"REQ 12 1 0", "REQ 12 0 0", "REQ 12 1 0", "REQ 12 0 0", "REQ 12 2 8"}));
        // The sensor keeps the 8-byte block: slope x 16384 then offset, low byte first.
        const QByteArray record = xflashRecord();
        QCOMPARE(proto::getU32(reinterpret_cast<const std::uint8_t*>(record.constData()) + 12),
                 std::uint32_t(CalibrationRecord.umSlopeX16384));
        QCOMPARE(std::int32_t(proto::getU32(reinterpret_cast<const std::uint8_t*>(record.constData()) + 16)),
                 CalibrationRecord.umOffset);
        // Stored: the slope the field showed, times 16384, truncated; shown: what is stored.
        QCOMPARE(CalibrationRecord.umSlopeX16384, std::int32_t(std::trunc(slopeShown * 16384)));
        QCOMPARE(realValue(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope),
                 std::round(CalibrationRecord.umSlopeX16384 / 16384.0 * 1e5) / 1e5);
        QCOMPARE(intValue(Panels.calibSteps, form::CALIBSTEPSPAGE_CheckStep1), 0);
        QCOMPARE(dimmed(Panels.calibSteps, form::CALIBSTEPSPAGE_CheckStep2), 0);
    }

    // An ACCEPT whose commit comes when no loop runs: the next RUN shows one
    // frame, sends STOP and stops.
    void acceptAfterTheLoopEnded() {
        ui::SetCtrlAttribute(Panels.calibSteps, form::CALIBSTEPSPAGE_ButtonAcceptObject1, ui::kAttrDimmed, 0);
        clickOn(form::CALIBSTEPSPAGE_ButtonAcceptObject1);
        QCOMPARE(Acquisition.calibrationStopRequest, 1);
        const qsizetype seen = m_sim->requests().size();
        clickOn(form::MAINPANEL_BTNRun);
        QCOMPARE(requestsSince(*m_sim, seen), (QList<QByteArray>{"REQ 8 0 0", "REQ 12 0 0"}));
        QCOMPARE(Acquisition.state, int(kAcqIdle));
        QCOMPARE(Acquisition.calibrationStopRequest, 0);
    }

    // The step box during RUN: START goes out between two turns, RUN goes on,
    // no second loop starts.
    void stepBoxDuringRun() {
        const qsizetype seen = m_sim->requests().size();
        int loopsSeen = 0;
        after(200, [] { clickOn(form::CALIBSTEPSPAGE_CheckStep1); });
        after(500, [&] {
            loopsSeen = Acquisition.cycleActive ? 1 : 0;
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
        Calibration.point1 = {500, 8000};
        Calibration.point2 = {500, 22000};
        Calibration.accepted1 = Calibration.accepted2 = true;
        ui::SetCtrlVal(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope, 3.5);
        ui::SetCtrlAttribute(Panels.calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit, ui::kAttrDimmed, 0);
        clickOn(form::CALIBSTEPSPAGE_ButtonDoFit);
        QCOMPARE(status(), QString("CALC not possible: both points lie at the same pixel!"));
        QCOMPARE(realValue(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope), 3.5);
        QVERIFY(Calibration.accepted1 && Calibration.accepted2);
        QCOMPARE(dimmed(Panels.calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit), 0);
    }

    // WRITE-XF stores the slope truncated and shows what is stored.
    void writeXfTruncates() {
        ui::SetCtrlVal(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope, 1.563);
        ui::SetCtrlVal(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMoffset, -12);
        clickOn(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
        QCOMPARE(CalibrationRecord.umSlopeX16384, 25608);
        QCOMPARE(CalibrationRecord.umOffset, -12);
        QCOMPARE(realValue(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope), 1.56299);
        QCOMPARE(realValue(Panels.calibData, form::CALIBDATAPAGE_NUMcalSlope), 1.56299);
        QCOMPARE(intValue(Panels.calibData, form::CALIBDATAPAGE_NUMumOffset), -12);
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
        ui::GetActiveTabPage(Panels.calib, form::CALIBPAGE_TABcalib, &page);
        QCOMPARE(page, 1);
        for (int c : {form::CALIBPAGE_WriteXFLASH, form::CALIBPAGE_ReadXFLASH, form::CALIBPAGE_RBTHeader,
                      form::CALIBPAGE_RBTLookup})
            QCOMPARE(visible(Panels.calib, c), on ? 1 : 0);
        QCOMPARE(visible(Panels.calib, form::CALIBPAGE_TEXTcalibInfo), on ? 0 : 1);
        for (int c : {form::CALIBDATAPAGE_DROPhwtype, form::CALIBDATAPAGE_NUMserNo, form::CALIBDATAPAGE_NUMcalSlope,
                      form::CALIBDATAPAGE_NUMumOffset, form::CALIBDATAPAGE_NUMumRange})
            QCOMPARE(dimmed(Panels.calibData, c), on ? 0 : 1);
        for (int c : {form::CALIBDATAPAGE_NUMxfSize, form::CALIBDATAPAGE_NUMxfDivisor, form::CALIBDATAPAGE_PICBTNcalibfile})
            QCOMPARE(dimmed(Panels.calibData, c), 1);
        QCOMPARE(dimmed(Panels.main, form::MAINPANEL_BTNSend), on ? 1 : 0);
        QCOMPARE(dimmed(Panels.main, form::MAINPANEL_BTNGet), on ? 1 : 0);
        if (on) QCOMPARE(dimmed(Panels.calib, form::CALIBPAGE_RBTLookup), 1);
    }

    // XFLASH read then write without changes sends back the same 24 bytes,
    // the reserved ones included.
    void readThenWriteKeepsTheRecord() {
        QByteArray original = xflashRecord();
        QCOMPARE(original.size(), 24);
        original[10] = char(0xEF);
        original[11] = char(0xBE);
        QCOMPARE(WriteCalibrationPage(reinterpret_cast<const std::uint8_t*>(original.constData()), 24), 1);
        toggleEditMode();
        clickOn(form::CALIBPAGE_ReadXFLASH);
        QCOMPARE(int(CalibrationRecord.reserved), 0xBEEF);
        const qsizetype seen = m_sim->requests().size();
        clickOn(form::CALIBPAGE_WriteXFLASH);
        QCOMPARE(requestsSince(*m_sim, seen), QList<QByteArray>{"REQ 23 4352 24"});
        QCOMPARE(xflashRecord().toHex(), original.toHex());
    }

    // A read shorter than the record fails and changes nothing.
    void shortXflashReadChangesNothing() {
        closeAndShutDown();
        m_sim.reset();
        // The read at connection is whole; the next ones bring 20 bytes.
        QVERIFY(startWithSensor({"--fault-command", "24", "--fault-from", "1", "--short-answer", "20"}));
        const CalibrationRecordValues before = CalibrationRecord;
        const double slopeShown = realValue(Panels.calibData, form::CALIBDATAPAGE_NUMcalSlope);
        toggleEditMode();
        clickOn(form::CALIBPAGE_ReadXFLASH);
        QCOMPARE(status(), QString("XFlash-Read-Error: answer too short!"));
        QVERIFY(std::memcmp(&before, &CalibrationRecord, sizeof before) == 0);
        QCOMPARE(realValue(Panels.calibData, form::CALIBDATAPAGE_NUMcalSlope), slopeShown);
    }

    // Both selectors on: the record is written first, then "Info".
    void headerAndLookup() {
        toggleEditMode();
        ui::SetCtrlAttribute(Panels.calib, form::CALIBPAGE_RBTLookup, ui::kAttrDimmed, 0);
        clickOn(form::CALIBPAGE_RBTLookup);
        QCOMPARE(intValue(Panels.calib, form::CALIBPAGE_RBTHeader), 1);
        QCOMPARE(intValue(Panels.calib, form::CALIBPAGE_RBTLookup), 1);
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
        QCOMPARE(dimmed(Panels.calib, form::CALIBPAGE_WriteXFLASH), 1);
    }

    // The hardware type fills in its defaults, and the evaluation end.
    void hardwareTypeDefaults() {
        toggleEditMode();
        ui::SetCtrlVal(Panels.calibData, form::CALIBDATAPAGE_NUMxfSize, 77);
        pick(Panels.calibData, form::CALIBDATAPAGE_DROPhwtype, 612138);
        QCOMPARE(intValue(Panels.calibData, form::CALIBDATAPAGE_DROPhwtype), 612138);
        QCOMPARE(realValue(Panels.calibData, form::CALIBDATAPAGE_NUMcalSlope), 1.563);
        QCOMPARE(realValue(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope), 1.563);
        QCOMPARE(intValue(Panels.calibData, form::CALIBDATAPAGE_NUMumRange), 6400);
        QCOMPARE(intValue(Panels.calibData, form::CALIBDATAPAGE_NUMxfSize), 2048);
        QCOMPARE(intValue(Panels.calibData, form::CALIBDATAPAGE_NUMxfDivisor), 1);
        QCOMPARE(intValue(Panels.calibData, form::CALIBDATAPAGE_NUMumOffset), 0);
        QCOMPARE(intValue(Panels.main, form::MAINPANEL_NEDITEdgeRight), 4096);
    }
};

QTEST_MAIN(TstCalibration)
#include "tst_calibration.moc"
