/*
 * Brings the panel up, runs it and takes it down around one heap-made root. StartApplication loads
 * the form, installs callbacks and hooks, sets the start values and only then talks to the sensor,
 * since each step uses what the one before it set up. RunApplication blocks in the event loop
 * until CC_PANEL handles a close and quits it, then ShutdownApplication releases the link, the
 * panels and the root. The flags closeAsked, closing and initialised carry a close request across
 * these phases, so that it is remembered when early and carried out once.
 */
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
#include "session.h"
#include "shared_data.h"
#include "shell_shows_from_acquisition.h"
#include "status_line.h"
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
    // CloseMainWindow comes through here too, so a close asked for before start-up makes the root
    // that StartApplication then picks up, with closeAsked already set.
    if (!g_app) g_app = new PanelApp;
    return *g_app;
}

// Cuts text that does not fit and still terminates it: with size 4, "abcdef" becomes "abc". A null
// source gives an empty text.
void copyText(char* dst, std::size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

// Tests existence only, not whether the file can be read; ChooseFilePlaces gets it as its probe.
bool fileExists(const char* path) { return ::access(path, F_OK) == 0; }

}  // namespace

// Needs the panel handles, so the form must be loaded first. The data pointer has to match the
// cast in the callback: CC_PANEL casts its own back to PanelApp. The shows installed here must be
// in place before InitApplication, which already calls some of them.
void InstallPanelCallbacks(PanelApp& root) {
    const PanelHandles& panels = root.window.panels;
    ui::InstallPanelCallback(panels.main, CC_PANEL, &root);
    ui::InstallPanelCallback(panels.help, CC_PANELpopup, &root);
    ui::InstallCtrlCallback(panels.main, form::MAINPANEL_TABmain, CC_TABmain, &root);
    InstallConnectCallbacks(root);
    InstallParameterCallbacks(root.parameters);
    InstallAcquisitionCallbacks(root.acquisition);
    InstallShellShowsFromAcquisition(root.context);
    InstallCalibrationCallbacks(root.calibration);
    InstallRecorderCallbacks(root.recorder);
}

namespace {

// What the shared state's hooks do, from the parts that own the work.
void installAcquisitionHooks(PanelApp& root) {
    AcquisitionHooks h;
    // The lambdas hold a reference to the root, so they may run only while it lives;
    // ShutdownApplication replaces them with empty hooks before deleting it.
    h.runCycle = [&root] { RunCycle(root.acquisition); };
    h.showFrame = [&root] { ShowMeasurementFrame(root.acquisition); };
    SetAcquisitionHooks(root.context, h);
}

// The link's hooks show on the root's own window.
void installLinkHooks(PanelApp& root) {
    LinkHooks& hooks = root.session.link.hooks;
    // Capturing this local reference binds the lambdas to the window object itself, so they stay
    // valid after the function returns, for as long as the root exists.
    PanelWindow& window = root.window;
    hooks.showStatus = [&window](const char* text) { ShowStatusAndLog(window, text); };
    hooks.showComPort = [&window](int port) { ui::SetCtrlVal(window.panels.main, form::MAINPANEL_NUMcomPort, port); };
    hooks.waitCursor = ui::SetWaitCursor;
    hooks.showStatusLine = [&window](const char* text) { ShowStatusLine(window, text); };
    hooks.appendLog = [&window](const char* text) { AppendConnectionLog(window, text); };
}

// Start-up talks to the sensor as one operation: what callbacks put off
// meanwhile runs once it is done.
int identifyAtStart(PanelApp& root) {
    LinkHold hold(root.session.link);
    // The sensor is identified only when the link opened. Either failure brings tab 4 to the front
    // instead of tab 0, and the display setup below runs in both cases.
    const bool identified = OpenConfiguredLink(root.session.link) == 1 && IdentifySensor(root) == 1;
    ui::SetActiveTabPage(root.window.panels.main, form::MAINPANEL_TABmain, identified ? 0 : 4);
    ApplyDisplaySetup(root);
    PrepareRollGraph(root.window);
    return identified ? 1 : 0;
}

}  // namespace

