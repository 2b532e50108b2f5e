#include "calibration.h"

#include "acquisition_state.h"
#include "calibration_view.h"
#include "commands.h"
#include "events.h"
#include "form.h"
#include "gate.h"
#include "help.h"
#include "link.h"
#include "look.h"
#include "measurement_frame.h"
#include "page_shows.h"
#include "panels.h"
#include "popup.h"
#include "shared_data.h"
#include "status_line.h"
#include "ui.h"
#include "values.h"

CalibrationProcedure Calibration;

namespace {

using look::SetDimmed;

bool idle() { return Acquisition.state == kAcqIdle; }

// The sensor stores the slope x 16384 truncated toward zero: a slope smaller
// in magnitude than 1/16384 would reach it as 0, a line that turns every
// pixel value into the offset. It is refused and nothing is sent.
constexpr const char* kSlopeStoresZero = "SLOPE too small: it would be stored as 0! (at least 1/16384 = 0.000061035 um/pixel)";

// ---- the steps page ----

struct Step {
    int box, otherBox, accept, otherAccept, diameter, pixelDisplay;
    CalibrationPoint CalibrationProcedure::*point;
    bool CalibrationProcedure::*accepted;
};
constexpr Step kStep1{form::CALIBSTEPSPAGE_CheckStep1, form::CALIBSTEPSPAGE_CheckStep2,
                      form::CALIBSTEPSPAGE_ButtonAcceptObject1, form::CALIBSTEPSPAGE_ButtonAcceptObject2,
                      form::CALIBSTEPSPAGE_NUMdiameter1, form::CALIBSTEPSPAGE_NUMpixel1, &CalibrationProcedure::point1,
                      &CalibrationProcedure::accepted1};
constexpr Step kStep2{form::CALIBSTEPSPAGE_CheckStep2, form::CALIBSTEPSPAGE_CheckStep1,
                      form::CALIBSTEPSPAGE_ButtonAcceptObject2, form::CALIBSTEPSPAGE_ButtonAcceptObject1,
                      form::CALIBSTEPSPAGE_NUMdiameter2, form::CALIBSTEPSPAGE_NUMpixel2, &CalibrationProcedure::point2,
                      &CalibrationProcedure::accepted2};

// A checked step box: START goes to the sensor when no exchange waits (a
// running loop sends it between its turns and goes on), then RUN shows the
// live pixel value unless a loop already runs. RUN starts whatever START's
// outcome: the points come from RUN's frames and SAVE carries the values, and
// the outcome stays on the StatusLine for the 0.2 s before RUN (a link that
// is down ends RUN at its first frame with the time-out text).
void startStep() {
    SendCalibrationCommand(kCalibrationStart, 0, 0);
    ui::DelayWithEventProcessing(0.2);
    if (idle() && !Acquisition.cycleActive) StartRunCycle();
}

void stopNow();
void stopAndEndLoop();

int stepBox(const Step& s, int panel, int control, int event) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    if (event != ui::kEventValueChanged) return 0;
    const int page = Panels.calibSteps;
    if (IntValue(page, s.box)) {
        ui::SetCtrlVal(page, s.otherBox, 0);
        SetDimmed(page, s.accept, false);
        SetDimmed(page, s.otherAccept, true);
        WhenLinkFree(startStep);
    } else {
        SetDimmed(page, {s.accept, s.otherAccept}, true);
        // A running loop sends STOP after its turn and ends; with none running
        // the request waits for the next RUN or VIDEO, which sends STOP after
        // its first turn and ends.
        AtEndOfTurn(TurnRequest::CalibrationStop, stopAndEndLoop);
        Acquisition.state = kAcqIdle;
    }
    return 0;
}

int acceptButton(const Step& s, int panel, int control, int event) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    if (event == ui::kEventLeftClick) {
        Acquisition.state = kAcqIdle;
    } else if (event == ui::kEventCommit) {
        const int page = Panels.calibSteps;
        Calibration.*s.accepted = true;
        // The newest frame is the point; the step's display, written at the
        // window's pace, may still show an older one, so it gets the point:
        // what the user sees after ACCEPT is what CALC's line goes through.
        const std::uint16_t pixels = UnpackMeasurementFrame(MeasurementFrame).value;
        Calibration.*s.point = {double(pixels), double(unsigned(IntValue(page, s.diameter)))};
        ui::SetCtrlVal(page, s.pixelDisplay, int(pixels));
        AtEndOfTurn(TurnRequest::CalibrationStop, stopAndEndLoop);
        SetDimmed(page, form::CALIBSTEPSPAGE_ButtonDoFit, false);
        SetDimmed(page, s.accept, true);
        ui::SetCtrlVal(page, s.box, 0);
    }
    return 0;
}

