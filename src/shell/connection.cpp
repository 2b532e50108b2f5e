/*
 * Takes a sensor link from the choices on the connect page to an identified sensor, and back down
 * to a closed link. The buttons that use the link stop acquisition on the left click, and the
 * commit hands the real work to the gate, which runs it once the link is free. A connect copies
 * the page into the link settings, closes what was open, opens the chosen link and identifies the
 * sensor. Identification gathers its results first; session and window take them over afterwards.
 * SerialOpen and TcpConnected in the shared link settings tell which link there is to close.
 */
#include "connection.h"

#include "port_picker.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition_state.h"
#include "app.h"
#include "calibration_view.h"
#include "combo.h"
#include "commands.h"
#include "firmware_text.h"
#include "form.h"
#include "gate.h"
#include "hardware_model.h"
#include "help.h"
#include "identification.h"
#include "link.h"
#include "look.h"
#include "model.h"
#include "parameter_frame.h"
#include "parameter_transfer.h"
#include "parameter_view.h"
#include "page_shows.h"
#include "popup.h"
#include "serial.h"
#include "settings.h"
#include "session.h"
#include "shared_data.h"
#include "status_line.h"
#include "tcp.h"
#include "ui.h"

namespace {

constexpr const char* kAttention = "Attention !!!";
constexpr int kMaxRecentAddresses = 10;

using look::SetDimmed;

// The callbacks get the panel's root as untyped data, so whoever installs them must pass a
// PanelApp pointer.
PanelApp& appOf(void* callbackData) { return *static_cast<PanelApp*>(callbackData); }

// The buttons that talk to the sensor, dimmed by their owners after a disconnect.
void dimSensorButtons(PanelApp& app, bool on) { ShowSensorAbsent(app.context.shows, SensorAbsence::NoLink, on); }

// A number is stored only when its control could be read, so a failed read keeps the old setting
// and not what v still holds from the control before. Connecting passes withAddress true;
// accepting the settings passes false and leaves address and TCP port as they are.
void takeLinkSettingsFromPage(PanelApp& app, bool withAddress) {
    LinkSettingsRecord& settings = app.session.link.settings;
    const int connect = app.window.panels.connect;
    int v = 0;
    if (ui::GetCtrlVal(connect, form::CONNECTPAGE_DROPComType, &v) == ui::kOk) settings.CommType = std::uint16_t(v);
    if (ui::GetCtrlVal(connect, form::CONNECTPAGE_NUMrs232comport, &v) == ui::kOk) settings.ComPort = std::uint16_t(v);
    if (ui::GetCtrlVal(connect, form::CONNECTPAGE_DROPBaudRate, &v) == ui::kOk) settings.BaudIndex = std::uint16_t(v);
    if (!withAddress) return;
    ui::GetCtrlVal(connect, form::CONNECTPAGE_STRINGipAddress, settings.IpAddress, int(sizeof settings.IpAddress));
    ui::GetCtrlVal(connect, form::CONNECTPAGE_StringPortNumber, settings.TcpPortText,
                   int(sizeof settings.TcpPortText));
    // The number is derived from the text just read, so the two must be updated together.
    settings.TcpPort = ParsePortText(settings.TcpPortText);
}

// Both kinds are checked, because the type chosen on the page may have changed since the link was
// opened. Only values above zero count as open: a stored 0 or -1 closes nothing.
void closeLinks(Link& link) {
    if (link.settings.SerialOpen > 0) {
        // The queues can only be flushed while the port is still open, so this comes before the
        // close.
        if (SerialOutQLen(link) > 0) SerialFlushOutQ(link);
        if (SerialInQLen(link) > 0) SerialFlushInQ(link);
        CloseSerialPort(link);
        link.settings.SerialOpen = 0;
    }
    if (link.settings.TcpConnected > 0) {
        DisconnectTcp(link);
        link.settings.TcpConnected = 0;
    }
}

// The ten most recent addresses, newest first, each once.
void rememberAddress(PanelApp& app, const char* address) {
    // An address already in the list is taken out before it goes in at the top, so using it again
    // moves it and does not double it.
    const int page = app.window.panels.connect, ctl = form::CONNECTPAGE_STRINGipAddress;
    int index = -1;
    ui::Combo_GetIndexFromValue(page, ctl, &index, address);
    if (index >= 0) ui::Combo_DeleteComboItem(page, ctl, index, 1);
    ui::Combo_InsertComboItem(page, ctl, 0, address);
    int count = 0;
    ui::Combo_GetComboAttribute(page, ctl, ui::kComboItemCount, &count);
    // Items count from 0, so index 10 is the eleventh, the first past the limit. Ten entries plus
    // a new address make 11 and the oldest goes; a known address takes the list to 9 and back to
    // 10, and nothing is cut.
    if (count > kMaxRecentAddresses) ui::Combo_DeleteComboItem(page, ctl, kMaxRecentAddresses, -1);
}

}  // namespace

