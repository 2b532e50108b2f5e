// The settings file reader: the fuzzer's bytes are TB-Ridad.ini, read into the
// link settings, the CONNECT page and the main window.
//
// The panel writes the file again when its window closes: what it read must
// come back the same from the file it writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "acquisition_state.h"
#include "combo.h"
#include "commands.h"
#include "form.h"
#include "fuzz_check.h"
#include "fuzz_files.h"
#include "fuzz_panel.h"
#include "link.h"
#include "model.h"
#include "settings.h"

namespace {

// Everything the settings file sets.
struct Settings {
    int commType = 0, comPort = 0, baudIndex = 0;
    std::string ipAddress, tcpPortText;
    std::uint32_t tcpPort = 0;
    int serviceCode = 0;
    std::vector<std::pair<int, std::string>> comPorts;
    std::vector<std::string> addresses;
    int millimetres = 0, maxMin = 0;
    int zoom = 0, left = 0, top = 0, width = 0, height = 0;
    // Compares member by member, including the order of both lists. A member that current() does
    // not fill stays at its default on both sides and compares equal, so a new setting has to be
    // added there too.
    bool operator==(const Settings&) const = default;
};

// Gathers the state from where the reader leaves it: the link record, the session, the COM port
// map, the address list on the CONNECT page and the main window's attributes.
Settings current() {
    PanelApp& root = fuzz::Root();
    const LinkSettingsRecord& link = root.session.link.settings;
    const PanelHandles& panels = root.window.panels;
    const AcquisitionShared& acquisition = root.session.acquisition;
    Settings s;
    s.commType = link.CommType;
    s.comPort = link.ComPort;
    s.baudIndex = link.BaudIndex;
    s.ipAddress = link.IpAddress;
    s.tcpPortText = link.TcpPortText;
    s.tcpPort = link.TcpPort;
    s.serviceCode = root.session.serviceCode;
    // The callback captures nothing, so the Settings being filled reaches it through the last
    // argument.
    ForEachComPortMapping(
        [](int port, const char* path, void* out) {
            static_cast<Settings*>(out)->comPorts.emplace_back(port, path);
        },
        &s);
    int count = 0;
    ui::Combo_GetComboAttribute(panels.connect, form::CONNECTPAGE_STRINGipAddress, ui::kComboItemCount, &count);
    for (int i = 0; i < count; ++i) {
        char address[1025] = "";
        ui::Combo_GetValueFromIndex(panels.connect, form::CONNECTPAGE_STRINGipAddress, i, address, sizeof address);
        s.addresses.emplace_back(address);
    }
    s.millimetres = acquisition.millimetreMode;
    s.maxMin = acquisition.maxMinDisplay;
    // Place and size stay 0 when the window is maximized, so two maximized readings still compare
    // equal, while the zoom state itself is always compared.
    ui::GetPanelAttribute(panels.main, ui::kPanelZoom, &s.zoom);
    // A maximized window's place and size are the window system's.
    if (s.zoom == ui::kZoomMaximized) return s;
    ui::GetPanelAttribute(panels.main, ui::kPanelLeft, &s.left);
    ui::GetPanelAttribute(panels.main, ui::kPanelTop, &s.top);
    ui::GetPanelAttribute(panels.main, ui::kPanelWidth, &s.width);
    ui::GetPanelAttribute(panels.main, ui::kPanelHeight, &s.height);
    return s;
}

// For the report of a mismatch.
void print(const char* what, const Settings& s) {
    std::fprintf(stderr, "%s: comm %d port %d baud %d ip \"%s\" tcp \"%s\" (%u) service %d mm %d maxmin %d "
                 "zoom %d at %d,%d size %dx%d\n",
                 what, s.commType, s.comPort, s.baudIndex, s.ipAddress.c_str(), s.tcpPortText.c_str(), s.tcpPort,
                 s.serviceCode, s.millimetres, s.maxMin, s.zoom, s.left, s.top, s.width, s.height);
    for (const auto& [port, path] : s.comPorts) std::fprintf(stderr, "  COM%d = \"%s\"\n", port, path.c_str());
    for (const std::string& a : s.addresses) std::fprintf(stderr, "  address \"%s\"\n", a.c_str());
}

// What one reading may have changed, back to what the program starts with.
void resetSettings() {
    // Runs before both readings. A value left over from an earlier reading would otherwise pass
    // for one that the file had set.
    PanelApp& root = fuzz::Root();
    const PanelHandles& panels = root.window.panels;
    root.session.link.reset();
    ClearComPortMap();
    root.session.serviceCode = proto::kDefaultServiceCode;
    root.session.acquisition = AcquisitionShared{};
    root.acquisition.videoMillimetres = false;
    // Empties the whole list, from index 0 to the end. Addresses left in it would be collected by
    // current() with those of the next file.
    ui::Combo_DeleteComboItem(panels.connect, form::CONNECTPAGE_STRINGipAddress, 0, -1);
    ui::SetCtrlVal(panels.main, form::MAINPANEL_BINSWmillimeter, 0);
    // Normal zoom comes before place and size, because these belong to the window system while the
    // window is maximized.
    ui::SetPanelAttribute(panels.main, ui::kPanelZoom, ui::kZoomNormal);
    ui::SetPanelAttribute(panels.main, ui::kPanelLeft, 0);
    ui::SetPanelAttribute(panels.main, ui::kPanelTop, 0);
    ui::SetPanelAttribute(panels.main, ui::kPanelWidth, form::kPanelWidth);
    ui::SetPanelAttribute(panels.main, ui::kPanelHeight, form::kPanelHeight);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartPanel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string input = fuzz::ScratchPath("settings-in.ini");
    static const std::string written = fuzz::ScratchPath("settings-out.ini");
    fuzz::WriteFile(input, data, size);

    resetSettings();
    // No result is checked here: even a file of pure noise leaves some state, and that state has
    // to survive the round trip.
    ReadSettingsFile(fuzz::Root(), input.c_str());
    const Settings read = current();
    // Has to come before the second reset, since the writer takes its values from the live panel
    // and session.
    FUZZ_CHECK(WriteSettingsFile(fuzz::Root(), written.c_str()) == 0);

    // Without this reset a key missing from the written file would go unnoticed, its value still
    // standing from the first reading. With it, such a key shows up whenever the value read
    // differs from the start value.
    resetSettings();
    ReadSettingsFile(fuzz::Root(), written.c_str());
    const Settings again = current();
    // Both states are printed ahead of the check, which by itself only tells that they differ.
    if (!(again == read)) {
        print("read first", read);
        print("read again", again);
    }
    FUZZ_CHECK(again == read);
    fuzz::SettleWindow();
    return 0;
}
