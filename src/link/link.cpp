/*
 * Builds a link from its serial, TCP, exchange and gate parts and keeps the status text that its
 * hooks show. Setting or appending text displays nothing until one of the show calls passes it on.
 * Beside the links stands a process-wide table from COM numbers to device paths, with helpers that
 * turn port texts and baud indexes into numbers.
 */
#include "link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "events.h"
#include "link_state.h"
#include "serial.h"
#include "tcp.h"

Link::Link()
    : serial_(std::make_unique<SerialPort>(*this)),
      tcp_(std::make_unique<TcpConnection>(*this)),
      exchange_(std::make_unique<ExchangeState>()),
      gate_(std::make_unique<GateState>(*this)) {}

// The port and the socket close with their link.
Link::~Link() = default;

// Only records change here: no descriptor is closed, and the hooks stay installed.
void Link::reset() {
    settings = LinkSettingsRecord{};
    statusText[0] = '\0';
    abortWait = 0;
    setInStep();
}

void Link::setStatusText(const char* text) { std::snprintf(statusText, sizeof statusText, "%s", text ? text : ""); }

void Link::appendStatusText(const char* text) {
    const std::size_t used = std::strlen(statusText);
    // The terminator always leaves room for itself: with 70 characters used, 2 bytes remain and
    // one more character fits.
    std::snprintf(statusText + used, sizeof statusText - used, "%s", text ? text : "");
}

void Link::setAbortWait(int value) {
    abortWait = value;
    ui::WakeWaits();
}

void Link::showStatus() {
    if (hooks.showStatus) hooks.showStatus(statusText);
}

void Link::showStatusOnLine() {
    if (hooks.showStatusLine) hooks.showStatusLine(statusText);
}

// ---- the COM-port map, one per process ----

namespace {
// The machine's devices are the same for every link: COM n is one device,
// whichever link (and whichever sensor) opens it.
std::map<int, std::string>& comMap() {
    static std::map<int, std::string> comPorts;
    return comPorts;
}
}  // namespace

void MapComPort(int port, const char* devicePath) { comMap()[port] = devicePath ? devicePath : ""; }
void ClearComPortMap() { comMap().clear(); }

void ComPortDevice(int port, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    auto it = comMap().find(port);
    // A lookup with find adds no entry; a port mapped to null yields an empty path, not the
    // default.
    if (it != comMap().end())
        std::snprintf(buffer, size, "%s", it->second.c_str());
    else
        std::snprintf(buffer, size, "/dev/ttyS%d", port - 1);
}

void ForEachComPortMapping(void (*visit)(int, const char*, void*), void* data) {
    for (const auto& [port, path] : comMap()) visit(port, path.c_str(), data);
}

std::uint32_t ParsePortText(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    // strtoul would accept a sign and wrap "-1" to a huge value, so a digit must come first.
    if (*text < '0' || *text > '9') return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    // "80x" gives 0, but 70000 passes: only 32 bits are checked.
    if (*end != '\0' || v > 0xFFFFFFFFul) return 0;
    return std::uint32_t(v);
}

int BaudRateOfIndex(int baudIndex) {
    static const int rates[] = {9600, 19200, 38400, 57600, 115200};
    return (baudIndex >= 0 && baudIndex <= 4) ? rates[baudIndex] : 115200;
}
