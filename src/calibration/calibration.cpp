#include "calibration.h"

#include <cstdint>

#include "acquisition_state.h"
#include "calibration_shows_from_acquisition.h"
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
#include "panel_window.h"
#include "popup.h"
#include "session.h"
#include "status_line.h"
#include "ui.h"
#include "values.h"
#include "calibration_shows_for_shell.h"

namespace {

using look::SetDimmed;

// Every callback of the CALIB pages is installed with its feature as data.
CalibrationFeature& featureOf(void* data) { return *static_cast<CalibrationFeature*>(data); }

bool idle(const CalibrationFeature& f) { return f.ctx.session.acquisition.state == kAcqIdle; }

// Hands `work` on this feature to its link's gate. The work is known by its
// function, so asked again while it waits it still runs once.
void whenLinkFree(CalibrationFeature& f, void (*work)(CalibrationFeature&)) {
    WhenLinkFree(f.ctx.session.link,
                 GateWork{[&f, work] { work(f); }, reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(work))});
}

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
void startStep(CalibrationFeature& f) {
    SendCalibrationCommand(f.ctx.session.link, kCalibrationStart, 0, 0);
    ui::DelayWithEventProcessing(0.2);
    const AcquisitionShared& a = f.ctx.session.acquisition;
    if (a.state == kAcqIdle && !a.cycleActive) StartRunCycle(f.ctx);
}

// Served by a loop between its turns: the sensor leaves its calibration
// mode and the loop that showed it the objects ends.
void stopAndEndLoop(CalibrationFeature& f) {
    StopSensorCalibration(f.ctx.session.link);
    f.ctx.session.acquisition.state = kAcqIdle;
}

void leaveStopForLoop(CalibrationFeature& f) {
    AtEndOfTurn(f.ctx.session.link, TurnRequest::CalibrationStop, [&f] { stopAndEndLoop(f); });
}

int stepBox(CalibrationFeature& f, const Step& s, int panel, int control, int event) {
    if (HelpOnRightClick(f.ctx.window, panel, control, event)) return 0;
    if (event != ui::kEventValueChanged) return 0;
    const int page = f.ctx.window.panels.calibSteps;
    if (IntValue(page, s.box)) {
        ui::SetCtrlVal(page, s.otherBox, 0);
        SetDimmed(page, s.accept, false);
        SetDimmed(page, s.otherAccept, true);
        whenLinkFree(f, startStep);
    } else {
        SetDimmed(page, {s.accept, s.otherAccept}, true);
        // A running loop sends STOP after its turn and ends; with none running
        // the request waits for the next RUN or VIDEO, which sends STOP after
        // its first turn and ends.
        leaveStopForLoop(f);
        f.ctx.session.acquisition.state = kAcqIdle;
    }
    return 0;
}

int acceptButton(CalibrationFeature& f, const Step& s, int panel, int control, int event) {
    if (HelpOnRightClick(f.ctx.window, panel, control, event)) return 0;
    if (event == ui::kEventLeftClick) {
        f.ctx.session.acquisition.state = kAcqIdle;
    } else if (event == ui::kEventCommit) {
        const int page = f.ctx.window.panels.calibSteps;
        f.procedure.*s.accepted = true;
        // The newest frame is the point; the step's display, written at the
        // window's pace, may still show an older one, so it gets the point:
        // what the user sees after ACCEPT is what CALC's line goes through.
        const std::uint16_t pixels = UnpackMeasurementFrame(f.ctx.session.measurement).value;
        f.procedure.*s.point = {double(pixels), double(unsigned(IntValue(page, s.diameter)))};
        ui::SetCtrlVal(page, s.pixelDisplay, int(pixels));
        leaveStopForLoop(f);
        SetDimmed(page, form::CALIBSTEPSPAGE_ButtonDoFit, false);
        SetDimmed(page, s.accept, true);
        ui::SetCtrlVal(page, s.box, 0);
    }
    return 0;
}

