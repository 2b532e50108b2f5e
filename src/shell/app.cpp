#include "app.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>

#include "acquisition_state.h"
#include "brand.h"
#include "calibration.h"
#include "combo.h"
#include "commands.h"
#include "connection.h"
#include "cycles.h"
#include "form.h"
#include "frame.h"
#include "gate.h"
#include "graph.h"
#include "link.h"
#include "look.h"
#include "measurement_display.h"
#include "model.h"
#include "parameter_controls.h"
#include "parameter_frame.h"
#include "parameter_transfer.h"
#include "parameter_view.h"
#include "recorder.h"
#include "serial.h"
#include "settings.h"
#include "shared_data.h"
#include "tcp.h"
#include "ui.h"
#include "values.h"
#include "util.h"

namespace {

// The running root: the signal pipe's handler (CloseMainWindow) and the test
// fixtures reach the panel through it.
PanelApp* g_app = nullptr;

// The root, made when none runs yet.
PanelApp& app() {
    if (!g_app) g_app = new PanelApp;
    return *g_app;
}

void copyText(char* dst, std::size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

bool fileExists(const char* path) { return ::access(path, F_OK) == 0; }

void installCallbacks() {
    ui::InstallPanelCallback(Panels.main, CC_PANEL, nullptr);
    ui::InstallPanelCallback(Panels.help, CC_PANELpopup, nullptr);
    ui::InstallCtrlCallback(Panels.main, form::MAINPANEL_TABmain, CC_TABmain, nullptr);
    InstallConnectCallbacks();
    InstallParameterCallbacks();
    InstallAcquisitionCallbacks();
    InstallCalibrationCallbacks();
    InstallRecorderCallbacks();
}

// What the shared state's hooks do, from the parts that own the work.
void installAcquisitionHooks() {
    AcquisitionHooks h;
    h.runCycle = RunCycle;
    h.showFrame = ShowMeasurementFrame;
    SetAcquisitionHooks(h);
}

void showComPort(int port) { ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMcomPort, port); }

// Start-up talks to the sensor as one operation: what callbacks put off
// meanwhile runs once it is done.
int identifyAtStart() {
    LinkHold hold;
    const bool identified = OpenConfiguredLink() == 1 && IdentifySensor() == 1;
    ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, identified ? 0 : 4);
    ApplyDisplaySetup();
    PrepareRollGraph();
    return identified ? 1 : 0;
}

}  // namespace

void InitApplication() {
    SetParameterStartValues(ParameterFrame);
    CalibrationRecord = CalibrationRecordValues{};
    ResetLinkState();
    ClearUnaskedFrames();
    ClearWaitingActions();
    SetModelStartValues();
    FirmwareText = FirmwareTextRecord{};
    ResetCalibration();
    Acquisition = AcquisitionShared{};
    PanelApp& root = app();
    root.closing = false;
    root.initialised = false;
    ServiceCode = proto::kDefaultServiceCode;

    ui::SetPanelAttribute(Panels.main, ui::kPanelTitle, "DURAX-TB-Series CONTROL-PANEL");
    ShowBrand(DURAX_BRAND);

    ui::Combo_NewComboBox(Panels.connect, form::CONNECTPAGE_STRINGipAddress);
    ui::Combo_SetComboAttribute(Panels.connect, form::CONNECTPAGE_STRINGipAddress, ui::kComboFrameColor, look::kLightGrey);

    const FilePlaces places = ChooseFilePlaces(App.programDirectory, ::access(App.programDirectory, W_OK) == 0,
                                               std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"), fileExists);
    copyText(App.settingsFilePath, sizeof App.settingsFilePath, places.settingsWrite);
    copyText(App.filesDirectory, sizeof App.filesDirectory, places.files);
    ReadSettingsFile(places.settingsRead);

    JoinPath(App.recordFilePath, sizeof App.recordFilePath, App.filesDirectory, kRecordFileName);
    ShowRecordFilePath();
    ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_TEXTrecDate, ui::DateStr().c_str());

    const ParameterFrameRecord& f = ParameterFrame;
    const int bar = form::MAINPANEL_GRAPHpixelBar;
    ui::DeleteGraphPlot(Panels.main, bar, -1);
    ui::SetAxisRange(Panels.main, bar, ui::kAxisX, 0.0, double(HardwareInfo.pixelCount));
    ui::SetAxisRange(Panels.main, bar, ui::kAxisY, 0.0, 1.0);
    ui::SetGraphCursor(Panels.main, bar, 1, f.TeachValue, 1.0);
    ui::SetGraphCursor(Panels.main, bar, 2, f.EvalBegin, 1.0);
    ui::SetGraphCursor(Panels.main, bar, 3, f.EvalEnd, 1.0);
    ui::PlotRectangle(Panels.main, bar, double(f.TeachValue) - f.LowerTolerance, 0.0,
                      double(f.TeachValue) + f.UpperTolerance, 0.25, look::kGreen, look::kGreen);

    SetStatusColours(look::kBlack);

    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) {
        PixelAxis[i] = 4.0 * double(i);
        ThresholdLine[i] = std::uint16_t(unsigned(ModelProfile.videoFullScale) * f.VideoThdFix / 100u);
        AutoTrackThresholdLine[i] = ThresholdLine[i];
    }
    root.initialised = true;
}