// Relies on loaded panels, installed shows and a filled programDirectory. The records are reset
// first because the banner, the pixel bar and the threshold curve further down are built from
// them.
void InitApplication(PanelApp& root) {
    SensorSession& session = root.session;
    PanelWindow& window = root.window;
    const PanelHandles& panels = window.panels;
    ApplicationTexts& texts = window.texts;
    SetParameterStartValues(session.parameters);
    session.calibration = CalibrationRecordValues{};
    session.link.reset();
    ClearUnaskedFrames(session.link);
    ClearWaitingActions(session.link);
    SetModelStartValues(session);
    session.firmware = FirmwareTextRecord{};
    ResetCalibration(root.calibration);
    session.acquisition = AcquisitionShared{};
    // closeAsked is left out of this reset: a close requested earlier has to survive until
    // StartApplication tests it.
    root.closing = false;
    root.initialised = false;
    session.serviceCode = proto::kDefaultServiceCode;

    ui::SetPanelAttribute(panels.main, ui::kPanelTitle, "DURAX-TB-Series CONTROL-PANEL");
    ShowBrand(window, session.firmware, DURAX_BRAND);

    ui::Combo_NewComboBox(panels.connect, form::CONNECTPAGE_STRINGipAddress);
    ui::Combo_SetComboAttribute(panels.connect, form::CONNECTPAGE_STRINGipAddress, ui::kComboFrameColor, look::kLightGrey);

    // The settings may be read from one path and written to another. The write path is stored for
    // the close, while the read path is used just once, below.
    const FilePlaces places = ChooseFilePlaces(texts.programDirectory, ::access(texts.programDirectory, W_OK) == 0,
                                               std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"), fileExists);
    copyText(texts.settingsFilePath, sizeof texts.settingsFilePath, places.settingsWrite);
    copyText(texts.filesDirectory, sizeof texts.filesDirectory, places.files);
    ReadSettingsFile(root, places.settingsRead);

    // The record path is built from filesDirectory, so it can be joined only after that has been
    // filled.
    JoinPath(texts.recordFilePath, sizeof texts.recordFilePath, texts.filesDirectory, kRecordFileName);
    ShowRecordFilePath(root.recorder);
    Show(root.context.shows, &PageShows::recordDate, ui::DateStr().c_str());

    const ParameterFrameRecord& f = session.parameters;
    Show(root.context.shows, &PageShows::pixelBarStart, int(session.hardware.pixelCount), int(f.TeachValue),
         int(f.EvalBegin), int(f.EvalEnd), int(f.LowerTolerance), int(f.UpperTolerance));

    SetStatusColours(window, look::kBlack);

    // Each video sample stands for four pixels, so sample 10 lies at 40 on the axis. The fixed
    // threshold is a percentage of full scale in whole numbers: a full scale of 255 at 33 percent
    // gives 8415 / 100 = 84, the rest being dropped. The tracking curve starts as the same line
    // and keeps it until a fetched curve replaces it.
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) {
        session.pixelAxis[i] = 4.0 * double(i);
        session.threshold[i] = std::uint16_t(unsigned(session.profile.videoFullScale) * f.VideoThdFix / 100u);
        session.autoTrackThreshold[i] = session.threshold[i];
    }
    // Set last, because from here on CloseMainWindow delivers the close event instead of just
    // noting the request.
    root.initialised = true;
}

// The serial and TCP controls get opposite flags, so one set shows while the other is hidden. The
// baud rate goes through its owner's show; the other controls are set directly.
void ShowLinkTypeControls(PanelContext& context, bool tcp) {
    const PanelHandles& panels = context.window.panels;
    Show(context.shows, &PageShows::baudRateShown, !tcp);
    look::SetVisible(panels.connect,
                     {form::CONNECTPAGE_NUMrs232comport,
                      form::CONNECTPAGE_CBTNChangeBaudRate, form::CONNECTPAGE_TEXTcomDevice,
                      form::CONNECTPAGE_DROPportDevice},
                     !tcp);
    look::SetVisible(panels.connect, {form::CONNECTPAGE_StringPortNumber, form::CONNECTPAGE_STRINGipAddress}, tcp);
    look::SetVisible(panels.main, form::MAINPANEL_NUMcomPort, !tcp);
    look::SetVisible(panels.main, {form::MAINPANEL_TEXTipAddress, form::MAINPANEL_TEXTtcpPort}, tcp);
}

