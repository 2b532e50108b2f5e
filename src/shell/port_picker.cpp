/*
 * Lists the serial devices of the machine and lets the user map the chosen COM port number to one
 * of them. A folder change only marks the list stale; refresh then lists the devices again, finds
 * the one mapped to the current number and updates the drop-down. The vector shown mirrors the
 * drop-down, so the index of a chosen item leads back to a device path. Choosing an item changes
 * the mapping and refreshes again.
 */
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
#include "panel_window.h"
#include "ui.h"

namespace {

const char* byIdFolder() {
    // Tests put a folder of their own links here.
    const char* folder = std::getenv("DURAX_SERIAL_BY_ID");
    // A variable that is set but empty counts as not set.
    return folder && *folder ? folder : "/dev/serial/by-id";
}

std::string identification(const QSerialPortInfo& p) {
    QStringList parts;
    if (!p.description().isEmpty()) parts << p.description();
    // The manufacturer is left out when it would only repeat the description.
    if (!p.manufacturer().isEmpty() && p.manufacturer() != p.description()) parts << p.manufacturer();
    if (!p.serialNumber().isEmpty()) parts << "SN " + p.serialNumber();
    if (p.hasVendorIdentifier() && p.hasProductIdentifier())
        parts << QString::asprintf("USB %04x:%04x", p.vendorIdentifier(), p.productIdentifier());
    return parts.join(", ").toStdString();
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const char* folder) {
    // The stable names, by the device each stands for.
    QHash<QString, QString> byId;
    // The links point to device files, which Qt lists only with the System filter. Links whose
    // target is gone are dropped below by exists().
    const QFileInfoList links = QDir(QFile::decodeName(folder)).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& l : links)
        if (l.isSymLink() && l.exists()) byId.insert(l.canonicalFilePath(), l.absoluteFilePath());

    std::vector<SerialDevice> out;
    QHash<QString, bool> listed;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) {
        // Canonical paths are the key on both sides, so a port and a link to it meet as one
        // device.
        const QString device = QFileInfo(p.systemLocation()).canonicalFilePath();
        if (device.isEmpty()) continue;
        // The stable name is preferred, since names such as /dev/ttyUSB0 can change with the order
        // of plugging in. Without a link the system name stays.
        const QString path = byId.value(device, p.systemLocation());
        const std::string id = identification(p);
        QString label = path;
        if (path != p.systemLocation()) label += "  (" + p.systemLocation() + ")";
        out.push_back({QFile::encodeName(path).toStdString(), (label.toStdString() + (id.empty() ? "" : "  " + id))});
        listed.insert(device, true);
    }
    // Devices that have a link but were not reported as ports are added too, each once.
    for (auto it = byId.constBegin(); it != byId.constEnd(); ++it)
        if (!listed.contains(it.key()))
            out.push_back({QFile::encodeName(it.value()).toStdString(), (it.value() + "  (" + it.key() + ")").toStdString()});
    // Sorting gives a steady order, so the same devices compare as equal in refresh.
    std::sort(out.begin(), out.end(), [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
    return out;
}

PortPicker::PortPicker(PanelWindow& w) : window(w) {}

PortPicker::~PortPicker() = default;

// Called again after each change, since a folder can only be watched once it exists. Folders
// already watched are skipped.
void PortPicker::watchDeviceFolders() {
    const QStringList folders{"/dev", "/dev/serial", QFile::decodeName(byIdFolder())};
    if (!watcher_) {
        watcher_ = std::make_unique<QFileSystemWatcher>();
        QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, [this] {
            stale_ = true;
            watchDeviceFolders();  // a by-id folder that appears with the first adapter
        });
    }
    for (const QString& f : folders)
        if (QFileInfo(f).isDir() && !watcher_->directories().contains(f)) watcher_->addPath(f);
}

