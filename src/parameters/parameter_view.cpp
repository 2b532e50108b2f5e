/*
 * Carries the session's parameter frame between the window's controls and memory, with one table
 * of control and field pairs serving both directions. Building walks the table from control to
 * field; applying first corrects the frame, then walks it from field to control and refreshes the
 * displays derived from the frame. Both work in place on the frame held in the session, so a later
 * reader of the session sees the result without a copy. The threshold slider stays outside the
 * table and is settled after it, because its meaning depends on the mode field the table carries.
 */
#include "parameter_view.h"

#include <cstddef>
#include <initializer_list>

#include "acquisition_state.h"
#include "calibration_record.h"
#include "form.h"
#include "look.h"
#include "model.h"
#include "page_shows.h"
#include "panel_context.h"
#include "panel_window.h"
#include "panels.h"
#include "parameter_controls.h"
#include "parameter_frame.h"
#include "session.h"
#include "ui.h"

namespace {

// One control per field; the threshold slider is handled apart because the
// mode picks its field.
struct FieldControl {
    // Both member pointers are resolved only at use, against the handles and the frame of the
    // context passed in, so the constant table holds no handle and works for any panel context.
    int PanelHandles::*panel;
    int control;
    std::uint16_t ParameterFrameRecord::*field;
};

// A row added here is read by BuildParameterFrame and shown by ApplyParameterFrame without further
// code. The rows span five panels, so each one names its panel as well as its control.
constexpr FieldControl kFieldControls[] = {
    {&PanelHandles::eval, form::EVALPAGE_DROPpolarity, &ParameterFrameRecord::Polarity},
    {&PanelHandles::eval, form::EVALPAGE_DROPoutmode, &ParameterFrameRecord::DigitalOutMode},
    {&PanelHandles::eval, form::EVALPAGE_DROPevalmode, &ParameterFrameRecord::EvalMode},
    {&PanelHandles::eval, form::EVALPAGE_DROPaverage, &ParameterFrameRecord::Average},
    {&PanelHandles::eval, form::EVALPAGE_NEDITToleranceUP, &ParameterFrameRecord::UpperTolerance},
    {&PanelHandles::eval, form::EVALPAGE_NEDITToleranceLO, &ParameterFrameRecord::LowerTolerance},
    {&PanelHandles::eval, form::EVALPAGE_DROPanaMode, &ParameterFrameRecord::AnalogOutMode},
    {&PanelHandles::eval, form::EVALPAGE_DROPzoomMode, &ParameterFrameRecord::AnalogZoomMode},
    {&PanelHandles::eval, form::EVALPAGE_DROPintrgMode, &ParameterFrameRecord::IntTriggerMode},
    {&PanelHandles::eval, form::EVALPAGE_NUMtrgPix, &ParameterFrameRecord::TriggerPixel},
    {&PanelHandles::eval, form::EVALPAGE_NEDITTeach, &ParameterFrameRecord::TeachValue},
    {&PanelHandles::optics, form::OPTICSPAGE_DROP_Trig0Mode, &ParameterFrameRecord::ExtIn0TriggMode},
    {&PanelHandles::optics, form::OPTICSPAGE_DROP_Trig1Mode, &ParameterFrameRecord::ExtIn1TriggMode},
    {&PanelHandles::optics, form::OPTICSPAGE_SLIDEpower, &ParameterFrameRecord::Power},
    {&PanelHandles::optics, form::OPTICSPAGE_DROPvthdmode, &ParameterFrameRecord::VideoThdMode},
    {&PanelHandles::optics, form::OPTICSPAGE_DROPhardware, &ParameterFrameRecord::HardwareMode},
    {&PanelHandles::optics, form::OPTICSPAGE_DROP_FilterType, &ParameterFrameRecord::FilterType},
    {&PanelHandles::optics, form::OPTICSPAGE_DROPopMode, &ParameterFrameRecord::CcdOperationMode},
    {&PanelHandles::recorder, form::RECORDERPAGE_DROPrs232mode, &ParameterFrameRecord::Rs232Mode},
    {&PanelHandles::connect, form::CONNECTPAGE_DROPBaudRate, &ParameterFrameRecord::Rs232Baudrate},
    {&PanelHandles::main, form::MAINPANEL_NEDITEdgeLeft, &ParameterFrameRecord::EvalBegin},
    {&PanelHandles::main, form::MAINPANEL_NEDITEdgeRight, &ParameterFrameRecord::EvalEnd},
};


// A control that holds no value (an empty drop-down) leaves the field alone.
void readInto(int panel, int control, std::uint16_t& field) {
    // The control delivers an int and the field keeps its low 16 bits: 500 stays 500, while -1
    // would become 65535 and 65536 would become 0.
    int v = 0;
    if (ui::GetCtrlVal(panel, control, &v) == ui::kOk) field = std::uint16_t(v);
}

// Writes exactly kVideoSamples entries, so the line passed in must have at least that many.
void fillLine(std::uint16_t* line, int level) {
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) line[i] = std::uint16_t(level);
}

// The label is looked up with the frame's EvalMode as list index, not with the drop-down's current
// selection, so the frame must be up to date first. If the lookup fails, the main panel keeps its
// previous text.
void showEvalModeText(PanelContext& ctx) {
    const PanelHandles& panels = ctx.window.panels;
    char label[128] = "";
    if (ui::GetLabelFromIndex(panels.eval, form::EVALPAGE_DROPevalmode, ctx.session.parameters.EvalMode, label,
                              sizeof label) == ui::kOk)
        ui::SetCtrlVal(panels.main, form::MAINPANEL_TEXTevalMode, label);
}