void ApplyDisplaySetup(PanelApp& root) {
    SensorSession& session = root.session;
    const LinkSettingsRecord& settings = session.link.settings;
    const ParameterFrameRecord& frame = session.parameters;
    const PanelHandles& panels = root.window.panels;
    // Any link type other than TCP is shown as serial.
    ShowLinkTypeControls(root.context, settings.CommType == kCommTcp);
    ui::SetCtrlVal(panels.main, form::MAINPANEL_NUMcomPort, int(settings.ComPort));
    ui::SetCtrlVal(panels.main, form::MAINPANEL_TEXTipAddress, settings.IpAddress);
    ui::SetCtrlVal(panels.main, form::MAINPANEL_TEXTtcpPort, settings.TcpPortText);

    ShowToleranceFields(root.context, IntValue(panels.optics, form::OPTICSPAGE_DROPhardware, frame.HardwareMode));
    ApplyTriggerCoupling(root.context, IntValue(panels.eval, form::EVALPAGE_DROPintrgMode, frame.IntTriggerMode));
    ApplyMaxMinDisplay(root.context, IntValue(panels.eval, form::EVALPAGE_DROPanaMode, frame.AnalogOutMode));

    const int thresholdMode = IntValue(panels.optics, form::OPTICSPAGE_DROPvthdmode, frame.VideoThdMode);
    Show(root.context.shows, &PageShows::saveThresholdButton, thresholdMode);
    // A fixed threshold needs no fetch, so the sensor is not asked. If the fetch fails, the curves
    // keep their earlier values and FetchThresholdCurve leaves the acquisition idle. On success
    // the received curve becomes both the tracking threshold and its preview, and the status line
    // returns to the firmware text.
    if (thresholdMode != kThdFix && FetchThresholdCurve(session) == 1) {
        std::memcpy(session.autoTrackThreshold, session.receivedThreshold, sizeof session.autoTrackThreshold);
        std::memcpy(session.autoTrackPreview, session.receivedThreshold, sizeof session.autoTrackPreview);
        ShowStatusLine(root.window, session.firmware.formatted);
    }

    ApplyRecorderMode(root.recorder, IntValue(panels.recorder, form::RECORDERPAGE_DROPrs232mode, frame.Rs232Mode));

    // The frame holds the tolerances in pixels; the millimetres shown follow from the calibration
    // record in force at this moment.
    Show(root.context.shows, &PageShows::upperToleranceMm, PixelsToMm(session.calibration, frame.UpperTolerance));
    Show(root.context.shows, &PageShows::lowerToleranceMm, PixelsToMm(session.calibration, frame.LowerTolerance));
}

// Declaration order in the class, not this list, decides that session, window and context exist
// before the features receive the context. Moving those members below the features would break
// this.
PanelApp::PanelApp()
    : parameters(context),
      acquisition(context),
      calibration(context),
      recorder(context),
      portPicker(window) {}

PanelApp* RunningPanelApp() { return g_app; }

int StartApplication(const char* programDirectory) {
    // Qt widgets need a QApplication, so without one start-up gives up before a root is made.
    if (!QApplication::instance()) return -1;
    PanelApp& root = app();
    // Stored before anything else because InitApplication derives the logo path and the file
    // places from it.
    copyText(root.window.texts.programDirectory, sizeof root.window.texts.programDirectory, programDirectory);

    char formPath[kPathSize];
    JoinPath(formPath, sizeof formPath, programDirectory, form::kFormFile);
    if (LoadWindowPanels(root.window, formPath) != 0) {
        std::fprintf(stderr, "durax-tb-ridad: cannot load the window from %s: %s\n", formPath, ui::LastLoadError());
        return -1;
    }
    InstallPanelCallbacks(root);
    installAcquisitionHooks(root);
    installLinkHooks(root);

    InitApplication(root);
    // Tested only now, since CloseMainWindow would merely note the request again before
    // InitApplication has set initialised. The call sets closing, which skips the identification.
    if (root.closeAsked) CloseMainWindow();

    // Until a sensor is identified the connection settings stay in front.
    // A close meanwhile (a signal) ends the waits; the window is not shown.
    if (!root.closing) identifyAtStart(root);
    // Tested a second time because a close can also arrive during the identification. It counts as
    // a normal end, hence 0 and not -1.
    if (root.closing) return 0;

    const int main = root.window.panels.main;
    ui::DisplayPanel(main);
    ui::SetActivePanel(main);
    Show(root.context.shows, &PageShows::stopFocus);
    return 0;
}

