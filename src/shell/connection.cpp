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
#include "popup.h"
#include "serial.h"
#include "settings.h"
#include "shared_data.h"
#include "tcp.h"
#include "ui.h"

namespace {

constexpr const char* kAttention = "Attention !!!";
constexpr int kMaxRecentAddresses = 10;

using look::SetDimmed;

void appendLog(const char* text) { AppendConnectionLog(text); }

// The buttons that talk to the sensor, dimmed together after a disconnect.
void dimSensorButtons(bool on, bool withStop) {
    for (int c : {form::MAINPANEL_BTNVideo, form::MAINPANEL_BTNRun, form::MAINPANEL_BTNSend, form::MAINPANEL_BTNGet})
        SetDimmed(Panels.main, c, on);
    if (withStop) SetDimmed(Panels.main, form::MAINPANEL_BTNStop, on);
    SetDimmed(Panels.recorder, form::RECORDERPAGE_CBTNStartRecord, on);
    SetDimmed(Panels.calibSteps, form::CALIBSTEPSPAGE_ButtonSaveCalValues, on);
    SetDimmed(Panels.calibSteps, form::CALIBSTEPSPAGE_CBTNDiscardCalib, on);
    SetDimmed(Panels.eval, form::EVALPAGE_ButtonTeach, on);
}

void takeLinkSettingsFromPage(bool withAddress) {
    int v = 0;
    if (ui::GetCtrlVal(Panels.connect, form::CONNECTPAGE_DROPComType, &v) == ui::kOk) LinkSettings.CommType = std::uint16_t(v);
    if (ui::GetCtrlVal(Panels.connect, form::CONNECTPAGE_NUMrs232comport, &v) == ui::kOk) LinkSettings.ComPort = std::uint16_t(v);
    if (ui::GetCtrlVal(Panels.connect, form::CONNECTPAGE_DROPBaudRate, &v) == ui::kOk) LinkSettings.BaudIndex = std::uint16_t(v);
    if (!withAddress) return;
    ui::GetCtrlVal(Panels.connect, form::CONNECTPAGE_STRINGipAddress, LinkSettings.IpAddress, int(sizeof LinkSettings.IpAddress));
    ui::GetCtrlVal(Panels.connect, form::CONNECTPAGE_StringPortNumber, LinkSettings.TcpPortText,
                   int(sizeof LinkSettings.TcpPortText));
    LinkSettings.TcpPort = ParsePortText(LinkSettings.TcpPortText);
}

void closeLinks() {
    if (LinkSettings.SerialOpen > 0) {
        if (SerialOutQLen() > 0) SerialFlushOutQ();
        if (SerialInQLen() > 0) SerialFlushInQ();
        CloseSerialPort();
        LinkSettings.SerialOpen = 0;
    }
    if (LinkSettings.TcpConnected > 0) {
        DisconnectTcp();
        LinkSettings.TcpConnected = 0;
    }
}

// The ten most recent addresses, newest first, each once.
void rememberAddress(const char* address) {
    const int page = Panels.connect, ctl = form::CONNECTPAGE_STRINGipAddress;
    int index = -1;
    ui::Combo_GetIndexFromValue(page, ctl, &index, address);
    if (index >= 0) ui::Combo_DeleteComboItem(page, ctl, index, 1);
    ui::Combo_InsertComboItem(page, ctl, 0, address);
    int count = 0;
    ui::Combo_GetComboAttribute(page, ctl, ui::kComboItemCount, &count);
    if (count > kMaxRecentAddresses) ui::Combo_DeleteComboItem(page, ctl, kMaxRecentAddresses, -1);
}

}  // namespace

int EchoCheck() {
    std::uint16_t serial = 0;
    const int result = CheckEcho(PanelLink(), &serial);
    if (result == 1) HardwareInfo.serialNumber = std::int16_t(serial);
    return result;
}

namespace {

// The firmware text the sensor sent becomes the window's: the formatted one
// for the StatusLine, the raw one as its hover text.
void takeFirmwareText(const FirmwareTextRecord& text, std::uint16_t serial) {
    FirmwareText = text;
    HardwareInfo.serialNumber = std::int16_t(serial);
    SetStatusText(FirmwareText.formatted);
    ui::SetCtrlAttribute(Panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrHoverText, FirmwareText.raw);
}

}  // namespace

int ReadFirmwareInfo() {
    FirmwareTextRecord text = FirmwareText;
    std::uint16_t serial = 0;
    const int length = ReadFirmwareTextOf(PanelLink(), text, &serial);
    if (length < 0) {
        SetStatusText("Timeout - reading firmware info!");
        return -1;
    }
    takeFirmwareText(text, serial);
    return length;
}

