/*
 * Moves the panel's settings between an INI file, the session's link settings and the controls on
 * screen. Reading fills the session's record first and then shows it on the ConnectPage; when the
 * file cannot be loaded, the link defaults are shown and the read ends before the main window is
 * touched. Writing runs the other way: the page's values go into the record, and a new INI text is
 * built from that record, the window, the COM map and the session. A failed read is remembered in
 * app.settingsFile, which SettingsFileKept consults and a later successful write to the same path
 * clears.
 */
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition_state.h"
#include "app.h"
#include "combo.h"
#include "commands.h"
#include "form.h"
#include "graph.h"
#include "port_picker.h"
#include "status_line.h"
#include "ini.h"
#include "link.h"
#include "model.h"
#include "page_shows.h"
#include "parameter_file.h"
#include "ui.h"
#include "whole_file.h"

namespace {

// Caps the address list in both directions: a file that claims 5000 items costs ten lookups, and a
// longer drop-down is saved as its first ten entries.
constexpr int kMaxIpAddresses = 10;
constexpr int kMaxComPorts = 256;
constexpr const char* kConnection = "CONNECTION";
constexpr const char* kIpAddresses = "IP ADDRESSES";
constexpr const char* kApplication = "APPLICATION";
// Which device a COM-port number names on this machine.
constexpr const char* kComPorts = "COM PORTS";
// The key command 194 carries, agreed with the sensor's firmware.
constexpr const char* kService = "SERVICE";
constexpr const char* kServiceCodeKey = "SERVICE CODE";

// Disposes of the INI text on every way out of a function, early returns included. A copy would
// dispose of the same text twice, so keep it as one local object.
struct IniGuard {
    IniText ini;
    ~IniGuard() { Ini_Dispose(ini); }
};

// Copies one way, from the record to the page. The picker is refreshed last because it selects its
// device by the COM number the page shows, which must be the new one by then.
void showLinkOnConnectPage(PanelApp& app) {
    const LinkSettingsRecord& settings = app.session.link.settings;
    const int page = app.window.panels.connect;
    ui::SetCtrlVal(page, form::CONNECTPAGE_DROPComType, int(settings.CommType));
    ui::SetCtrlVal(page, form::CONNECTPAGE_NUMrs232comport, int(settings.ComPort));
    Show(app.context.shows, &PageShows::baudRate, int(settings.BaudIndex));
    ui::SetCtrlVal(page, form::CONNECTPAGE_STRINGipAddress, settings.IpAddress);
    ui::SetCtrlVal(page, form::CONNECTPAGE_StringPortNumber, settings.TcpPortText);
    char device[1024];
    ComPortDevice(settings.ComPort, device, sizeof device);
    ui::SetCtrlVal(page, form::CONNECTPAGE_TEXTcomDevice, device);
    app.portPicker.refresh();
}

void applyMillimetreSwitch(PanelApp& app, int value) { Show(app.context.shows, &PageShows::millimetreSwitch, value == 1); }

// A size from the file is taken only when it fits in the free area of one of
// this machine's screens: a damaged or foreign file's huge size made the
// graphs allocate paint buffers without end, a zero or negative one is none.
bool sizeFitsAScreen(int w, int h) {
    if (w <= 0 || h <= 0) return false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        // Width and height must fit the same screen. With two screens of 1920 x 1040 free, 1900 x
        // 1000 is taken, but 3000 x 800 is refused although the two together are wide enough.
        if (w <= area.width() && h <= area.height()) return true;
    }
    return false;
}

// A place is taken when the window there shows on some screen, at least in part.
bool placeOnAScreen(const QRect& window) {
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(window)) return true;
    return false;
}