void CloseMainWindow() {
    PanelApp& root = app();
    const int main = root.window.panels.main;
    // Without a loaded main panel or finished start values there is nothing to close yet, so the
    // request is kept for StartApplication.
    if (main <= 0 || !root.initialised) {
        root.closeAsked = true;
        return;
    }
    root.closeAsked = false;
    // Takes the same path as a close by the user, so the settings are handled and the loop is quit
    // in one place.
    CC_PANEL(main, 0, ui::kEventClose, &root, 0, 0);
}

void ShutdownApplication() {
    PanelApp& root = app();
    // From here on a close request is only noted and no longer reaches CC_PANEL.
    root.initialised = false;
    Link& link = root.session.link;
    if (link.settings.TcpConnected > 0) DisconnectTcp(link);
    if (link.settings.SerialOpen > 0) CloseSerialPort(link);
    ClearWaitingActions(link);
    // The combo box is discarded while the panel it sits on still exists, hence before
    // DiscardWindowPanels.
    if (root.window.panels.main > 0) ui::Combo_DiscardComboBox(root.window.panels.connect, form::CONNECTPAGE_STRINGipAddress);
    DiscardWindowPanels(root.window);
    link.hooks = LinkHooks{};
    SetAcquisitionHooks(root.context, {});
    // The shows the features installed reach objects that go with the root.
    root.context.shows = PageShows{};
    // The local references root and link dangle after this; RunningPanelApp returns null again.
    delete g_app;
    g_app = nullptr;
}

int RunApplication() {
    ui::RunUserInterface();
    ShutdownApplication();
    return 0;
}

int CC_PANEL(int panel, int, int event, void* data, int, int) {
    switch (event) {
        case ui::kEventClose: {
            PanelApp& root = *static_cast<PanelApp*>(data);
            // The delay below handles events, so a second close can come in while the first is
            // still at work; it returns here and nothing is written or quit twice.
            if (root.closing) return 0;
            root.closing = true;
            Link& link = root.session.link;
            const char* settingsFile = root.window.texts.settingsFilePath;
            // Nothing put off for the link runs any more: the window goes.
            ClearWaitingActions(link);
            root.session.acquisition.state = kAcqIdle;
            link.setAbortWait(1);
            const char* reason = "";
            // Writing over a file that could not be read would replace its contents with this
            // session's values, so such a file is reported and left alone.
            if (SettingsFileKept(root.settingsFile, settingsFile, &reason))
                std::fprintf(stderr, "durax-tb-ridad: %s was not read at start-up (%s): left as it is, the settings of this session are not written\n",
                             settingsFile, reason);
            else
                WriteSettingsFile(root, settingsFile);
            // A running cycle or recording sees the flags and ends meanwhile.
            ui::DelayWithEventProcessing(0.5);
            // Flushed only after the delay, when a loop that was still running has had time to see
            // the idle state and the abort flag.
            if (link.settings.SerialOpen > 0) {
                if (SerialOutQLen(link) > 0) SerialFlushOutQ(link);
                if (SerialInQLen(link) > 0) SerialFlushInQ(link);
            }
            ui::QuitUserInterface(0);
            break;
        }
        case ui::kEventPanelSize:
            PrepareRollGraph(static_cast<PanelApp*>(data)->window);
            break;
        case ui::kEventRightDoubleClick:
            // Zoom is reset before the form's own size is applied, and centring comes last because
            // it depends on the final size.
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
            // The popup is hidden, not discarded, so its handle stays usable until shutdown
            // discards the panels.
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