void enableStepBoxes() {
    const int page = Panels.calibSteps;
    SetDimmed(page, {form::CALIBSTEPSPAGE_CheckStep1, form::CALIBSTEPSPAGE_CheckStep2}, false);
    ui::SetCtrlVal(page, form::CALIBSTEPSPAGE_CheckStep1, 0);
    ui::SetCtrlVal(page, form::CALIBSTEPSPAGE_CheckStep2, 0);
}

void saveNow() {
    DropTurnRequest(TurnRequest::CalibrationSave);
    SaveCalibrationToSensor();
}

void stopNow() {
    DropTurnRequest(TurnRequest::CalibrationStop);
    StopSensorCalibration();
}

// Served by a loop between its turns: the sensor leaves its calibration
// mode and the loop that showed it the objects ends.
void stopAndEndLoop() {
    StopSensorCalibration();
    Acquisition.state = kAcqIdle;
}

// ---- the record's pages ----

void writeXflash() {
    const int data = Panels.calibData, calib = Panels.calib;
    if (IntValue(calib, form::CALIBPAGE_RBTHeader)) {
        // Fields the user left alone give back what was read or computed.
        CalibrationRecordValues r = CalibrationRecord;
        TakeCalibrationDataFields(r);
        if (r.umSlopeX16384 == 0) {
            ShowStatusLine(kSlopeStoresZero);
            return;
        }
        CalibrationRecord = r;
        std::uint8_t bytes[proto::kCalibrationRecordSize];
        PackCalibrationRecord(r, bytes);
        WriteCalibrationPage(bytes, std::uint16_t(sizeof bytes));
        ShowRecordField(Panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope,
                        RecordFieldValue(data, form::CALIBDATAPAGE_NUMcalSlope));
    }
    // Writing the lookup table needs a calibration file, and none is ever loaded.
    if (IntValue(calib, form::CALIBPAGE_RBTLookup)) ui::MessagePopup("Info", "No valid calibration file selected!");
}

void readXflash() {
    std::uint8_t bytes[proto::kCalibrationRecordSize];
    // A failed or short read leaves everything as it was.
    if (ReadCalibrationPage(bytes, std::uint16_t(sizeof bytes)) != 1) return;
    UnpackCalibrationRecord(bytes, CalibrationRecord);
    ShowCalibrationRecord(true);
}

int helpOnly(int panel, int control, int event) {
    HelpOnRightClick(panel, control, event);
    return 0;
}

}  // namespace

void SaveCalibrationToSensor() {
    SendCalibrationCommand(kCalibrationSave, CalibrationRecord.umSlopeX16384, CalibrationRecord.umOffset);
}

void StopSensorCalibration() { SendCalibrationCommand(kCalibrationStop, 0, 0); }

void ResetCalibration() {
    Calibration = CalibrationProcedure{};
    ApplyCalibrationEditMode(false);
}

void ApplyCalibrationEditMode(bool on) {
    const int calib = Panels.calib, data = Panels.calibData;
    Calibration.editMode = on;
    look::SetVisible(calib,
                     {form::CALIBPAGE_WriteXFLASH, form::CALIBPAGE_ReadXFLASH, form::CALIBPAGE_RBTHeader,
                      form::CALIBPAGE_RBTLookup},
                     on);
    look::SetVisible(calib, form::CALIBPAGE_TEXTcalibInfo, !on);
    SetDimmed(calib, form::CALIBPAGE_RBTLookup, on);
    SetDimmed(data,
              {form::CALIBDATAPAGE_DROPhwtype, form::CALIBDATAPAGE_NUMserNo, form::CALIBDATAPAGE_NUMcalSlope,
               form::CALIBDATAPAGE_NUMumOffset, form::CALIBDATAPAGE_NUMumRange},
              !on);
    SetDimmed(data,
              {form::CALIBDATAPAGE_NUMxfSize, form::CALIBDATAPAGE_NUMxfDivisor, form::CALIBDATAPAGE_PICBTNcalibfile,
               form::CALIBDATAPAGE_TEXTcalibFile},
              true);
    ShowBusy(Busy::CalibrationEdit, on);
}

