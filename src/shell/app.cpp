#include "app.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <vector>

#include "acquisition_state.h"
#include "calibration_record.h"
#include "combo.h"
#include "connection.h"
#include "cycles.h"
#include "measurement_display.h"
#include "parameter_controls.h"
#include "parameter_transfer.h"
#include "commands.h"
#include "form.h"
#include "frame.h"
#include "graph.h"
#include "model.h"
#include "parameter_frame.h"
#include "serial.h"
#include "settings.h"
#include "tcp.h"
#include "ui.h"
#include "util.h"

PanelHandles Panels;
ApplicationTexts App;

namespace {

constexpr int kBlack = 0x000000;
constexpr int kGreen = 0x00FF00;

bool g_closing = false;

void copyText(char* dst, std::size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

// A path that does not fit is left empty rather than cut into another path.
void joinPath(char* dst, std::size_t size, const char* dir, const char* name) {
    const int n = std::snprintf(dst, size, "%s/%s", dir, name);
    if (n < 0 || std::size_t(n) >= size) dst[0] = '\0';
}

int& handleOf(int page) {
    switch (page) {
        case form::kMainPanel: return Panels.main;
        case form::kHelpPanel: return Panels.help;
        case form::kEvalPage: return Panels.eval;
        case form::kOpticsPage: return Panels.optics;
        case form::kCalibPage: return Panels.calib;
        case form::kCalibStepsPage: return Panels.calibSteps;
        case form::kCalibDataPage: return Panels.calibData;
        case form::kRecorderPage: return Panels.recorder;
        default: return Panels.connect;
    }
}

int tabControlOf(const char* name) {
    return std::strcmp(name, "TABcalib") == 0 ? form::CALIBPAGE_TABcalib : form::MAINPANEL_TABmain;
}

void registerForm() {
    std::vector<ui::ControlEntry> table;
    for (const form::ControlEntry& e : form::kControls) table.push_back({e.id, e.page, e.objectName});
    ui::RegisterControls(table.data(), table.size());
}

bool resolvePages() {
    for (const form::PageEntry& p : form::kPages) {
        if (!p.tabControl) continue;
        if (ui::GetPanelHandleFromTabPage(handleOf(p.parent), tabControlOf(p.tabControl), p.tabIndex,
                                          &handleOf(p.page)) != ui::kOk)
            return false;
    }
    return true;
}

struct Binding {
    int page;
    int control;
    ui::CtrlCallback callback;
};

void installCallbacks() {
    ui::InstallPanelCallback(Panels.main, CC_PANEL, nullptr);
    ui::InstallPanelCallback(Panels.help, CC_PANELpopup, nullptr);
    const Binding bindings[] = {
        {form::kMainPanel, form::MAINPANEL_TABmain, CC_TABmain},
    };
    for (const Binding& b : bindings) ui::InstallCtrlCallback(handleOf(b.page), b.control, b.callback, nullptr);
    InstallConnectCallbacks();
    InstallParameterCallbacks();
    InstallAcquisitionCallbacks();
}

// A teach answered by the sensor: its set-point in the teach field and in millimetres.
void showTeachValue(std::uint16_t teach) {
    ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NEDITTeach, int(teach));
    ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMteachMm, PixelsToMm(teach));
}

void showComPort(int port) { ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMcomPort, port); }

int ringValue(int panel, int control, int fallback) {
    int v = fallback;
    if (ui::GetCtrlVal(panel, control, &v) != ui::kOk) return fallback;
    return v;
}

void setVisible(int panel, int control, bool on) { ui::SetCtrlAttribute(panel, control, ui::kAttrVisible, on ? 1 : 0); }
void setDimmed(int panel, int control, bool on) { ui::SetCtrlAttribute(panel, control, ui::kAttrDimmed, on ? 1 : 0); }

// The newest text for the StatusLine that waits for the next repaint.
char g_statusSoon[proto::kStatusTextSize] = "";
bool g_statusSoonPending = false;

}  // namespace

void ShowStatusLine(const char* text) {
    g_statusSoonPending = false;
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_TEXTstatus, text);
}

void ShowStatusLineSoon(const char* text) {
    copyText(g_statusSoon, sizeof g_statusSoon, text);
    g_statusSoonPending = true;
}

void FlushStatusLineSoon() {
    if (!g_statusSoonPending) return;
    g_statusSoonPending = false;
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_TEXTstatus, g_statusSoon);
}

