// Link settings and the status text shared by the transports, the frame
// exchange and the sensor commands; the hooks through which the window shows them.
#pragma once

#include <cstdint>

#include "protocol.h"

enum CommTypeValue : std::uint16_t { kCommRs232 = 0, kCommTcp = 1 };

struct LinkSettingsRecord {
    std::uint16_t CommType = kCommRs232;
    std::uint16_t ComPort = 1;     // 1..256
    std::uint16_t BaudIndex = 4;   // 0..4 = 9600 .. 115200; others open at 115200
    char IpAddress[261] = "";      // host name or dotted address, as typed
    char TcpPortText[261] = "5000";
    std::uint32_t TcpPort = 5000;  // decimal value of TcpPortText, 0 when it is no number
    std::uint32_t TcpHandle = 0;
    std::int32_t SerialOpen = 0;
    std::int32_t TcpConnected = 0;
};

extern LinkSettingsRecord LinkSettings;
extern char StatusText[proto::kStatusTextSize];
// Set to 1 to end every wait for an answer at once with failure.
extern int AbortWait;

// Resets every link record to its start value (link closed).
void ResetLinkState();

// StatusText is 71 characters and a terminator: longer texts are cut.
void SetStatusText(const char* text);
void AppendStatusText(const char* text);

// Sets AbortWait and wakes a wait that is blocked in the event loop.
void SetAbortWait(int value);

// Where link messages go: the window installs these; without them nothing is shown.
struct LinkHooks {
    void (*showStatus)(const char* text) = nullptr;   // StatusLine and ConnectionLog
    void (*showComPort)(int port) = nullptr;          // COM-port display of MainPanel
    void (*waitCursor)(bool on) = nullptr;
    void (*showStatusLine)(const char* text) = nullptr;  // StatusLine only
    void (*appendLog)(const char* text) = nullptr;       // ConnectionLog only
};
void SetLinkHooks(const LinkHooks& hooks);
const LinkHooks& GetLinkHooks();
// Shows StatusText through the hook: on the StatusLine and in the ConnectionLog.
void ShowLinkStatus();
// Shows StatusText on the StatusLine only.
void ShowStatusTextOnLine();

// The serial device behind COM port n: /dev/ttyS<n-1> unless mapped.
void MapComPort(int port, const char* devicePath);
void ClearComPortMap();
// Writes the device path of `port` into buffer (always terminated).
void ComPortDevice(int port, char* buffer, std::size_t size);
// Visits every mapping, in port order.
void ForEachComPortMapping(void (*visit)(int port, const char* path, void* data), void* data);

// The decimal value of a TCP port text; text that is no number gives 0.
std::uint32_t ParsePortText(const char* text);

// Baud rate for a baud index; any index outside 0..4 gives 115200.
int BaudRateOfIndex(int baudIndex);