// The coupling runs first, so the write below has the last word on the output mode drop-down. It
// also has to follow the table loop of ApplyParameterFrame, which fills the same control.
void showTriggerDisplay(PanelContext& ctx) {
    const ParameterFrameRecord& f = ctx.session.parameters;
    ApplyTriggerCoupling(ctx, f.IntTriggerMode);
    // A loaded frame keeps its own output mode, only the lock follows the trigger.
    // With the trigger off the drop-down shows 0; the field keeps its value until the next build.
    if (f.IntTriggerMode > 0 && ctx.session.profile.outputClass == 1)
        ui::SetCtrlVal(ctx.window.panels.eval, form::EVALPAGE_DROPoutmode, int(f.DigitalOutMode));
}


}  // namespace

// Anything other than 0 or 2 locks the fields, so an unexpected mode such as 5 dims them just like
// 1 and 3.
void ShowToleranceFields(PanelContext& ctx, int hardwareMode) {
    // The sensor's button and potentiometer set the tolerances in modes 1 and 3.
    const bool locked = !(hardwareMode == 0 || hardwareMode == 2);
    look::SetDimmed(ctx.window.panels.eval, {form::EVALPAGE_NEDITToleranceUP, form::EVALPAGE_NEDITToleranceLO}, locked);
}

// The flag is both input and output: a call with mode 2 sets it to 1, and a following call with
// mode 0 still shows the group because the flag is set. Other code has to clear the flag before
// mode 0 hides the group.
void ApplyMaxMinDisplay(PanelContext& ctx, int analogOutMode) {
    AcquisitionShared& acq = ctx.session.acquisition;
    const bool shown = analogOutMode > 0 || acq.maxMinDisplay != 0;
    acq.maxMinDisplay = shown ? 1 : 0;
    Show(ctx.shows, &PageShows::maxMinGroup, shown);
}

void BuildParameterFrame(PanelContext& ctx) {
    SensorSession& s = ctx.session;
    const PanelHandles& panels = ctx.window.panels;
    ParameterFrameRecord& f = s.parameters;
    for (const FieldControl& c : kFieldControls) readInto(panels.*c.panel, c.control, f.*c.field);
    // Has to follow the loop, which has just read VideoThdMode; with the old mode the slider's
    // value could land in the wrong one of the two threshold fields.
    readInto(panels.optics, form::OPTICSPAGE_SLIDEVideoThreshold,
             f.VideoThdMode == kThdAutoTrack ? f.VideoThdAuto : f.VideoThdFix);
    // The mode passed is kThdFix whatever the frame's mode is, so this line follows VideoThdFix
    // even in auto-track.
    fillLine(s.threshold, ThresholdLevel(kThdFix, f.VideoThdFix, s.profile.videoFullScale, 0, 0));
    showEvalModeText(ctx);
}

void ApplyParameterFrame(PanelContext& ctx) {
    SensorSession& s = ctx.session;
    const PanelHandles& panels = ctx.window.panels;
    const PageShows& shows = ctx.shows;
    ParameterFrameRecord& f = s.parameters;
    const int pixelCount = s.hardware.pixelCount;
    // The frame is a reference into the session, so corrections reach the stored frame too.
    // Everything below reads corrected values, which keeps the controls, millimetre values and bar
    // marks consistent with each other.
    CorrectParameterFrame(f, pixelCount);

    for (const FieldControl& c : kFieldControls) ui::SetCtrlVal(panels.*c.panel, c.control, int(f.*c.field));
    ShowCalibrationRecordPages(shows);
    showEvalModeText(ctx);
    // Covers the threshold slider, which the table loop leaves out.
    ApplyThresholdMode(ctx, f.VideoThdMode, false);
    showTriggerDisplay(ctx);

    ShowToleranceFields(ctx, f.HardwareMode);
    ApplyMaxMinDisplay(ctx, f.AnalogOutMode);

    Show(shows, &PageShows::recorderMode, int(f.Rs232Mode));

    // Without a line for this sensor type and operation mode the result is null and the display
    // keeps what it showed.
    if (const char* line = ResolutionLine(s.hardware.typeCode, f.CcdOperationMode))
        Show(shows, &PageShows::resolutionLine, line);

    const CalibrationRecordValues& cal = s.calibration;
    // The tolerances go out twice, to the page shows and to the evaluation page's own millimetre
    // fields, from the same calibration and frame so that the two agree.
    Show(shows, &PageShows::upperToleranceMm, PixelsToMm(cal, f.UpperTolerance));
    Show(shows, &PageShows::lowerToleranceMm, PixelsToMm(cal, f.LowerTolerance));
    ui::SetCtrlVal(panels.eval, form::EVALPAGE_NUMtolUpMm, PixelsToMm(cal, f.UpperTolerance));
    ui::SetCtrlVal(panels.eval, form::EVALPAGE_NUMtolLoMm, PixelsToMm(cal, f.LowerTolerance));
    ui::SetCtrlVal(panels.eval, form::EVALPAGE_NUMteachMm, PixelsToMm(cal, f.TeachValue));

    Show(shows, &PageShows::pixelBarMarks, pixelCount, int(f.EvalBegin), int(f.EvalEnd));
}