void enableStepBoxes(CalibrationFeature& f) {
    const int page = f.ctx.window.panels.calibSteps;
    SetDimmed(page, {form::CALIBSTEPSPAGE_CheckStep1, form::CALIBSTEPSPAGE_CheckStep2}, false);
    ui::SetCtrlVal(page, form::CALIBSTEPSPAGE_CheckStep1, 0);
    ui::SetCtrlVal(page, form::CALIBSTEPSPAGE_CheckStep2, 0);
}

void saveNow(CalibrationFeature& f) {
    DropTurnRequest(f.ctx.session.link, TurnRequest::CalibrationSave);
    SaveCalibrationToSensor(f.ctx.session);
}

void stopNow(CalibrationFeature& f) {
    DropTurnRequest(f.ctx.session.link, TurnRequest::CalibrationStop);
    StopSensorCalibration(f.ctx.session.link);
}

// ---- the record's pages ----

void writeXflash(CalibrationFeature& f) {
    const PanelHandles& panels = f.ctx.window.panels;
    const int data = panels.calibData, calib = panels.calib;
    if (IntValue(calib, form::CALIBPAGE_RBTHeader)) {
        // Fields the user left alone give back what was read or computed.
        CalibrationRecordValues r = f.ctx.session.calibration;
        TakeCalibrationDataFields(f, r);
        if (r.umSlopeX16384 == 0) {
            ShowStatusLine(f.ctx.window, kSlopeStoresZero);
            return;
        }
        f.ctx.session.calibration = r;
        std::uint8_t bytes[proto::kCalibrationRecordSize];
        PackCalibrationRecord(r, bytes);
        WriteCalibrationPage(f.ctx.session.link, bytes, std::uint16_t(sizeof bytes));
        ShowRecordField(f.given, panels.calibSteps, form::CALIBSTEPSPAGE_NUMslope,
                        RecordFieldValue(f.given, data, form::CALIBDATAPAGE_NUMcalSlope));
    }
    // Writing the lookup table needs a calibration file, and none is ever loaded.
    if (IntValue(calib, form::CALIBPAGE_RBTLookup)) ui::MessagePopup("Info", "No valid calibration file selected!");
}

void readXflash(CalibrationFeature& f) {
    std::uint8_t bytes[proto::kCalibrationRecordSize];
    // A failed or short read leaves everything as it was.
    if (ReadCalibrationPage(f.ctx.session.link, bytes, std::uint16_t(sizeof bytes)) != 1) return;
    UnpackCalibrationRecord(bytes, f.ctx.session.calibration);
    ShowCalibrationRecord(f, true);
}

int helpOnly(void* data, int panel, int control, int event) {
    HelpOnRightClick(featureOf(data).ctx.window, panel, control, event);
    return 0;
}

}  // namespace

void SaveCalibrationToSensor(SensorSession& session) {
    SendCalibrationCommand(session.link, kCalibrationSave, session.calibration.umSlopeX16384,
                           session.calibration.umOffset);
}

void StopSensorCalibration(Link& link) { SendCalibrationCommand(link, kCalibrationStop, 0, 0); }

void ResetCalibration(CalibrationFeature& f) {
    f.procedure = CalibrationProcedure{};
    ApplyCalibrationEditMode(f, false);
}

void ApplyCalibrationEditMode(CalibrationFeature& f, bool on) {
    const int calib = f.ctx.window.panels.calib, data = f.ctx.window.panels.calibData;
    f.procedure.editMode = on;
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
    ShowBusy(f.ctx.shows, Busy::CalibrationEdit, on);
}

int CC_CheckStep1(int panel, int control, int event, void* data, int, int) {
    return stepBox(featureOf(data), kStep1, panel, control, event);
}
int CC_CheckStep2(int panel, int control, int event, void* data, int, int) {
    return stepBox(featureOf(data), kStep2, panel, control, event);
}