void ShowStatusAndLog(const char* text) {
    ShowStatusLine(text);
    char line[proto::kStatusTextSize + 2];
    std::snprintf(line, sizeof line, "%s\n", text);
    ui::SetCtrlVal(Panels.connect, form::CONNECTPAGE_TEXTconnectionLog, line);
}

void ApplyRecorderMode(int mode) {
    const int page = Panels.recorder;
    const bool dimInterval = mode >= 1 && mode <= 3;
    const bool dimOthers = mode == 2 || mode == 3;
    setDimmed(page, form::RECORDERPAGE_NUMinctime, dimInterval);
    for (int c : {form::RECORDERPAGE_NUMsample, form::RECORDERPAGE_CBTNStartRecord,
                  form::RECORDERPAGE_PICBTNStopRecord, form::RECORDERPAGE_PICBTNrecfile})
        setDimmed(page, c, dimOthers);
}

void InitApplication() {
    SetParameterStartValues(ParameterFrame);
    CalibrationRecord = CalibrationRecordValues{};
    ResetLinkState();
    SetModelStartValues();
    Acquisition = AcquisitionShared{};
    g_closing = false;
    ServiceCode = proto::kDefaultServiceCode;

    copyText(App.firmwareText, sizeof App.firmwareText, "V4.0");
    copyText(App.buildText, sizeof App.buildText, "Build: V4.0.5  28/Nov/2016");
    copyText(App.productName, sizeof App.productName, "DURAX-TB-Ridad");

    ui::SetPanelAttribute(Panels.main, ui::kPanelTitle, "DURAX-TB-Series CONTROL-PANEL");

    ui::Combo_NewComboBox(Panels.connect, form::CONNECTPAGE_STRINGipAddress);
    ui::Combo_SetComboAttribute(Panels.connect, form::CONNECTPAGE_STRINGipAddress, ui::kComboFrameColor, 0xE0E0E0);

    joinPath(App.settingsFilePath, sizeof App.settingsFilePath, App.programDirectory, kSettingsFileName);
    ReadSettingsFile(App.settingsFilePath);

    joinPath(App.recordFilePath, sizeof App.recordFilePath, App.programDirectory, kRecordFileName);
    ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_TEXTrecFile, App.recordFilePath);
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
                      double(f.TeachValue) + f.UpperTolerance, 0.25, kGreen, kGreen);

    ui::SetCtrlAttribute(Panels.connect, form::CONNECTPAGE_TEXTconnectionLog, ui::kAttrTextColor, kBlack);
    ui::SetCtrlAttribute(Panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor, kBlack);

    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) {
        PixelAxis[i] = 4.0 * double(i);
        ThresholdLine[i] = std::uint16_t(unsigned(ModelProfile.videoFullScale) * f.VideoThdFix / 100u);
        AutoTrackThresholdLine[i] = ThresholdLine[i];
    }
}

void ShowLinkTypeControls(bool tcp) {
    for (int c : {form::CONNECTPAGE_DROPBaudRate, form::CONNECTPAGE_NUMrs232comport,
                  form::CONNECTPAGE_CBTNChangeBaudRate, form::CONNECTPAGE_TEXTcomDevice})
        setVisible(Panels.connect, c, !tcp);
    for (int c : {form::CONNECTPAGE_StringPortNumber, form::CONNECTPAGE_STRINGipAddress})
        setVisible(Panels.connect, c, tcp);
    setVisible(Panels.main, form::MAINPANEL_NUMcomPort, !tcp);
    setVisible(Panels.main, form::MAINPANEL_TEXTipAddress, tcp);
    setVisible(Panels.main, form::MAINPANEL_TEXTtcpPort, tcp);
}