// A place or size the screens cannot hold leaves the window as it starts.
void readPlaceAndSize(int main, IniText ini) {
    int x = 0, y = 0, w = 0, h = 0;
    // Both coordinates must be present; with one missing, neither is used.
    const bool place = Ini_GetInt(ini, kApplication, "Panel pos. x", &x) == 1 &&
                       Ini_GetInt(ini, kApplication, "Panel pos. y", &y) == 1;
    // The space at the end of "Panel width " is part of the key. WriteSettingsFile spells it the
    // same way, and changing one side alone would lose the stored width.
    const bool size = Ini_GetInt(ini, kApplication, "Panel width ", &w) == 1 &&
                      Ini_GetInt(ini, kApplication, "Panel height", &h) == 1 && sizeFitsAScreen(w, h);
    // A refused size does not cost the stored place: the window's present size stands in, so the
    // visibility test below still has a real rectangle to judge.
    if (!size) {
        ui::GetPanelAttribute(main, ui::kPanelWidth, &w);
        ui::GetPanelAttribute(main, ui::kPanelHeight, &h);
    }
    // 64-bit sums: a place near INT_MAX must not wrap round onto the screen.
    const qint64 right = qint64(x) + w, bottom = qint64(y) + h;
    // With x = 2147483000 and w = 1000 the sum is 2147484000, above INT_MAX (2147483647), so the
    // place is dropped. The sums are tested before the QRect is built, since its own int
    // arithmetic could overflow.
    if (place && right <= INT_MAX && bottom <= INT_MAX && placeOnAScreen(QRect(x, y, w, h))) {
        ui::SetPanelAttribute(main, ui::kPanelLeft, x);
        ui::SetPanelAttribute(main, ui::kPanelTop, y);
    }
    if (size) {
        ui::SetPanelAttribute(main, ui::kPanelWidth, w);
        ui::SetPanelAttribute(main, ui::kPanelHeight, h);
    }
}

// Place and size are looked at when "Panel max" is present and not 1. Without that key the window
// keeps its starting geometry, while the two display switches are still read on their own.
void readWindow(PanelApp& app, IniText ini) {
    const int main = app.window.panels.main;
    int max = 0;
    if (Ini_GetInt(ini, kApplication, "Panel max", &max) == 1) {
        if (max == 1)
            ui::SetPanelAttribute(main, ui::kPanelZoom, ui::kZoomMaximized);
        else
            readPlaceAndSize(main, ini);
    }
    int v = 0;
    if (Ini_GetInt(ini, kApplication, "GUI mmButtonState", &v) == 1) applyMillimetreSwitch(app, v);
    if (Ini_GetInt(ini, kApplication, "MAX/MIN State", &v) == 1) app.session.acquisition.maxMinDisplay = v;
}

}  // namespace

