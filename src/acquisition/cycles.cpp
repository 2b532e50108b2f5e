#include "cycles.h"

#include <cstring>
#include <utility>

#include "acquisition_state.h"
#include "app.h"
#include "calibration_command.h"
#include "commands.h"
#include "form.h"
#include "frame.h"
#include "help.h"
#include "link.h"
#include "measurement_display.h"
#include "model.h"
#include "parameter_frame.h"
#include "parameter_transfer.h"
#include "ui.h"
#include "video_display.h"

namespace {

constexpr int kBlack = 0x000000;
constexpr int kRed = 0xFF0000;

void (*g_afterCycle)() = nullptr;

void setDimmed(int panel, int control, bool on) { ui::SetCtrlAttribute(panel, control, ui::kAttrDimmed, on ? 1 : 0); }

void setTextColours(int colour) {
    ui::SetCtrlAttribute(Panels.connect, form::CONNECTPAGE_TEXTconnectionLog, ui::kAttrTextColor, colour);
    ui::SetCtrlAttribute(Panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor, colour);
}

void dimForCycle() {
    for (int c : {form::MAINPANEL_BTNRun, form::MAINPANEL_BTNVideo, form::MAINPANEL_BTNGet}) setDimmed(Panels.main, c, true);
    setDimmed(Panels.optics, form::OPTICSPAGE_CBTNSaveThreshold, true);
}

// The alternating arrow tells the user that frames keep coming.
void showArrow(int& phase) {
    SetStatusText(phase == 0 ? "Transmission successful  ---> Line Ok!" : "Transmission successful <---  Line Ok!");
    phase ^= 1;
    ShowStatusLineSoon(StatusText);
}

// A failed exchange: the connection settings come to the front in red.
void showLinkFailure(const char* text, bool log) {
    ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, 4);
    setTextColours(kRed);
    if (log) ShowStatusAndLog(text);
    else ShowStatusLine(text);
    Acquisition.state = kAcqLinkFailed;
}

int thresholdMode() {
    int mode = ParameterFrame.VideoThdMode;
    ui::GetCtrlVal(Panels.optics, form::OPTICSPAGE_DROPvthdmode, &mode);
    return mode;
}

// Marks the loop as owning the link; false when one already does.
bool enterCycle() {
    if (Acquisition.cycleActive) return false;
    Acquisition.cycleActive = true;
    return true;
}

void leaveCycle() {
    Acquisition.cycleActive = false;
    if (void (*action)() = std::exchange(g_afterCycle, nullptr)) action();
}