// A failed echo leaves the last known serial number alone. The unsigned 16 bits are stored as
// signed, so 40000 becomes -25536.
int EchoCheck(SensorSession& session) {
    std::uint16_t serial = 0;
    const int result = CheckEcho(session.link, &serial);
    if (result == 1) session.hardware.serialNumber = std::int16_t(serial);
    return result;
}

namespace {

// The firmware text the sensor sent becomes the window's: the formatted one
// for the StatusLine, the raw one as its hover text.
void takeFirmwareText(PanelApp& app, const FirmwareTextRecord& text, std::uint16_t serial) {
    // The session's copy is filled first, because the status text and the hover text are both
    // taken from it and not from the caller's record.
    SensorSession& session = app.session;
    session.firmware = text;
    session.hardware.serialNumber = std::int16_t(serial);
    session.link.setStatusText(session.firmware.formatted);
    SetStatusLineHoverText(app.window, session.firmware.raw);
}

}  // namespace

int ReadFirmwareInfo(PanelApp& app) {
    // The read works on a copy, so a timeout leaves the session's text and serial number
    // untouched.
    FirmwareTextRecord text = app.session.firmware;
    std::uint16_t serial = 0;
    const int length = ReadFirmwareTextOf(app.session.link, text, &serial);
    // Only a negative length is a failure; an answer of length 0 is still taken over.
    if (length < 0) {
        app.session.link.setStatusText("Timeout - reading firmware info!");
        return -1;
    }
    takeFirmwareText(app, text, serial);
    return length;
}

// This reports under the NoSensor reason, while connecting and disconnecting report under NoLink,
// so an open link without a usable sensor can be told from no link at all.
void ShowSensorMissing(PanelApp& app, std::uint16_t flag) {
    const bool missing = flag > 0;
    SetStatusColours(app.window, missing ? look::kRed : look::kBlack);
    ShowSensorAbsent(app.context.shows, SensorAbsence::NoSensor, missing);
}

// The sensor is asked first, every step in turn (src/sensor); the window
// shows what it told afterwards, step by step, so that no message box opens
// while an exchange waits.
int IdentifySensor(PanelApp& app) {
    SensorSession& session = app.session;
    PanelWindow& window = app.window;
    // failedAt names the step where the run stopped. The blocks below follow the order of the
    // steps, and from the firmware on each takes over what its step learnt before it returns, so a
    // sensor refused late still leaves its firmware text and hardware information in the session.
    const Identification id = RunIdentification(session.link, session.hardware, session.profile);

    char logLine[512] = "";
    // Each return goes through here, so the status line and the log get their last word on every
    // path. logLine is read at the time of the call and must be filled before it; left empty, it
    // logs a bare line break. The larger buffer leaves room for the newline after a full logLine.
    auto finish = [&](int r) {
        session.link.setStatusText(id.statusText());
        session.link.showStatusOnLine();
        char line[sizeof logLine + 2];
        std::snprintf(line, sizeof line, "%s\n", logLine);
        AppendConnectionLog(window, line);
        return r;
    };

    // Without an echo there is nothing to take over from the sensor, so this block returns before
    // the session is touched. It is also the one failure that changes the tab and dims the accept
    // button.
    if (id.failedAt == IdentifyStep::Echo) {
        ui::SetActiveTabPage(window.panels.main, form::MAINPANEL_TABmain, 4);
        std::snprintf(logLine, sizeof logLine, "%s", id.statusText());
        SetDimmed(window.panels.connect, form::CONNECTPAGE_CBTNAcceptComSetting, true);
        ShowSensorMissing(app, 1);
        return finish(0);
    }
    // The echo's serial number, then the firmware text's, until the hardware information tells its own.
    session.hardware.serialNumber = id.model.info.serialNumber;
    // A negative length means that no text came, and the session keeps its old one. The cast to
    // unsigned and back inside takeFirmwareText keeps the bits of the serial number.
    if (id.firmwareLength >= 0) takeFirmwareText(app, id.firmware, std::uint16_t(id.model.info.serialNumber));
    if (id.failedAt == IdentifyStep::Firmware) return finish(0);

    // This runs for an accepted family too, which clears the red left by an earlier failure. The
    // box is tested apart from the verdict, and only failedAt decides whether to go on.
    ShowSensorMissing(app, id.familyVerdict.accepted ? 0 : 1);
    if (id.familyVerdict.box) {
        ui::MessagePopup(kAttention, id.familyVerdict.box);
        std::snprintf(logLine, sizeof logLine, "%s\n", session.firmware.formatted);
        // This line reaches the log at once, ahead of logLine, which waits for finish and is
        // replaced if identification goes on to succeed.
        if (id.family == FirmwareFamily::Chromax) {
            char line[proto::kStatusTextSize + 2];
            std::snprintf(line, sizeof line, "%s\n", id.familyVerdict.status);
            AppendConnectionLog(window, line);
        }
    }
    if (id.failedAt == IdentifyStep::Family) return finish(0);

    // Stored here as well as in ShowIdentifiedModel, because that one is called only for a read of
    // 1 and the session must keep the information in the other cases too.
    session.hardware = id.model.info;
    if (id.model.read == 1) ShowIdentifiedModel(app, id.model);
    if (id.failedAt == IdentifyStep::Hardware) return finish(0);

    // The version is judged after the model is on show, so the window stays set up for the model,
    // and the sensor is marked missing again although its family was accepted.
    if (id.failedAt == IdentifyStep::Version) {
        ui::MessagePopup(kAttention, id.versionVerdict.box);
        std::snprintf(logLine, sizeof logLine, "%s\n", session.firmware.formatted);
        ShowSensorMissing(app, 1);
        return finish(0);
    }

    // The calibration page's read has said on the StatusLine how it went.
    if (id.failedAt == IdentifyStep::Calibration) return finish(-1);
    // The call that shows the pages carries no record, so the session must hold the new one first.
    session.calibration = id.calibration;
    ShowCalibrationRecordPages(app.context.shows);

    GetParameterFrame(app.context, ParameterTarget::Ram);
    std::snprintf(logLine, sizeof logLine, "%s\nSerial-No:%d\n", session.firmware.formatted,
                  int(session.hardware.serialNumber));
    return finish(1);
}