int PortPicker::currentComPort() const {
    int port = 1;
    ui::GetCtrlVal(window.panels.connect, form::CONNECTPAGE_NUMrs232comport, &port);
    return port;
}

void PortPicker::refresh() {
    const int connect = window.panels.connect;
    if (connect <= 0) return;
    watchDeviceFolders();
    if (stale_) {
        present_ = ListSerialDevices(byIdFolder());
        stale_ = false;
    }
    // A copy is used, so that an absent device added below does not stay in the cached list.
    std::vector<SerialDevice> devices = present_;
    char mapped[1024];
    ComPortDevice(currentComPort(), mapped, sizeof mapped);
    // The mapping may name the device or one of its links.
    const QString mappedDevice = QFileInfo(QFile::decodeName(mapped)).canonicalFilePath();
    const auto match = std::find_if(devices.begin(), devices.end(), [&](const SerialDevice& d) {
        if (d.path == mapped) return true;
        return !mappedDevice.isEmpty() && QFileInfo(QFile::decodeName(d.path.c_str())).canonicalFilePath() == mappedDevice;
    });
    int selected = int(match - devices.begin());
    // A mapped device that is not plugged in still gets an entry, at the top, so the drop-down
    // shows the real mapping and not some other device.
    if (match == devices.end()) {
        devices.insert(devices.begin(), {mapped, std::string(mapped) + "  (absent)"});
        selected = 0;
    }
    const int ring = form::CONNECTPAGE_DROPportDevice;
    // Labels begin with the path, so comparing them is enough. The list is rebuilt only on a
    // difference, and shown is replaced with it to keep the indexes matching.
    const bool same = devices.size() == shown.size() &&
                      std::equal(devices.begin(), devices.end(), shown.begin(),
                                 [](const SerialDevice& a, const SerialDevice& b) { return a.label == b.label; });
    if (!same) {
        shown = devices;
        ui::ClearListCtrl(connect, ring);
        for (std::size_t i = 0; i < shown.size(); ++i)
            ui::InsertListItem(connect, ring, -1, shown[i].label.c_str(), int(i));
    }
    int now = -1;
    ui::GetCtrlVal(connect, ring, &now);
    if (now != selected) ui::SetCtrlVal(connect, ring, selected);
}

void PortPicker::install() {
    // Emptying the mirror and marking the list stale forces a new listing.
    shown.clear();
    stale_ = true;
    ui::InstallCtrlCallback(window.panels.connect, form::CONNECTPAGE_DROPportDevice, CC_DROPportDevice, this);
    refresh();
    if (!follow_) {
        // Plugging and unplugging shows within a second while the page is in view;
        // the devices are listed again only after a watched folder changed.
        follow_ = std::make_unique<QTimer>();
        follow_->setInterval(1000);
        QObject::connect(follow_.get(), &QTimer::timeout, [this] {
            int visible = 0;
            const int connect = window.panels.connect;
            if (stale_ && connect > 0 && ui::GetPanelAttribute(connect, ui::kPanelVisible, &visible) == ui::kOk && visible)
                refresh();
        });
        follow_->start();
    }
}

int CC_DROPportDevice(int panel, int control, int event, void* data, int, int) {
    if (event != ui::kEventCommit || !data) return 0;
    PortPicker& picker = *static_cast<PortPicker*>(data);
    int index = -1;
    ui::GetCtrlVal(panel, control, &index);
    // The index is checked against shown before it is used; no selection leaves it at -1.
    if (index < 0 || index >= int(picker.shown.size())) return 0;
    const int port = picker.currentComPort();
    MapComPort(port, picker.shown[std::size_t(index)].path.c_str());
    char device[1024];
    ComPortDevice(port, device, sizeof device);
    ui::SetCtrlVal(panel, form::CONNECTPAGE_TEXTcomDevice, device);
    // Brings the selection in line with the new mapping and drops an absent entry that is no
    // longer mapped.
    picker.refresh();
    return 0;
}