void ShowLinkTypeControls(bool tcp) {
    look::SetVisible(Panels.connect,
                     {form::CONNECTPAGE_DROPBaudRate, form::CONNECTPAGE_NUMrs232comport,
                      form::CONNECTPAGE_CBTNChangeBaudRate, form::CONNECTPAGE_TEXTcomDevice,
                      form::CONNECTPAGE_DROPportDevice},
                     !tcp);
    look::SetVisible(Panels.connect, {form::CONNECTPAGE_StringPortNumber, form::CONNECTPAGE_STRINGipAddress}, tcp);
    look::SetVisible(Panels.main, form::MAINPANEL_NUMcomPort, !tcp);
    look::SetVisible(Panels.main, {form::MAINPANEL_TEXTipAddress, form::MAINPANEL_TEXTtcpPort}, tcp);
}

void ApplyDisplaySetup() {
    ShowLinkTypeControls(LinkSettings.CommType == kCommTcp);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMcomPort, int(LinkSettings.ComPort));
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_TEXTipAddress, LinkSettings.IpAddress);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_TEXTtcpPort, LinkSettings.TcpPortText);

    ShowToleranceFields(IntValue(Panels.optics, form::OPTICSPAGE_DROPhardware, ParameterFrame.HardwareMode));
    ApplyTriggerCoupling(IntValue(Panels.eval, form::EVALPAGE_DROPintrgMode, ParameterFrame.IntTriggerMode));
    ApplyMaxMinDisplay(IntValue(Panels.eval, form::EVALPAGE_DROPanaMode, ParameterFrame.AnalogOutMode));

    const int thresholdMode = IntValue(Panels.optics, form::OPTICSPAGE_DROPvthdmode, ParameterFrame.VideoThdMode);
    look::SetDimmed(Panels.optics, form::OPTICSPAGE_CBTNSaveThreshold, thresholdMode == kThdFix);
    if (thresholdMode != kThdFix && FetchThresholdCurve() == 1) {
        std::memcpy(AutoTrackThresholdLine, ReceivedThresholdLine, sizeof AutoTrackThresholdLine);
        std::memcpy(AutoTrackPreviewLine, ReceivedThresholdLine, sizeof AutoTrackPreviewLine);
        ShowStatusLine(FirmwareText.formatted);
    }

    ApplyRecorderMode(IntValue(Panels.recorder, form::RECORDERPAGE_DROPrs232mode, ParameterFrame.Rs232Mode));

    ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMupperMm, PixelsToMm(ParameterFrame.UpperTolerance));
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMlowerMm, PixelsToMm(ParameterFrame.LowerTolerance));
}

PanelApp::PanelApp()
    : session(PanelSession()),
      window(ThePanelWindow()),
      context(ThePanelContext()),
      parameters(context),
      acquisition(context),
      calibration(context),
      recorder(context) {}

PanelApp* RunningPanelApp() { return g_app; }