int CC_NUMdiameter1(int panel, int control, int event, void* data, int, int) { return helpOnly(data, panel, control, event); }
int CC_NUMdiameter2(int panel, int control, int event, void* data, int, int) { return helpOnly(data, panel, control, event); }
int CC_NUMslope(int panel, int control, int event, void* data, int, int) { return helpOnly(data, panel, control, event); }
int CC_NUMoffset(int panel, int control, int event, void* data, int, int) { return helpOnly(data, panel, control, event); }

int CC_ButtonAcceptObject1(int panel, int control, int event, void* data, int, int) {
    return acceptButton(featureOf(data), kStep1, panel, control, event);
}
int CC_ButtonAcceptObject2(int panel, int control, int event, void* data, int, int) {
    return acceptButton(featureOf(data), kStep2, panel, control, event);
}

int CC_ButtonDoFit(int panel, int control, int event, void* data, int, int) {
    CalibrationFeature& f = featureOf(data);
    if (HelpOnRightClick(f.ctx.window, panel, control, event)) return 0;
    if (event != ui::kEventCommit) return 0;
    CalibrationProcedure& c = f.procedure;
    const CalibrationFit fit = FitCalibration(c.point1, c.point2, c.accepted1, c.accepted2);
    if (!fit.ok) {
        // Two points at one pixel value give no line: nothing changes.
        ShowStatusLine(f.ctx.window, "CALC not possible: both points lie at the same pixel!");
        return 0;
    }
    c.point1 = fit.point1;
    c.point2 = fit.point2;
    c.accepted1 = fit.accepted1;
    c.accepted2 = fit.accepted2;
    const int page = f.ctx.window.panels.calibSteps;
    // The field shows five decimals; WRITE-XF stores the slope itself.
    ShowRecordField(f.given, page, form::CALIBSTEPSPAGE_NUMslope, fit.slope);
    ShowRecordField(f.given, page, form::CALIBSTEPSPAGE_NUMoffset, fit.offset);
    SetDimmed(page, form::CALIBSTEPSPAGE_ButtonSaveCalValues, false);
    SetDimmed(page, form::CALIBSTEPSPAGE_ButtonDoFit, true);
    return 0;
}

int CC_ButtonSaveCalValues(int panel, int control, int event, void* data, int, int) {
    CalibrationFeature& f = featureOf(data);
    SensorSession& session = f.ctx.session;
    if (HelpOnRightClick(f.ctx.window, panel, control, event)) return 0;
    if (event == ui::kEventLeftClick) {
        session.link.setStatusText("STORE new calibration values ...");
        session.link.showStatusOnLine();
        return 0;
    }
    if (event != ui::kEventCommit) return 0;
    const int page = f.ctx.window.panels.calibSteps;
    const std::int32_t slope = StoredSlope(RecordFieldValue(f.given, page, form::CALIBSTEPSPAGE_NUMslope));
    if (slope == 0) {
        ShowStatusLine(f.ctx.window, kSlopeStoresZero);
        return 0;
    }
    CalibrationRecordValues& r = session.calibration;
    r.umOffset = std::int32_t(static_cast<long long>(RecordFieldValue(f.given, page, form::CALIBSTEPSPAGE_NUMoffset)));
    r.umSlopeX16384 = slope;
    // The fields show what is stored.
    ShowRecordField(f.given, page, form::CALIBSTEPSPAGE_NUMoffset, r.umOffset);
    ShowRecordField(f.given, f.ctx.window.panels.calibData, form::CALIBDATAPAGE_NUMumOffset, r.umOffset);
    ShowSlopeOnBothPages(f, r.umSlopeX16384 / 16384.0);
    if (idle(f)) whenLinkFree(f, saveNow);
    else AtEndOfTurn(session.link, TurnRequest::CalibrationSave, [&session] { SaveCalibrationToSensor(session); });
    enableStepBoxes(f);
    return 0;
}