// Each type other than kCommRs232 opens TCP. The opener's result is stored as it is, but only
// exactly 1 is a success: a -1 is stored, returned as 0, and later passed over by closeLinks.
int OpenConfiguredLink(Link& link) {
    LinkSettingsRecord& settings = link.settings;
    if (settings.CommType == kCommRs232) {
        settings.SerialOpen = OpenSerialPort(link, settings.ComPort, settings.BaudIndex);
        return settings.SerialOpen == 1 ? 1 : 0;
    }
    settings.TcpConnected = ConnectTcp(link);
    return settings.TcpConnected == 1 ? 1 : 0;
}

namespace {

// The commits that talk to the sensor, run through the gate.

void tryToConnect(PanelApp& app) {
    Link& link = app.session.link;
    app.session.acquisition.state = kAcqIdle;
    SetStatusColours(app.window, look::kBlack);
    ShowStatusAndLog(app.window, "TRY TO CONNECT! ...");
    // The page is read before the link is opened, because OpenConfiguredLink looks only at the
    // settings record.
    takeLinkSettingsFromPage(app, true);
    // Window events are handled during this wait, so the status text can appear before the close
    // and open that follow.
    ui::DelayWithEventProcessing(0.2);
    closeLinks(link);
    // A new attempt starts with no abort left over from a DISCONNECT.
    link.abortWait = 0;
    const bool tcp = link.settings.CommType != kCommRs232;
    ShowLinkTypeControls(app.context, tcp);
    if (OpenConfiguredLink(link) == 1) {
        // A link whose sensor could not be identified stays open; the next attempt closes it
        // through closeLinks. The buttons then stay as IdentifySensor left them.
        if (IdentifySensor(app) == 1) {
            dimSensorButtons(app, false);
            SetDimmed(app.window.panels.connect, form::CONNECTPAGE_CBTNAcceptComSetting, false);
            ApplyDisplaySetup(app);
        }
    } else {
        SetDimmed(app.window.panels.connect, form::CONNECTPAGE_CBTNAcceptComSetting, true);
    }
}

void disconnect(PanelApp& app) {
    // The left click on the button has already raised the abort to free the link. Each branch
    // clears it again after its close, so that it cannot cut short an exchange on the next link.
    Link& link = app.session.link;
    ui::DelayWithEventProcessing(0.1);
    if (link.settings.SerialOpen > 0) {
        int port = link.settings.ComPort;
        if (ui::GetCtrlVal(app.window.panels.connect, form::CONNECTPAGE_NUMrs232comport, &port) == ui::kOk)
            link.settings.ComPort = std::uint16_t(port);
        CloseSerialPort(link);
        link.abortWait = 0;
    }
    if (link.settings.TcpConnected > 0) {
        DisconnectTcp(link);
        link.abortWait = 0;
    }
    ShowStatusAndLog(app.window, "SENSOR DISCONNECTED!");
    dimSensorButtons(app, true);
}

void changeBaudrate(PanelApp& app) {
    Link& link = app.session.link;
    LinkSettingsRecord& settings = link.settings;
    const int page = app.window.panels.connect;
    int v = 0;
    if (ui::GetCtrlVal(page, form::CONNECTPAGE_DROPBaudRate, &v) == ui::kOk) settings.BaudIndex = std::uint16_t(v);
    if (ui::GetCtrlVal(page, form::CONNECTPAGE_NUMrs232comport, &v) == ui::kOk) settings.ComPort = std::uint16_t(v);
    // The sensor must confirm the new rate before the port is touched. On any other result the
    // port stays open as it was.
    if (ChangeSensorBaudrate(link, settings.BaudIndex) != 1) {
        link.setStatusText("Timeout: changing RS-232-baudrate...");
    } else {
        ShowStatusAndLog(app.window, "Baudrate-change OK!");
        // A port held open cannot be opened twice here: close, then open
        // at the new rate with the same reports.
        CloseSerialPort(link);
        OpenSerialPort(link, settings.ComPort, settings.BaudIndex);
        CloseSerialPort(link);
        if (ReopenSerialPort(link, settings.ComPort, settings.BaudIndex) == 1)
            SetDimmed(page, form::CONNECTPAGE_CBTNTryToConnect, false);
    }
    link.showStatus();
}

// Work for the gate on the app's link, known as one by what it does.
void whenLinkFree(PanelApp& app, void (*work)(PanelApp&)) {
    // Callable objects cannot be compared, so the function's address goes along as the key by
    // which the gate knows the work. The lambda copies the function pointer, since it may run
    // after this returns, but refers to the app, which must outlive the wait.
    WhenLinkFree(app.session.link, GateWork{[&app, work] { work(app); }, reinterpret_cast<const void*>(work)});
}

}  // namespace

