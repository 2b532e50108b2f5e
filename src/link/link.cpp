#include "link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "events.h"
#include "frame.h"

LinkSettingsRecord LinkSettings;
char StatusText[proto::kStatusTextSize];
int AbortWait = 0;

namespace {
LinkHooks g_hooks;
std::map<int, std::string>& comMap() {
    static std::map<int, std::string> m;
    return m;
}
}  // namespace

void ResetLinkState() {
    LinkSettings = LinkSettingsRecord{};
    StatusText[0] = '\0';
    AbortWait = 0;
    SetLinkInStep();
}

void SetStatusText(const char* text) { std::snprintf(StatusText, sizeof StatusText, "%s", text ? text : ""); }

void AppendStatusText(const char* text) {
    const std::size_t used = std::strlen(StatusText);
    std::snprintf(StatusText + used, sizeof StatusText - used, "%s", text ? text : "");
}

void SetAbortWait(int value) {
    AbortWait = value;
    ui::WakeWaits();
}

void SetLinkHooks(const LinkHooks& hooks) { g_hooks = hooks; }
const LinkHooks& GetLinkHooks() { return g_hooks; }

void ShowLinkStatus() {
    if (g_hooks.showStatus) g_hooks.showStatus(StatusText);
}

void ShowStatusTextOnLine() {
    if (g_hooks.showStatusLine) g_hooks.showStatusLine(StatusText);
}

void MapComPort(int port, const char* devicePath) { comMap()[port] = devicePath ? devicePath : ""; }
void ClearComPortMap() { comMap().clear(); }

void ComPortDevice(int port, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    auto it = comMap().find(port);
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
    if (*text < '0' || *text > '9') return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || v > 0xFFFFFFFFul) return 0;
    return std::uint32_t(v);
}

int BaudRateOfIndex(int baudIndex) {
    static const int rates[] = {9600, 19200, 38400, 57600, 115200};
    return (baudIndex >= 0 && baudIndex <= 4) ? rates[baudIndex] : 115200;
}