void ReadSettingsFile(PanelApp& app, const char* path) {
    LinkSettingsRecord& settings = app.session.link.settings;
    UnreadSettingsFile& unread = app.settingsFile;
    IniGuard g{Ini_New(0)};
    // Forgets the failure of an earlier read, so that SettingsFileKept answers for this read
    // alone.
    unread.path.clear();
    unread.reason.clear();
    // A stale errno from an earlier call would otherwise be taken for the reason of this failure.
    // It is copied right after the read because later library calls may change it.
    errno = 0;
    const int rc = g.ini ? Ini_ReadFromFile(g.ini, path) : kIniErrNoMemory;
    const int err = errno;
    // A file that is there but cannot be read (no permission, an I/O error)
    // may hold good settings: it is kept, not replaced by the defaults.
    if ((rc == kIniErrOpen && err != ENOENT) || rc == kIniErrRead) {
        unread.path = path;
        // When the system gave no error number, the INI kit's own text is used, so the reason is
        // still filled in.
        unread.reason = err ? std::strerror(err) : Ini_ErrorText(rc);
        char line[kPathSize + 160];
        std::snprintf(line, sizeof line, "Settings file %s not read (%s): kept as it is, not written at close.\n",
                      path, unread.reason.c_str());
        std::fprintf(stderr, "durax-tb-ridad: %s", line);
        AppendConnectionLog(app.window, line);
    }
    // Covers every failure, a file that simply does not exist included. The port's text and number
    // are set as a pair, and the return leaves the COM map, the service code and the window as
    // they were.
    if (rc != 0) {
        settings.CommType = kCommRs232;
        settings.ComPort = 1;
        settings.BaudIndex = 4;
        std::snprintf(settings.TcpPortText, sizeof settings.TcpPortText, "5000");
        settings.TcpPort = 5000;
        settings.IpAddress[0] = '\0';
        showLinkOnConnectPage(app);
        return;
    }
    IniText ini = g.ini;
    int v = 0;
    // The range is tested on the int, before the narrowing: 65537 cast to 16 bits would become 1
    // and pass as a valid type. A missing or refused number leaves the record's present value.
    if (Ini_GetInt(ini, kConnection, "COMM TYPE", &v) == 1 && (v == 0 || v == 1))
        settings.CommType = std::uint16_t(v);
    if (Ini_GetInt(ini, kConnection, "RS232 PORT", &v) == 1 && v >= 1 && v <= 255)
        settings.ComPort = std::uint16_t(v);
    if (Ini_GetInt(ini, kConnection, "RS232 BAUDRATE", &v) == 1 && v >= 0 && v <= 4)
        settings.BaudIndex = std::uint16_t(v);

    int n = 0;
    // A zero or negative count runs the loop no times. Keys count from 1 ("IP ADDR 1"), and a
    // missing one is skipped without ending the list.
    if (Ini_GetInt(ini, kIpAddresses, "LIST ITEMS", &n) == 1) {
        if (n > kMaxIpAddresses) n = kMaxIpAddresses;
        for (int i = 1; i <= n; ++i) {
            char key[32], address[1025];
            std::snprintf(key, sizeof key, "%s%d", "IP ADDR ", i);
            if (Ini_GetStringIntoBuffer(ini, kIpAddresses, key, address, sizeof address) == 1)
                ui::Combo_InsertComboItem(app.window.panels.connect, form::CONNECTPAGE_STRINGipAddress, -1, address);
        }
    }

    // Unlike the numbers above, a missing text does not keep the earlier value: the address
    // becomes empty and the port text becomes "5000".
    if (Ini_GetStringIntoBuffer(ini, kConnection, "IP ADDRESS", settings.IpAddress,
                                sizeof settings.IpAddress) != 1)
        settings.IpAddress[0] = '\0';
    if (Ini_GetStringIntoBuffer(ini, kConnection, "PORT NUMBER", settings.TcpPortText,
                                sizeof settings.TcpPortText) != 1)
        std::snprintf(settings.TcpPortText, sizeof settings.TcpPortText, "5000");
    settings.TcpPort = ParsePortText(settings.TcpPortText);

    // Mappings from before this read must not survive beside the file's. The map has to be filled
    // before showLinkOnConnectPage, which looks up the device of the current COM number in it.
    ClearComPortMap();
    for (int port = 1; port <= kMaxComPorts; ++port) {
        char key[16], device[1024];
        std::snprintf(key, sizeof key, "COM%d", port);
        if (Ini_GetStringIntoBuffer(ini, kComPorts, key, device, sizeof device) == 1 && device[0])
            MapComPort(port, device);
    }

    // 0xFFFF is the largest value the 16-bit field holds; 65536 would turn into 0 in the cast.
    if (Ini_GetInt(ini, kService, kServiceCodeKey, &v) == 1 && v >= 0 && v <= 0xFFFF) app.session.serviceCode = std::uint16_t(v);

    readWindow(app, ini);
    showLinkOnConnectPage(app);
}