int CC_DROPComType(int panel, int control, int event, void* data, int, int) {
    PanelApp& app = appOf(data);
    if (HelpOnRightClick(app.window, panel, control, event)) return 0;
    if (event == ui::kEventCommit) {
        int type = 0;
        ui::GetCtrlVal(panel, control, &type);
        // Only the shown controls change here. The settings take the type on a connect or an
        // accept, so a link in use is not affected by browsing the list.
        ShowLinkTypeControls(app.context, type != kCommRs232);
    }
    return 0;
}

int CC_NUMrs232comport(int panel, int control, int event, void* data, int, int) {
    PanelApp& app = appOf(data);
    if (HelpOnRightClick(app.window, panel, control, event)) return 0;
    // Both events are taken so that the device name follows while the number is being stepped, not
    // only once it is confirmed.
    if (event == ui::kEventValueChanged || event == ui::kEventCommit) {
        // Which device the number stands for on this machine.
        int port = 1;
        ui::GetCtrlVal(panel, control, &port);
        char device[1024];
        ComPortDevice(port, device, sizeof device);
        ui::SetCtrlVal(panel, form::CONNECTPAGE_TEXTcomDevice, device);
        // The picker reads the port number from the control itself, so it needs no argument to
        // follow the change.
        app.portPicker.refresh();
    }
    return 0;
}

int CC_STRINGipAddress(int panel, int control, int event, void* data, int, int) {
    if (event != ui::kEventCommit) return 0;
    PanelApp& app = appOf(data);
    LinkSettingsRecord& settings = app.session.link.settings;
    // The new address is untried, so accepting stays dimmed until a connect with it has identified
    // a sensor.
    SetDimmed(panel, form::CONNECTPAGE_CBTNAcceptComSetting, true);
    char address[sizeof settings.IpAddress] = "";
    ui::GetCtrlVal(panel, control, address, int(sizeof address));
    std::snprintf(settings.IpAddress, sizeof settings.IpAddress, "%s", address);
    // An empty address goes into the settings but not into the list of recent ones.
    if (address[0]) rememberAddress(app, address);
    return 0;
}