void ShowSensorMissing(std::uint16_t flag) {
    const bool missing = flag > 0;
    SetStatusColours(missing ? look::kRed : look::kBlack);
    for (int c : {form::MAINPANEL_BTNSend, form::MAINPANEL_BTNGet, form::MAINPANEL_BTNVideo, form::MAINPANEL_BTNRun,
                  form::MAINPANEL_ButtonReset})
        SetDimmed(Panels.main, c, missing);
    SetDimmed(Panels.calibSteps, form::CALIBSTEPSPAGE_ButtonSaveCalValues, missing);
    SetDimmed(Panels.calibSteps, form::CALIBSTEPSPAGE_CBTNDiscardCalib, missing);
    SetDimmed(Panels.eval, form::EVALPAGE_ButtonTeach, missing);
}

// The sensor is asked first, every step in turn (src/sensor); the window
// shows what it told afterwards, step by step, so that no message box opens
// while an exchange waits.
int IdentifySensor() {
    const Identification id = RunIdentification(PanelLink(), HardwareInfo, ModelProfile);

    char logLine[512] = "";
    auto finish = [&](int r) {
        SetStatusText(id.statusText());
        ShowStatusTextOnLine();
        char line[sizeof logLine + 2];
        std::snprintf(line, sizeof line, "%s\n", logLine);
        appendLog(line);
        return r;
    };

    if (id.failedAt == IdentifyStep::Echo) {
        ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, 4);
        std::snprintf(logLine, sizeof logLine, "%s", id.statusText());
        SetDimmed(Panels.connect, form::CONNECTPAGE_CBTNAcceptComSetting, true);
        ShowSensorMissing(1);
        return finish(0);
    }
    // The echo's serial number, then the firmware text's, until the hardware information tells its own.
    HardwareInfo.serialNumber = id.model.info.serialNumber;
    if (id.firmwareLength >= 0) takeFirmwareText(id.firmware, std::uint16_t(id.model.info.serialNumber));
    if (id.failedAt == IdentifyStep::Firmware) return finish(0);

    ShowSensorMissing(id.familyVerdict.accepted ? 0 : 1);
    if (id.familyVerdict.box) {
        ui::MessagePopup(kAttention, id.familyVerdict.box);
        std::snprintf(logLine, sizeof logLine, "%s\n", FirmwareText.formatted);
        if (id.family == FirmwareFamily::Chromax) {
            char line[proto::kStatusTextSize + 2];
            std::snprintf(line, sizeof line, "%s\n", id.familyVerdict.status);
            appendLog(line);
        }
    }
    if (id.failedAt == IdentifyStep::Family) return finish(0);

    HardwareInfo = id.model.info;
    if (id.model.read == 1) ShowIdentifiedModel(id.model);
    if (id.failedAt == IdentifyStep::Hardware) return finish(0);

    if (id.failedAt == IdentifyStep::Version) {
        ui::MessagePopup(kAttention, id.versionVerdict.box);
        std::snprintf(logLine, sizeof logLine, "%s\n", FirmwareText.formatted);
        ShowSensorMissing(1);
        return finish(0);
    }

    // The calibration page's read has said on the StatusLine how it went.
    if (id.failedAt == IdentifyStep::Calibration) return finish(-1);
    CalibrationRecord = id.calibration;
    ShowCalibrationRecord();

    GetParameterFrame(ParameterTarget::Ram);
    std::snprintf(logLine, sizeof logLine, "%s\nSerial-No:%d\n", FirmwareText.formatted, int(HardwareInfo.serialNumber));
    return finish(1);
}

int OpenConfiguredLink() {
    if (LinkSettings.CommType == kCommRs232) {
        LinkSettings.SerialOpen = OpenSerialPort(LinkSettings.ComPort, LinkSettings.BaudIndex);
        return LinkSettings.SerialOpen == 1 ? 1 : 0;
    }
    LinkSettings.TcpConnected = ConnectTcp();
    return LinkSettings.TcpConnected == 1 ? 1 : 0;
}