int WriteSettingsFile(PanelApp& app, const char* path) {
    LinkSettingsRecord& settings = app.session.link.settings;
    const int page = app.window.panels.connect, main = app.window.panels.main;
    int v = 0;
    // When a control cannot be read, the record keeps its earlier value for that setting, and that
    // value is what gets written.
    if (ui::GetCtrlVal(page, form::CONNECTPAGE_DROPComType, &v) == ui::kOk) settings.CommType = std::uint16_t(v);
    if (ui::GetCtrlVal(page, form::CONNECTPAGE_NUMrs232comport, &v) == ui::kOk) settings.ComPort = std::uint16_t(v);
    if (ui::GetCtrlVal(page, form::CONNECTPAGE_DROPBaudRate, &v) == ui::kOk) settings.BaudIndex = std::uint16_t(v);
    ui::GetCtrlVal(page, form::CONNECTPAGE_STRINGipAddress, settings.IpAddress, int(sizeof settings.IpAddress));
    ui::GetCtrlVal(page, form::CONNECTPAGE_StringPortNumber, settings.TcpPortText, int(sizeof settings.TcpPortText));
    settings.TcpPort = ParsePortText(settings.TcpPortText);

    IniGuard g{Ini_New(0)};
    if (!g.ini) return kIniErrNoMemory;
    IniText ini = g.ini;
    Ini_PutInt(ini, kConnection, "COMM TYPE", settings.CommType);
    Ini_PutInt(ini, kConnection, "RS232 PORT", settings.ComPort);
    Ini_PutInt(ini, kConnection, "RS232 BAUDRATE", settings.BaudIndex);
    Ini_PutString(ini, kConnection, "IP ADDRESS", settings.IpAddress);
    Ini_PutString(ini, kConnection, "PORT NUMBER", settings.TcpPortText);

    int count = 0;
    ui::Combo_GetComboAttribute(page, form::CONNECTPAGE_STRINGipAddress, ui::kComboItemCount, &count);
    if (count > kMaxIpAddresses) count = kMaxIpAddresses;
    Ini_PutInt(ini, kIpAddresses, "LIST ITEMS", count);
    for (int i = 0; i < count; ++i) {
        // Starts empty, so an entry that yields no text is still written under its number and the
        // keys agree with LIST ITEMS.
        char key[32], address[1025] = "";
        std::snprintf(key, sizeof key, "%s%d", "IP ADDR ", i + 1);
        ui::Combo_GetValueFromIndex(page, form::CONNECTPAGE_STRINGipAddress, i, address, sizeof address);
        Ini_PutString(ini, kIpAddresses, key, address);
    }

    int zoom = ui::kZoomNormal, left = 0, top = 0, width = 0, height = 0, mm = 0;
    ui::GetPanelAttribute(main, ui::kPanelZoom, &zoom);
    ui::GetPanelAttribute(main, ui::kPanelLeft, &left);
    ui::GetPanelAttribute(main, ui::kPanelTop, &top);
    ui::GetPanelAttribute(main, ui::kPanelWidth, &width);
    ui::GetPanelAttribute(main, ui::kPanelHeight, &height);
    ui::GetCtrlVal(main, form::MAINPANEL_BINSWmillimeter, &mm);
    // Place and size are stored for a maximized window too, but readPlaceAndSize is not called for
    // them while this flag is 1.
    Ini_PutInt(ini, kApplication, "Panel max", zoom == ui::kZoomMaximized ? 1 : 0);
    Ini_PutInt(ini, kApplication, "Panel pos. x", left);
    Ini_PutInt(ini, kApplication, "Panel pos. y", top);
    Ini_PutInt(ini, kApplication, "Panel width ", width);
    Ini_PutInt(ini, kApplication, "Panel height", height);
    Ini_PutInt(ini, kApplication, "GUI mmButtonState", mm);
    Ini_PutInt(ini, kApplication, "MAX/MIN State", app.session.acquisition.maxMinDisplay);

    // The lambda captures nothing so that it can serve as a plain function pointer; the INI text
    // reaches it through the data argument instead.
    ForEachComPortMapping(
        [](int port, const char* device, void* data) {
            char key[16];
            std::snprintf(key, sizeof key, "COM%d", port);
            Ini_PutString(static_cast<IniText>(data), kComPorts, key, device);
        },
        ini);

    Ini_PutInt(ini, kService, kServiceCodeKey, app.session.serviceCode);

    // A device, a FIFO or a socket in the file's place is never replaced.
    if (const char* why = ui::ReplaceRefusal(path)) {
        std::fprintf(stderr, "durax-tb-ridad: cannot write %s: %s\n", path, why);
        return kFileErrNotRegular;
    }
    // The settings' folder may not exist yet (the first run of an installed panel).
    QDir().mkpath(QFileInfo(QFile::decodeName(path)).absolutePath());
    const int rc = Ini_WriteToFile(ini, path);
    // Saved before the message is printed, since fprintf may change errno.
    const int err = errno;
    if (rc != 0) std::fprintf(stderr, "durax-tb-ridad: cannot write %s: %s\n", path, Ini_ErrorText(rc));
    // Written on purpose (ACCEPT COM SETTINGS): the file is this session's now.
    if (rc == 0 && app.settingsFile.path == path) app.settingsFile.path.clear();
    // The caller tells the user the system's reason.
    errno = err;
    return rc;
}

// The empty test keeps an empty `path` from matching the state in which no read failed. Paths are
// compared as text, so another spelling of the same file does not match. *reason is set on true
// alone and points into `unread`, so it lasts until that string changes.
bool SettingsFileKept(const UnreadSettingsFile& unread, const char* path, const char** reason) {
    if (unread.path.empty() || unread.path != path) return false;
    if (reason) *reason = unread.reason.c_str();
    return true;
}