int CC_CheckStep1(int panel, int control, int event, void*, int, int) { return stepBox(kStep1, panel, control, event); }
int CC_CheckStep2(int panel, int control, int event, void*, int, int) { return stepBox(kStep2, panel, control, event); }

int CC_NUMdiameter1(int panel, int control, int event, void*, int, int) { return helpOnly(panel, control, event); }
int CC_NUMdiameter2(int panel, int control, int event, void*, int, int) { return helpOnly(panel, control, event); }
int CC_NUMslope(int panel, int control, int event, void*, int, int) { return helpOnly(panel, control, event); }
int CC_NUMoffset(int panel, int control, int event, void*, int, int) { return helpOnly(panel, control, event); }

int CC_ButtonAcceptObject1(int panel, int control, int event, void*, int, int) {
    return acceptButton(kStep1, panel, control, event);
}
int CC_ButtonAcceptObject2(int panel, int control, int event, void*, int, int) {
    return acceptButton(kStep2, panel, control, event);
}

int CC_ButtonDoFit(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    if (event != ui::kEventCommit) return 0;
    CalibrationProcedure& c = Calibration;
    const CalibrationFit fit = FitCalibration(c.point1, c.point2, c.accepted1, c.accepted2);
    if (!fit.ok) {
        // Two points at one pixel value give no line: nothing changes.
        ShowStatusLine("CALC not possible: both points lie at the same pixel!");
        return 0;
    }
    c.point1 = fit.point1;
    c.point2 = fit.point2;
    c.accepted1 = fit.accepted1;
    c.accepted2 = fit.accepted2;
    const int page = Panels.calibSteps;
    // The field shows five decimals; WRITE-XF stores the slope itself.
    ShowRecordField(page, form::CALIBSTEPSPAGE_NUMslope, fit.slope);
    ShowRecordField(page, form::CALIBSTEPSPAGE_NUMoffset, fit.offset);
    SetDimmed(page, form::CALIBSTEPSPAGE_ButtonSaveCalValues, false);
    SetDimmed(page, form::CALIBSTEPSPAGE_ButtonDoFit, true);
    return 0;
}

int CC_ButtonSaveCalValues(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    if (event == ui::kEventLeftClick) {
        SetStatusText("STORE new calibration values ...");
        ShowStatusTextOnLine();
        return 0;
    }
    if (event != ui::kEventCommit) return 0;
    const int page = Panels.calibSteps;
    const std::int32_t slope = StoredSlope(RecordFieldValue(page, form::CALIBSTEPSPAGE_NUMslope));
    if (slope == 0) {
        ShowStatusLine(kSlopeStoresZero);
        return 0;
    }
    CalibrationRecordValues& r = CalibrationRecord;
    r.umOffset = std::int32_t(static_cast<long long>(RecordFieldValue(page, form::CALIBSTEPSPAGE_NUMoffset)));
    r.umSlopeX16384 = slope;
    // The fields show what is stored.
    ShowRecordField(page, form::CALIBSTEPSPAGE_NUMoffset, r.umOffset);
    ShowRecordField(Panels.calibData, form::CALIBDATAPAGE_NUMumOffset, r.umOffset);
    ShowSlopeOnBothPages(r.umSlopeX16384 / 16384.0);
    if (idle()) WhenLinkFree(saveNow);
    else AtEndOfTurn(TurnRequest::CalibrationSave, SaveCalibrationToSensor);
    enableStepBoxes();
    return 0;
}

int CC_CBTNDiscardCalib(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    if (event == ui::kEventLeftClick) {
        ShowStatusLine("STOP calibration...");
        return 0;
    }
    if (event != ui::kEventCommit) return 0;
    if (idle()) WhenLinkFree(stopNow);
    else AtEndOfTurn(TurnRequest::CalibrationStop, stopAndEndLoop);
    SetDimmed(Panels.calibSteps,
              {form::CALIBSTEPSPAGE_ButtonAcceptObject1, form::CALIBSTEPSPAGE_ButtonAcceptObject2,
               form::CALIBSTEPSPAGE_ButtonDoFit},
              true);
    enableStepBoxes();
    return 0;
}

int CC_TEXTcalibration(int, int, int event, void*, int, int) {
    if (event != ui::kEventRightDoubleClick) return 0;
    ApplyCalibrationEditMode(!Calibration.editMode);
    ui::SetActiveTabPage(Panels.calib, form::CALIBPAGE_TABcalib, 1);
    return 0;
}