namespace {

// The commits that talk to the sensor, run through the gate.

void tryToConnect() {
    Acquisition.state = kAcqIdle;
    SetStatusColours(look::kBlack);
    ShowStatusAndLog("TRY TO CONNECT! ...");
    takeLinkSettingsFromPage(true);
    ui::DelayWithEventProcessing(0.2);
    closeLinks();
    // A new attempt starts with no abort left over from a DISCONNECT.
    AbortWait = 0;
    const bool tcp = LinkSettings.CommType != kCommRs232;
    ShowLinkTypeControls(tcp);
    if (OpenConfiguredLink() == 1) {
        if (IdentifySensor() == 1) {
            dimSensorButtons(false, true);
            SetDimmed(Panels.connect, form::CONNECTPAGE_CBTNAcceptComSetting, false);
            ApplyDisplaySetup();
        }
    } else {
        SetDimmed(Panels.connect, form::CONNECTPAGE_CBTNAcceptComSetting, true);
    }
}

void disconnect() {
    ui::DelayWithEventProcessing(0.1);
    if (LinkSettings.SerialOpen > 0) {
        int port = LinkSettings.ComPort;
        if (ui::GetCtrlVal(Panels.connect, form::CONNECTPAGE_NUMrs232comport, &port) == ui::kOk)
            LinkSettings.ComPort = std::uint16_t(port);
        CloseSerialPort();
        AbortWait = 0;
    }
    if (LinkSettings.TcpConnected > 0) {
        DisconnectTcp();
        AbortWait = 0;
    }
    ShowStatusAndLog("SENSOR DISCONNECTED!");
    dimSensorButtons(true, true);
}

void changeBaudrate() {
    const int page = Panels.connect;
    int v = 0;
    if (ui::GetCtrlVal(page, form::CONNECTPAGE_DROPBaudRate, &v) == ui::kOk) LinkSettings.BaudIndex = std::uint16_t(v);
    if (ui::GetCtrlVal(page, form::CONNECTPAGE_NUMrs232comport, &v) == ui::kOk) LinkSettings.ComPort = std::uint16_t(v);
    if (ChangeSensorBaudrate(LinkSettings.BaudIndex) != 1) {
        SetStatusText("Timeout: changing RS-232-baudrate...");
    } else {
        ShowStatusAndLog("Baudrate-change OK!");
        // A port held open cannot be opened twice here: close, then open
        // at the new rate with the same reports.
        CloseSerialPort();
        OpenSerialPort(LinkSettings.ComPort, LinkSettings.BaudIndex);
        CloseSerialPort();
        if (ReopenSerialPort(LinkSettings.ComPort, LinkSettings.BaudIndex) == 1)
            SetDimmed(page, form::CONNECTPAGE_CBTNTryToConnect, false);
    }
    ShowLinkStatus();
}

}  // namespace

int CC_DROPComType(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    if (event == ui::kEventCommit) {
        int type = 0;
        ui::GetCtrlVal(panel, control, &type);
        ShowLinkTypeControls(type != kCommRs232);
    }
    return 0;
}

int CC_NUMrs232comport(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    if (event == ui::kEventValueChanged || event == ui::kEventCommit) {
        // Which device the number stands for on this machine.
        int port = 1;
        ui::GetCtrlVal(panel, control, &port);
        char device[1024];
        ComPortDevice(port, device, sizeof device);
        ui::SetCtrlVal(panel, form::CONNECTPAGE_TEXTcomDevice, device);
        RefreshPortPicker();
    }
    return 0;
}

int CC_STRINGipAddress(int panel, int control, int event, void*, int, int) {
    if (event != ui::kEventCommit) return 0;
    SetDimmed(panel, form::CONNECTPAGE_CBTNAcceptComSetting, true);
    char address[sizeof LinkSettings.IpAddress] = "";
    ui::GetCtrlVal(panel, control, address, int(sizeof address));
    std::snprintf(LinkSettings.IpAddress, sizeof LinkSettings.IpAddress, "%s", address);
    if (address[0]) rememberAddress(address);
    return 0;
}

int CBF_StringPortNumber(int panel, int, int event, void*, int, int) {
    if (event == ui::kEventCommit) SetDimmed(panel, form::CONNECTPAGE_CBTNAcceptComSetting, true);
    return 0;
}

int CC_CBTNTryToConnect(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            Acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            // A loop still in its last turn, or an exchange still waiting,
            // keeps the link until it is done; the connect follows.
            WhenLinkFree(tryToConnect);
            break;
        default:
            break;
    }
    return 0;
}

int CC_CBTNDisconnect(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            ShowStatusLine("DISCONNECTION ...");
            if (LinkSettings.SerialOpen > 0 || LinkSettings.TcpConnected > 0) {
                Acquisition.state = kAcqIdle;
                SetAbortWait(1);
            }
            break;
        case ui::kEventCommit:
            WhenLinkFree(disconnect);
            break;
        default:
            break;
    }
    return 0;
}

int CC_CBTNAcceptComSetting(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            Acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            takeLinkSettingsFromPage(false);
            if (const int rc = WriteSettingsFile(App.settingsFilePath); rc != 0) {
                // The settings hold for this run, but the next start would not find them.
                const std::string text = "Settings not saved! (" + IniFailureReason(rc, errno) + ")";
                ShowStatusLine(text.c_str());
            }
            ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, 0);
            break;
        default:
            break;
    }
    return 0;
}

int CC_DROPBaudRate(int panel, int control, int event, void*, int, int) {
    HelpOnRightClick(panel, control, event);
    return 0;
}

int CC_CBTNChangeBaudRate(int panel, int control, int event, void*, int, int) {
    if (HelpOnRightClick(panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            Acquisition.state = kAcqIdle;
            ShowStatusAndLog("Try to change baudrate...");
            break;
        case ui::kEventCommit:
            WhenLinkFree(changeBaudrate);
            break;
        default:
            break;
    }
    return 0;
}

void InstallConnectCallbacks() {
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
    for (const Binding& b : bindings) ui::InstallCtrlCallback(Panels.connect, b.control, b.callback, nullptr);
    InstallPortPicker();
}
