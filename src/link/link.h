// A link to one sensor: its settings, its status text, the hooks through
// which the window shows them, and the parts the transports, the frame
// exchange, the gate and the sensor commands keep per connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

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

// Where link messages go: the window installs these; without them nothing is
// shown. Each may hold what it shows on (the window of the session's panel),
// so two links show on two windows.
struct LinkHooks {
    std::function<void(const char* text)> showStatus;      // StatusLine and ConnectionLog
    std::function<void(int port)> showComPort;             // COM-port display of MainPanel
    std::function<void(bool on)> waitCursor;
    std::function<void(const char* text)> showStatusLine;  // StatusLine only
    std::function<void(const char* text)> appendLog;       // ConnectionLog only
};

class Transport;
class SerialPort;
class TcpConnection;
struct ExchangeState;
struct GateState;

// One connection to one sensor: its settings, its status text and abort flag,
// its hooks, its serial port and TCP connection (each with its own descriptor
// and queue), the state of its exchanges (in step or not, the frames the
// sensor sent unasked) and its gate. Two links share nothing but the COM-port
// map (below) and the rule that no exchange runs inside another exchange's
// wait (gate.h).
class Link {
public:
    Link();
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    LinkSettingsRecord settings;
    // The text of the last thing the link did: 71 characters and a terminator.
    char statusText[proto::kStatusTextSize] = "";
    // 1 ends every wait for an answer at once with failure; set it through
    // setAbortWait so that a wait blocked in the event loop wakes.
    int abortWait = 0;
    LinkHooks hooks;
    // For a driver of exchanges that does not wait: run from the event loop
    // after the transport queued new bytes, and after the connection closed
    // under the link (peer gone, line hung up, read error). Each is a
    // notification only: it may not block.
    std::function<void()> bytesQueued;
    std::function<void()> closedUnder;

    // Every record back to its start value (link closed, in step).
    void reset();
    // Longer texts are cut.
    void setStatusText(const char* text);
    void appendStatusText(const char* text);
    void setAbortWait(int value);
    // Shows statusText through the hooks: on the StatusLine and in the ConnectionLog.
    void showStatus();
    // Shows statusText on the StatusLine only.
    void showStatusOnLine();
    // No answer to an earlier request is on its way (a line just opened or flushed).
    void setInStep();

    SerialPort& serial() { return *serial_; }
    TcpConnection& tcp() { return *tcp_; }
    // The transport put in front of the link's own (UseTransport), or null.
    Transport* ownTransport = nullptr;
    ExchangeState& exchange() { return *exchange_; }
    GateState& gate() { return *gate_; }

private:
    std::unique_ptr<SerialPort> serial_;
    std::unique_ptr<TcpConnection> tcp_;
    std::unique_ptr<ExchangeState> exchange_;
    std::unique_ptr<GateState> gate_;
};

// The COM-port map is one table for the process: it tells which device of
// this machine answers to COM n (a user setting), whichever link opens it.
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