int CBF_StringPortNumber(int panel, int, int event, void*, int, int) {
    // The port text is not stored here; the next connect reads it from the page.
    if (event == ui::kEventCommit) SetDimmed(panel, form::CONNECTPAGE_CBTNAcceptComSetting, true);
    return 0;
}

int CC_CBTNTryToConnect(int panel, int control, int event, void* data, int, int) {
    PanelApp& app = appOf(data);
    if (HelpOnRightClick(app.window, panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            // Set on the press, ahead of the commit, so that a running acquisition can end while
            // the button is still held.
            app.session.acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            // A loop still in its last turn, or an exchange still waiting,
            // keeps the link until it is done; the connect follows.
            whenLinkFree(app, tryToConnect);
            break;
        default:
            break;
    }
    return 0;
}

int CC_CBTNDisconnect(int panel, int control, int event, void* data, int, int) {
    PanelApp& app = appOf(data);
    if (HelpOnRightClick(app.window, panel, control, event)) return 0;
    Link& link = app.session.link;
    switch (event) {
        case ui::kEventLeftClick:
            ShowStatusLine(app.window, "DISCONNECTION ...");
            // The abort is raised at once and not through the gate: a waiting exchange holds the
            // link, and the disconnect would have to wait for it. It is raised only for an open
            // link, because disconnect clears it only after closing one.
            if (link.settings.SerialOpen > 0 || link.settings.TcpConnected > 0) {
                app.session.acquisition.state = kAcqIdle;
                link.setAbortWait(1);
            }
            break;
        case ui::kEventCommit:
            whenLinkFree(app, disconnect);
            break;
        default:
            break;
    }
    return 0;
}

int CC_CBTNAcceptComSetting(int panel, int control, int event, void* data, int, int) {
    PanelApp& app = appOf(data);
    if (HelpOnRightClick(app.window, panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            app.session.acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            // This runs directly, without the gate, because nothing is exchanged with the sensor.
            takeLinkSettingsFromPage(app, false);
            if (const int rc = WriteSettingsFile(app, app.window.texts.settingsFilePath); rc != 0) {
                // The settings hold for this run, but the next start would not find them.
                const std::string text = "Settings not saved! (" + IniFailureReason(rc, errno) + ")";
                ShowStatusLine(app.window, text.c_str());
            }
            // The tab changes even when saving failed; the failure stays readable on the status
            // line.
            ui::SetActiveTabPage(app.window.panels.main, form::MAINPANEL_TABmain, 0);
            break;
        default:
            break;
    }
    return 0;
}

// Choosing a rate changes nothing yet. It is read on a connect, an accept or a baud rate change.
int CC_DROPBaudRate(int panel, int control, int event, void* data, int, int) {
    HelpOnRightClick(appOf(data).window, panel, control, event);
    return 0;
}

int CC_CBTNChangeBaudRate(int panel, int control, int event, void* data, int, int) {
    PanelApp& app = appOf(data);
    if (HelpOnRightClick(app.window, panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            app.session.acquisition.state = kAcqIdle;
            ShowStatusAndLog(app.window, "Try to change baudrate...");
            break;
        case ui::kEventCommit:
            whenLinkFree(app, changeBaudrate);
            break;
        default:
            break;
    }
    return 0;
}

// The app's address is kept as callback data, so the app must live as long as the page can raise
// events. The port picker installs its own control, with itself as the data.
void InstallConnectCallbacks(PanelApp& app) {
    struct Binding {
        int control;
        ui::CtrlCallback callback;
    };
    const Binding bindings[] = {
        {form::CONNECTPAGE_DROPComType, CC_DROPComType},
        {form::CONNECTPAGE_NUMrs232comport, CC_NUMrs232comport},
        {form::CONNECTPAGE_STRINGipAddress, CC_STRINGipAddress},
        {form::CONNECTPAGE_StringPortNumber, CBF_StringPortNumber},
        {form::CONNECTPAGE_CBTNTryToConnect, CC_CBTNTryToConnect},
        {form::CONNECTPAGE_CBTNDisconnect, CC_CBTNDisconnect},
        {form::CONNECTPAGE_CBTNAcceptComSetting, CC_CBTNAcceptComSetting},
        {form::CONNECTPAGE_DROPBaudRate, CC_DROPBaudRate},
        {form::CONNECTPAGE_CBTNChangeBaudRate, CC_CBTNChangeBaudRate},
    };
    for (const Binding& b : bindings) ui::InstallCtrlCallback(app.window.panels.connect, b.control, b.callback, &app);
    app.portPicker.install();
}