int CC_CBTNDiscardCalib(int panel, int control, int event, void* data, int, int) {
    CalibrationFeature& f = featureOf(data);
    if (HelpOnRightClick(f.ctx.window, panel, control, event)) return 0;
    if (event == ui::kEventLeftClick) {
        ShowStatusLine(f.ctx.window, "STOP calibration...");
        return 0;
    }
    if (event != ui::kEventCommit) return 0;
    if (idle(f)) whenLinkFree(f, stopNow);
    else leaveStopForLoop(f);
    SetDimmed(f.ctx.window.panels.calibSteps,
              {form::CALIBSTEPSPAGE_ButtonAcceptObject1, form::CALIBSTEPSPAGE_ButtonAcceptObject2,
               form::CALIBSTEPSPAGE_ButtonDoFit},
              true);
    enableStepBoxes(f);
    return 0;
}

int CC_TEXTcalibration(int, int, int event, void* data, int, int) {
    if (event != ui::kEventRightDoubleClick) return 0;
    CalibrationFeature& f = featureOf(data);
    ApplyCalibrationEditMode(f, !f.procedure.editMode);
    ui::SetActiveTabPage(f.ctx.window.panels.calib, form::CALIBPAGE_TABcalib, 1);
    return 0;
}

int CC_RBTHeader(int, int, int event, void* data, int, int) {
    if (event == ui::kEventCommit) {
        const int calib = featureOf(data).ctx.window.panels.calib;
        SetDimmed(calib, form::CALIBPAGE_WriteXFLASH,
                  !IntValue(calib, form::CALIBPAGE_RBTHeader) && !IntValue(calib, form::CALIBPAGE_RBTLookup));
    }
    return 0;
}

int CC_RBTLookup(int panel, int control, int event, void* data, int d1, int d2) {
    return CC_RBTHeader(panel, control, event, data, d1, d2);
}

int CC_WriteXFLASH(int, int, int event, void* data, int, int) {
    if (event == ui::kEventCommit) whenLinkFree(featureOf(data), writeXflash);
    return 0;
}

int CC_ReadXFLASH(int, int, int event, void* data, int, int) {
    if (event == ui::kEventCommit) whenLinkFree(featureOf(data), readXflash);
    return 0;
}

int CC_DROPhwtype(int panel, int control, int event, void* data, int, int) {
    if (event != ui::kEventCommit) return 0;
    CalibrationFeature& f = featureOf(data);
    const int page = f.ctx.window.panels.calibData;
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMxfSize, 2048);
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMxfDivisor, 1);
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMumOffset, 0);
    // The user picked this order number, also when it is the one shown: the record gets it.
    ShowRecordField(f.given, panel, control, IntValue(panel, control));
    const HardwareDefaults d = HardwareDefaultsOf(std::uint32_t(IntValue(panel, control)));
    ShowSlopeOnBothPages(f, d.slope);
    ShowRecordField(f.given, page, form::CALIBDATAPAGE_NUMumRange, d.umRange);
    ShowEvaluationEnd(f.ctx.shows, int(d.evaluationEnd));
    return 0;
}

int CC_PICBTNcalibfile(int, int, int event, void* data, int, int) {
    if (event != ui::kEventCommit) return 0;
    CalibrationFeature& f = featureOf(data);
    ui::SetCtrlVal(f.ctx.window.panels.calibData, form::CALIBDATAPAGE_TEXTcalibFile, "");
    ShowCalibrationRecord(f, false);
    return 0;
}

void InstallCalibrationCallbacks(CalibrationFeature& feature) {
    InstallCalibrationShowsForShell(feature.ctx);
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
    CalibrationFeature* f = &feature;
    const PanelHandles& panels = feature.ctx.window.panels;
    for (const auto& b : bindings) ui::InstallCtrlCallback(panels.*b.panel, b.control, b.callback, f);
    PageShows& shows = feature.ctx.shows;
    shows.calibrationRecord = [f] { ShowCalibrationRecord(*f); };
    shows.resolutionLine = [f](const char* line) {
        ui::ReplaceTextBoxLine(f->ctx.window.panels.calib, form::CALIBPAGE_TEXTcalibInfo, 3, line);
    };
    InstallCalibrationShowsFromAcquisition(feature.ctx);
}
