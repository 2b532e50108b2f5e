// The DEVICE drop-down of the ConnectPage: the serial devices present, each
// with what identifies it, by its stable /dev/serial/by-id name where it has
// one. Choosing one maps the current COM number to it in [COM PORTS]; the
// list follows devices plugged in and out while the page is shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QTimer;
struct PanelWindow;

struct SerialDevice {
    std::string path;   // the by-id link where one exists, else the device
    std::string label;  // path and what identifies the device
};

// Devices present: those the system lists as serial ports and every link in
// `byIdFolder` (normally /dev/serial/by-id), sorted by path.
std::vector<SerialDevice> ListSerialDevices(const char* byIdFolder);

// The drop-down of one window: what it shows, the devices last listed, and
// what tells it that they changed.
class PortPicker {
public:
    explicit PortPicker(PanelWindow& window);
    ~PortPicker();
    PortPicker(const PortPicker&) = delete;
    PortPicker& operator=(const PortPicker&) = delete;

    // Fills the drop-down anew when the devices changed and selects the one the
    // current COM number stands for ("<path> (absent)" when it is not there).
    void refresh();
    // Its callback (with this picker as its data), its items, and the following of devices.
    void install();

    // The COM number the ConnectPage shows.
    int currentComPort() const;

    PanelWindow& window;
    std::vector<SerialDevice> shown;  // the drop-down's items, in order

private:
    void watchDeviceFolders();

    // Listing the devices asks udev and takes tens of milliseconds: the list is
    // kept until a watched folder changes (a device or link came or went).
    std::vector<SerialDevice> present_;
    bool stale_ = true;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::unique_ptr<QTimer> follow_;
};

int CC_DROPportDevice(int panel, int control, int event, void* data, int eventData1, int eventData2);
