// The DEVICE drop-down of the ConnectPage: the serial devices present, each
// with what identifies it, by its stable /dev/serial/by-id name where it has
// one. Choosing one maps the current COM number to it in [COM PORTS]; the
// list follows devices plugged in and out while the page is shown.
#pragma once

#include <string>
#include <vector>

struct SerialDevice {
    std::string path;   // the by-id link where one exists, else the device
    std::string label;  // path and what identifies the device
};

// Devices present: those the system lists as serial ports and every link in
// `byIdFolder` (normally /dev/serial/by-id), sorted by path.
std::vector<SerialDevice> ListSerialDevices(const char* byIdFolder);

// Fills the drop-down anew when the devices changed and selects the one the
// current COM number stands for ("<path> (absent)" when it is not there).
void RefreshPortPicker();
void InstallPortPicker();

int CC_DROPportDevice(int panel, int control, int event, void* data, int eventData1, int eventData2);