int CC_RBTHeader(int, int, int event, void*, int, int) {
    if (event == ui::kEventCommit)
        SetDimmed(Panels.calib, form::CALIBPAGE_WriteXFLASH,
                  !IntValue(Panels.calib, form::CALIBPAGE_RBTHeader) && !IntValue(Panels.calib, form::CALIBPAGE_RBTLookup));
    return 0;
}

int CC_RBTLookup(int panel, int control, int event, void* data, int d1, int d2) {
    return CC_RBTHeader(panel, control, event, data, d1, d2);
}

int CC_WriteXFLASH(int, int, int event, void*, int, int) {
    if (event == ui::kEventCommit) WhenLinkFree(writeXflash);
    return 0;
}

int CC_ReadXFLASH(int, int, int event, void*, int, int) {
    if (event == ui::kEventCommit) WhenLinkFree(readXflash);
    return 0;
}

int CC_DROPhwtype(int panel, int control, int event, void*, int, int) {
    if (event != ui::kEventCommit) return 0;
    const int data = Panels.calibData;
    ShowRecordField(data, form::CALIBDATAPAGE_NUMxfSize, 2048);
    ShowRecordField(data, form::CALIBDATAPAGE_NUMxfDivisor, 1);
    ShowRecordField(data, form::CALIBDATAPAGE_NUMumOffset, 0);
    // The user picked this order number, also when it is the one shown: the record gets it.
    ShowRecordField(panel, control, IntValue(panel, control));
    const HardwareDefaults d = HardwareDefaultsOf(std::uint32_t(IntValue(panel, control)));
    ShowSlopeOnBothPages(d.slope);
    ShowRecordField(data, form::CALIBDATAPAGE_NUMumRange, d.umRange);
    ShowEvaluationEnd(int(d.evaluationEnd));
    return 0;
}

int CC_PICBTNcalibfile(int, int, int event, void*, int, int) {
    if (event != ui::kEventCommit) return 0;
    ui::SetCtrlVal(Panels.calibData, form::CALIBDATAPAGE_TEXTcalibFile, "");
    ShowCalibrationRecord(false);
    return 0;
}

void InstallCalibrationCallbacks() {
    const struct {
        int PanelHandles::*panel;
        int control;
        ui::CtrlCallback callback;
    } bindings[] = {
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_CheckStep1, CC_CheckStep1},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_CheckStep2, CC_CheckStep2},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_NUMdiameter1, CC_NUMdiameter1},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_NUMdiameter2, CC_NUMdiameter2},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_ButtonAcceptObject1, CC_ButtonAcceptObject1},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_ButtonAcceptObject2, CC_ButtonAcceptObject2},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_ButtonDoFit, CC_ButtonDoFit},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_ButtonSaveCalValues, CC_ButtonSaveCalValues},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_CBTNDiscardCalib, CC_CBTNDiscardCalib},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_NUMslope, CC_NUMslope},
        {&PanelHandles::calibSteps, form::CALIBSTEPSPAGE_NUMoffset, CC_NUMoffset},
        {&PanelHandles::calib, form::CALIBPAGE_TEXTcalibration, CC_TEXTcalibration},
        {&PanelHandles::calib, form::CALIBPAGE_RBTHeader, CC_RBTHeader},
        {&PanelHandles::calib, form::CALIBPAGE_RBTLookup, CC_RBTLookup},
        {&PanelHandles::calib, form::CALIBPAGE_WriteXFLASH, CC_WriteXFLASH},
        {&PanelHandles::calib, form::CALIBPAGE_ReadXFLASH, CC_ReadXFLASH},
        {&PanelHandles::calibData, form::CALIBDATAPAGE_DROPhwtype, CC_DROPhwtype},
        {&PanelHandles::calibData, form::CALIBDATAPAGE_PICBTNcalibfile, CC_PICBTNcalibfile},
    };
    for (const auto& b : bindings) ui::InstallCtrlCallback(Panels.*b.panel, b.control, b.callback, nullptr);
    PageShows& shows = InstalledPageShows();
    shows.calibrationRecord = [] { ShowCalibrationRecord(); };
    shows.resolutionLine = [](const char* line) {
        ui::ReplaceTextBoxLine(Panels.calib, form::CALIBPAGE_TEXTcalibInfo, 3, line);
    };
}