void drawVideo(int mode) {
    const int n = int(proto::kVideoSamples);
    switch (mode) {
        case kThdAutoTrack:
            PlotVideo(VideoSignal, RawOn() ? AutoTrackPreviewLine : ReceivedThresholdLine, ActiveVideoAxis, n);
            break;
        case kThdFix:
            PlotVideo(VideoSignal, ThresholdLine, ActiveVideoAxis, n);
            break;
        case kThdTcLeft:
        case kThdTcRight:
        case kThdTcLeftRight: {
            const std::uint16_t level = UnpackMeasurementFrame(MeasurementFrame).threshold;
            for (std::uint16_t& x : ThresholdLine) x = level;
            PlotVideo(VideoSignal, ThresholdLine, ActiveVideoAxis, n);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void ServePendingRequests() {
    AcquisitionShared& a = Acquisition;
    if (a.sendRequest) {
        a.sendRequest = 0;
        SendParameterFrame(a.parameterTarget);
    }
    if (a.getRequest) {
        a.getRequest = 0;
        GetParameterFrame(a.parameterTarget);
    }
    if (a.teachRequest) {
        a.teachRequest = 0;
        TeachSetpoint();
    }
    if (a.resetRequest) {
        a.resetRequest = 0;
        ResetOutputs();
    }
    if (a.calibrationSaveRequest) {
        a.calibrationSaveRequest = 0;
        SendCalibrationCommand(kCalibrationSave);
    }
    if (a.calibrationStopRequest) {
        a.calibrationStopRequest = 0;
        SendCalibrationCommand(kCalibrationStop);
        a.state = kAcqIdle;
    }
}

void RunCycle() {
    if (!enterCycle()) return;
    ShowRollView();
    dimForCycle();
    SetParameterTarget(ParameterTarget::RAM);
    Acquisition.state = kAcqRunning;
    int phase = 0;
    while (Acquisition.state == kAcqRunning) {
        BuildRequest(proto::kCmdMeasurement, 0, nullptr, 0);
        if (Transceive() != 1) {
            showLinkFailure(LinkSettings.CommType == kCommTcp ? "Timeout TCP-Server!" : "Timeout RS232-Line!", true);
            break;
        }
        showArrow(phase);
        // Transceive clears RxBuffer first: a short answer leaves the missing fields 0.
        std::memcpy(MeasurementFrame, RxBuffer + proto::kOffData, proto::kMeasurementFrameSize);
        ShowMeasurementFrame();
        PlotRollGraph();
        ++Acquisition.turns;
        ServePendingRequests();
        if (AbortWait == 1) Acquisition.state = kAcqIdle;
    }
    EndCycle();
    leaveCycle();
}

void VideoCycle() {
    if (!enterCycle()) return;
    ShowVideoView();
    dimForCycle();
    int phase = 0;
    Acquisition.state = kAcqRunning;
    int previousMode = kThdFix;
    while (Acquisition.state == kAcqRunning) {
        if (GetMeasurementFrame() != 1) {
            showLinkFailure("Timeout RS232-Line!", false);
            break;
        }
        if (GetVideoBlock(0) != 1) {
            showLinkFailure("Timeout RS232-Line!", false);
            break;
        }
        showArrow(phase);
        ShowMeasurementFrame();
        if (RawOn())
            BinariseVideo(VideoSignal, previousMode == kThdFix ? ThresholdLine : AutoTrackThresholdLine,
                          ModelProfile.videoFullScale, int(proto::kVideoSamples));
        previousMode = thresholdMode();
        drawVideo(previousMode);
        ++Acquisition.turns;
        ServePendingRequests();
        if (AbortWait == 1) {
            Acquisition.state = kAcqIdle;
            break;
        }
        ui::ProcessSystemEvents();
    }
    EndCycle();
    leaveCycle();
}

void EndCycle() {
    // The last frame is shown as it came, whatever the repaint pace left pending.
    FlushMeasurementDisplay();
    for (int c : {form::MAINPANEL_BTNVideo, form::MAINPANEL_BTNRun, form::MAINPANEL_BTNGet})
        setDimmed(Panels.main, c, false);
    setDimmed(Panels.recorder, form::RECORDERPAGE_CBTNStartRecord, false);
    setDimmed(Panels.eval, form::EVALPAGE_ButtonTeach, false);
    const int state = Acquisition.state;
    if (state == kAcqRunning || state == kAcqIdle) ShowStatusLine("Data-Transfer Stopped!");
    else if (state == kAcqLinkFailed) ShowStatusLine("Timeout RS232 Line!");
    setDimmed(Panels.optics, form::OPTICSPAGE_CBTNSaveThreshold, thresholdMode() == kThdFix);
    if (state == kAcqRunning) Acquisition.state = kAcqIdle;
}

void RunWhenLinkFree(void (*action)()) {
    if (!Acquisition.cycleActive) {
        action();
        return;
    }
    g_afterCycle = action;
    Acquisition.state = kAcqIdle;
}

int CC_BTNRun(int panel, int control, int event, void*, int, int) {
    switch (event) {
        case ui::kEventRightClick:
            ShowHelp(panel, control,
                     "RUN-BUTTON:\nStart the continuosly serial RS232-data-\ntransfer between PC and sensor...\n"
                     "A frame of 16 meas.-values is transferred!");
            break;
        case ui::kEventLeftClick:
            if (Acquisition.cycleActive) break;
            PrepareRollGraph();
            setTextColours(kBlack);
            break;
        case ui::kEventCommit:
            RunCycle();
            break;
        default:
            break;
    }
    return 0;
}

int CC_BTNVideo(int panel, int control, int event, void*, int, int) {
    switch (event) {
        case ui::kEventRightClick:
            ShowHelp(panel, control,
                     "VIDEO-BUTTON:\nTransfer video-signal (pixel information)\n= intensity profile of the linear-image "
                     "sensor\nvia the serial communication interface to the PC.");
            break;
        case ui::kEventLeftClick:
            if (Acquisition.cycleActive) break;
            SetupVideoAxes();
            setTextColours(kBlack);
            break;
        case ui::kEventCommit:
            if (Acquisition.cycleActive) break;
            SetParameterTarget(ParameterTarget::RAM);
            VideoCycle();
            break;
        default:
            break;
    }
    return 0;
}

int CC_BTNStop(int panel, int control, int event, void*, int, int) {
    switch (event) {
        case ui::kEventRightClick:
            ShowHelp(panel, control, "STOP-BUTTON:\nStop the serial RS232-data-transfer\nbetween PC and sensor.");
            break;
        case ui::kEventLeftClick:
        case ui::kEventKeyPress:
            Acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            Acquisition.state = kAcqIdle;
            EndCycle();
            break;
        default:
            break;
    }
    return 0;
}

int CC_ButtonReset(int panel, int control, int event, void*, int, int) {
    switch (event) {
        case ui::kEventRightClick:
            ShowHelp(panel, control,
                     "RESET-BUTTON:\nReset the actual maxima und minima\nvalues at the analog output /PIN8/ of the "
                     "sensor.\nNo software/hardware reset is done !");
            break;
        case ui::kEventCommit:
            if (LinkIdle()) {
                Acquisition.resetRequest = 0;
                ResetOutputs();
            } else {
                Acquisition.resetRequest = 1;
            }
            break;
        default:
            break;
    }
    return 0;
}

void InstallAcquisitionCallbacks() {
    const int main = Panels.main;
    const struct {
        int control;
        ui::CtrlCallback callback;
    } bindings[] = {
        {form::MAINPANEL_BTNRun, CC_BTNRun},
        {form::MAINPANEL_BTNVideo, CC_BTNVideo},
        {form::MAINPANEL_BTNStop, CC_BTNStop},
        {form::MAINPANEL_ButtonReset, CC_ButtonReset},
        {form::MAINPANEL_BINSWmillimeter, CC_BINSWmillimeter},
        {form::MAINPANEL_TOGGButtonZoom, CC_TOGGButtonZoom},
        {form::MAINPANEL_DECOmaxmin1, CC_DECOmaxmin1},
        {form::MAINPANEL_GRAPHRaw, CC_GRAPHRaw},
        {form::MAINPANEL_GRAPHVideo, CC_GRAPHVideo},
        {form::MAINPANEL_TOGGButtonRaw, CC_TOGGButtonRaw},
        {form::MAINPANEL_NEDITEdgeLeft, CC_NEDITEdgeLeft},
        {form::MAINPANEL_NEDITEdgeRight, CC_NEDITEdgeRight},
    };
    for (const auto& b : bindings) ui::InstallCtrlCallback(main, b.control, b.callback, nullptr);

    const struct {
        int control;
        const char* key;
        const char* hover;
    } keys[] = {
        {form::MAINPANEL_BTNRun, "F5", "Measurement values (F5)"},
        {form::MAINPANEL_BTNVideo, "F6", "Video profile (F6)"},
        {form::MAINPANEL_BTNStop, "F8", "Stop (F8 or Esc)"},
        {form::MAINPANEL_BTNStop, "Esc", nullptr},
    };
    for (const auto& k : keys) {
        ui::SetCtrlShortcut(main, k.control, k.key);
        if (k.hover) ui::SetCtrlAttribute(main, k.control, ui::kAttrHoverText, k.hover);
    }
}
