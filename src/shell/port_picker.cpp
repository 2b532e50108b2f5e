#include "port_picker.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include "form.h"
#include "link.h"
#include "panels.h"
#include "ui.h"

namespace {

std::vector<SerialDevice> g_shown;  // the drop-down's items, in order
QTimer* g_follow = nullptr;
// Listing the devices asks udev and takes tens of milliseconds: the list is
// kept until a watched folder changes (a device or link came or went).
std::vector<SerialDevice> g_present;
bool g_stale = true;
QFileSystemWatcher* g_watcher = nullptr;

const char* byIdFolder() {
    // Tests put a folder of their own links here.
    const char* folder = std::getenv("DURAX_SERIAL_BY_ID");
    return folder && *folder ? folder : "/dev/serial/by-id";
}

void watchDeviceFolders() {
    const QStringList folders{"/dev", "/dev/serial", QFile::decodeName(byIdFolder())};
    if (!g_watcher) {
        g_watcher = new QFileSystemWatcher;
        QObject::connect(g_watcher, &QFileSystemWatcher::directoryChanged, [] {
            g_stale = true;
            watchDeviceFolders();  // a by-id folder that appears with the first adapter
        });
    }
    for (const QString& f : folders)
        if (QFileInfo(f).isDir() && !g_watcher->directories().contains(f)) g_watcher->addPath(f);
}

std::string identification(const QSerialPortInfo& p) {
    QStringList parts;
    if (!p.description().isEmpty()) parts << p.description();
    if (!p.manufacturer().isEmpty() && p.manufacturer() != p.description()) parts << p.manufacturer();
    if (!p.serialNumber().isEmpty()) parts << "SN " + p.serialNumber();
    if (p.hasVendorIdentifier() && p.hasProductIdentifier())
        parts << QString::asprintf("USB %04x:%04x", p.vendorIdentifier(), p.productIdentifier());
    return parts.join(", ").toStdString();
}

int currentComPort() {
    int port = 1;
    ui::GetCtrlVal(Panels.connect, form::CONNECTPAGE_NUMrs232comport, &port);
    return port;
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const char* folder) {
    // The stable names, by the device each stands for.
    QHash<QString, QString> byId;
    const QFileInfoList links = QDir(QFile::decodeName(folder)).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& l : links)
        if (l.isSymLink() && l.exists()) byId.insert(l.canonicalFilePath(), l.absoluteFilePath());

    std::vector<SerialDevice> out;
    QHash<QString, bool> listed;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) {
        const QString device = QFileInfo(p.systemLocation()).canonicalFilePath();
        if (device.isEmpty()) continue;
        const QString path = byId.value(device, p.systemLocation());
        const std::string id = identification(p);
        QString label = path;
        if (path != p.systemLocation()) label += "  (" + p.systemLocation() + ")";
        out.push_back({QFile::encodeName(path).toStdString(), (label.toStdString() + (id.empty() ? "" : "  " + id))});
        listed.insert(device, true);
    }
    for (auto it = byId.constBegin(); it != byId.constEnd(); ++it)
        if (!listed.contains(it.key()))
            out.push_back({QFile::encodeName(it.value()).toStdString(), (it.value() + "  (" + it.key() + ")").toStdString()});
    std::sort(out.begin(), out.end(), [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
    return out;
}

void RefreshPortPicker() {
    if (Panels.connect <= 0) return;
    watchDeviceFolders();
    if (g_stale) {
        g_present = ListSerialDevices(byIdFolder());
        g_stale = false;
    }
    std::vector<SerialDevice> devices = g_present;
    char mapped[1024];
    ComPortDevice(currentComPort(), mapped, sizeof mapped);
    // The mapping may name the device or one of its links.
    const QString mappedDevice = QFileInfo(QFile::decodeName(mapped)).canonicalFilePath();
    const auto match = std::find_if(devices.begin(), devices.end(), [&](const SerialDevice& d) {
        if (d.path == mapped) return true;
        return !mappedDevice.isEmpty() && QFileInfo(QFile::decodeName(d.path.c_str())).canonicalFilePath() == mappedDevice;
    });
    int selected = int(match - devices.begin());
    if (match == devices.end()) {
        devices.insert(devices.begin(), {mapped, std::string(mapped) + "  (absent)"});
        selected = 0;
    }
    const int ring = form::CONNECTPAGE_DROPportDevice;
    const bool same = devices.size() == g_shown.size() &&
                      std::equal(devices.begin(), devices.end(), g_shown.begin(),
                                 [](const SerialDevice& a, const SerialDevice& b) { return a.label == b.label; });
    if (!same) {
        g_shown = devices;
        ui::ClearListCtrl(Panels.connect, ring);
        for (std::size_t i = 0; i < g_shown.size(); ++i)
            ui::InsertListItem(Panels.connect, ring, -1, g_shown[i].label.c_str(), int(i));
    }
    int now = -1;
    ui::GetCtrlVal(Panels.connect, ring, &now);
    if (now != selected) ui::SetCtrlVal(Panels.connect, ring, selected);
}

void InstallPortPicker() {
    g_shown.clear();
    g_stale = true;
    ui::InstallCtrlCallback(Panels.connect, form::CONNECTPAGE_DROPportDevice, CC_DROPportDevice, nullptr);
    RefreshPortPicker();
    if (!g_follow) {
        // Plugging and unplugging shows within a second while the page is in view;
        // the devices are listed again only after a watched folder changed.
        g_follow = new QTimer;
        g_follow->setInterval(1000);
        QObject::connect(g_follow, &QTimer::timeout, [] {
            int visible = 0;
            if (g_stale && Panels.connect > 0 &&
                ui::GetPanelAttribute(Panels.connect, ui::kPanelVisible, &visible) == ui::kOk && visible)
                RefreshPortPicker();
        });
        g_follow->start();
    }
}

int CC_DROPportDevice(int panel, int control, int event, void*, int, int) {
    if (event != ui::kEventCommit) return 0;
    int index = -1;
    ui::GetCtrlVal(panel, control, &index);
    if (index < 0 || index >= int(g_shown.size())) return 0;
    const int port = currentComPort();
    MapComPort(port, g_shown[std::size_t(index)].path.c_str());
    char device[1024];
    ComPortDevice(port, device, sizeof device);
    ui::SetCtrlVal(panel, form::CONNECTPAGE_TEXTcomDevice, device);
    RefreshPortPicker();
    return 0;
}