void ApplyDisplaySetup() {
    ShowLinkTypeControls(LinkSettings.CommType == kCommTcp);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMcomPort, int(LinkSettings.ComPort));
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_TEXTipAddress, LinkSettings.IpAddress);
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_TEXTtcpPort, LinkSettings.TcpPortText);

    const int hardwareMode = ringValue(Panels.optics, form::OPTICSPAGE_DROPhardware, ParameterFrame.HardwareMode);
    const bool tolerancesOn = hardwareMode == 0 || hardwareMode == 2;
    setDimmed(Panels.eval, form::EVALPAGE_NEDITToleranceUP, !tolerancesOn);
    setDimmed(Panels.eval, form::EVALPAGE_NEDITToleranceLO, !tolerancesOn);

    ApplyTriggerCoupling(ringValue(Panels.eval, form::EVALPAGE_DROPintrgMode, ParameterFrame.IntTriggerMode));

    const int analogMode = ringValue(Panels.eval, form::EVALPAGE_DROPanaMode, ParameterFrame.AnalogOutMode);
    const bool maxMin = analogMode > 0 || Acquisition.maxMinDisplay == 1;
    Acquisition.maxMinDisplay = maxMin ? 1 : 0;
    for (int c : {form::MAINPANEL_NUMvalue, form::MAINPANEL_NUMmax, form::MAINPANEL_NUMmin, form::MAINPANEL_ButtonReset})
        setVisible(Panels.main, c, maxMin);

    const int thresholdMode = ringValue(Panels.optics, form::OPTICSPAGE_DROPvthdmode, ParameterFrame.VideoThdMode);
    setDimmed(Panels.optics, form::OPTICSPAGE_CBTNSaveThreshold, thresholdMode == 0);
    if (thresholdMode != 0 && GetVideoBlock(1) == 1) {
        std::memcpy(AutoTrackThresholdLine, ReceivedThresholdLine, sizeof AutoTrackThresholdLine);
        std::memcpy(AutoTrackPreviewLine, ReceivedThresholdLine, sizeof AutoTrackPreviewLine);
        ShowStatusLine(App.firmwareText);
    }

    ApplyRecorderMode(ringValue(Panels.recorder, form::RECORDERPAGE_DROPrs232mode, ParameterFrame.Rs232Mode));

    ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMupperMm, PixelsToMm(ParameterFrame.UpperTolerance));
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_NUMlowerMm, PixelsToMm(ParameterFrame.LowerTolerance));
}

int StartApplication(const char* programDirectory) {
    if (!QApplication::instance()) return -1;
    copyText(App.programDirectory, sizeof App.programDirectory, programDirectory);
    registerForm();

    char formPath[kPathSize];
    joinPath(formPath, sizeof formPath, programDirectory, form::kFormFile);
    Panels = PanelHandles{};
    Panels.main = ui::LoadPanel(0, formPath, ui::kResourceMainPanel);
    if (Panels.main > 0) Panels.help = ui::LoadPanel(Panels.main, formPath, ui::kResourceHelpPanel);
    if (Panels.main <= 0 || Panels.help <= 0 || !resolvePages()) {
        std::fprintf(stderr, "durax-tb-ridad: cannot load the window from %s: %s\n", formPath, ui::LastLoadError());
        if (Panels.main > 0) ui::DiscardPanel(Panels.main);
        Panels = PanelHandles{};
        return -1;
    }
    installCallbacks();
    SetLinkHooks({ShowStatusAndLog, showComPort, ui::SetWaitCursor, ShowStatusLine});
    SetTeachHook(showTeachValue);

    InitApplication();

    // Until a sensor is identified the connection settings stay in front.
    const bool identified = OpenConfiguredLink() == 1 && IdentifySensor() == 1;
    ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, identified ? 0 : 4);

    ApplyDisplaySetup();
    PrepareRollGraph();

    ui::DisplayPanel(Panels.main);
    ui::SetActivePanel(Panels.main);
    ui::SetActiveCtrl(Panels.main, form::MAINPANEL_BTNStop);
    return 0;
}

void ShutdownApplication() {
    if (LinkSettings.TcpConnected > 0) DisconnectTcp();
    if (LinkSettings.SerialOpen > 0) CloseSerialPort();
    if (Panels.main > 0) {
        ui::Combo_DiscardComboBox(Panels.connect, form::CONNECTPAGE_STRINGipAddress);
        ui::DiscardPanel(Panels.main);
    }
    Panels = PanelHandles{};
    SetLinkHooks({});
    SetTeachHook(nullptr);
}

int RunApplication() {
    ui::RunUserInterface();
    ShutdownApplication();
    return 0;
}

int CC_PANEL(int panel, int, int event, void*, int, int) {
    switch (event) {
        case ui::kEventClose: {
            if (g_closing) return 0;
            g_closing = true;
            Acquisition.state = kAcqIdle;
            SetAbortWait(1);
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