int StartApplication(const char* programDirectory) {
    if (!QApplication::instance()) return -1;
    PanelApp& root = app();
    copyText(App.programDirectory, sizeof App.programDirectory, programDirectory);

    char formPath[kPathSize];
    JoinPath(formPath, sizeof formPath, programDirectory, form::kFormFile);
    if (LoadWindowPanels(formPath) != 0) {
        std::fprintf(stderr, "durax-tb-ridad: cannot load the window from %s: %s\n", formPath, ui::LastLoadError());
        return -1;
    }
    installCallbacks();
    installAcquisitionHooks();
    SetLinkHooks({ShowStatusAndLog, showComPort, ui::SetWaitCursor, ShowStatusLine, AppendConnectionLog});

    InitApplication();
    if (root.closeAsked) CloseMainWindow();

    // Until a sensor is identified the connection settings stay in front.
    // A close meanwhile (a signal) ends the waits; the window is not shown.
    if (!root.closing) identifyAtStart();
    if (root.closing) return 0;

    ui::DisplayPanel(Panels.main);
    ui::SetActivePanel(Panels.main);
    ui::SetActiveCtrl(Panels.main, form::MAINPANEL_BTNStop);
    return 0;
}

void CloseMainWindow() {
    PanelApp& root = app();
    if (Panels.main <= 0 || !root.initialised) {
        root.closeAsked = true;
        return;
    }
    root.closeAsked = false;
    CC_PANEL(Panels.main, 0, ui::kEventClose, nullptr, 0, 0);
}

void ShutdownApplication() {
    if (g_app) g_app->initialised = false;
    if (LinkSettings.TcpConnected > 0) DisconnectTcp();
    if (LinkSettings.SerialOpen > 0) CloseSerialPort();
    ClearWaitingActions();
    if (Panels.main > 0) ui::Combo_DiscardComboBox(Panels.connect, form::CONNECTPAGE_STRINGipAddress);
    DiscardWindowPanels();
    SetLinkHooks({});
    SetAcquisitionHooks({});
    delete g_app;
    g_app = nullptr;
}

int RunApplication() {
    ui::RunUserInterface();
    ShutdownApplication();
    return 0;
}

int CC_PANEL(int panel, int, int event, void*, int, int) {
    switch (event) {
        case ui::kEventClose: {
            PanelApp& root = app();
            if (root.closing) return 0;
            root.closing = true;
            // Nothing put off for the link runs any more: the window goes.
            ClearWaitingActions();
            Acquisition.state = kAcqIdle;
            SetAbortWait(1);
            const char* reason = "";
            if (SettingsFileKept(App.settingsFilePath, &reason))
                std::fprintf(stderr, "durax-tb-ridad: %s was not read at start-up (%s): left as it is, the settings of this session are not written\n",
                             App.settingsFilePath, reason);
            else
                WriteSettingsFile(App.settingsFilePath);
            // A running cycle or recording sees the flags and ends meanwhile.
            ui::DelayWithEventProcessing(0.5);
            if (LinkSettings.SerialOpen > 0) {
                if (SerialOutQLen() > 0) SerialFlushOutQ();
                if (SerialInQLen() > 0) SerialFlushInQ();
            }
            ui::QuitUserInterface(0);
            break;
        }
        case ui::kEventPanelSize:
            PrepareRollGraph();
            break;
        case ui::kEventRightDoubleClick:
            ui::SetPanelAttribute(panel, ui::kPanelZoom, ui::kZoomNormal);
            ui::SetPanelAttribute(panel, ui::kPanelHeight, form::kPanelHeight);
            ui::SetPanelAttribute(panel, ui::kPanelWidth, form::kPanelWidth);
            ui::CenterPanel(panel);
            break;
        default:
            break;
    }
    return 0;
}

int CC_PANELpopup(int panel, int, int event, void*, int, int) {
    switch (event) {
        case ui::kEventLeftClick:
        case ui::kEventRightClick:
        case ui::kEventLostFocus:
        case ui::kEventClose:
            ui::HidePanel(panel);
            break;
        default:
            break;
    }
    return 0;
}

int CC_TABmain(int panel, int control, int event, void*, int, int) {
    // A change of page only looks up the new page's handle.
    if (event == ui::kEventCommit || event == ui::kEventValueChanged) {
        int index = 0, page = 0;
        if (ui::GetActiveTabPage(panel, control, &index) == ui::kOk)
            ui::GetPanelHandleFromTabPage(panel, control, index, &page);
    }
    return 0;
}
