#include "status_line.h"

#include <cstdio>
#include <string>

#include "events.h"
#include "form.h"
#include "panels.h"
#include "ui.h"

namespace {

// The newest text for the StatusLine that waits for the next repaint.
std::string g_soon;
bool g_soonPending = false;
// Until then the live display's texts wait: a held text is on the line.
double g_heldUntil = 0;

bool held() { return g_heldUntil > 0 && ui::Timer() < g_heldUntil; }

}  // namespace

void ShowStatusLine(const char* text) {
    g_soonPending = false;
    g_heldUntil = 0;
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_TEXTstatus, text);
}

void ShowStatusAndLog(const char* text) {
    ShowStatusLine(text);
    AppendConnectionLog((std::string(text ? text : "") + "\n").c_str());
}

void AppendConnectionLog(const char* text) { ui::SetCtrlVal(Panels.connect, form::CONNECTPAGE_TEXTconnectionLog, text); }

void SetStatusColours(int colour) {
    ui::SetCtrlAttribute(Panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor, colour);
    ui::SetCtrlAttribute(Panels.connect, form::CONNECTPAGE_TEXTconnectionLog, ui::kAttrTextColor, colour);
}

void SetStatusLineColour(int colour) {
    ui::SetCtrlAttribute(Panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor, colour);
}

void ShowStatusLineSoon(const char* text) {
    g_soon = text ? text : "";
    g_soonPending = true;
}

void FlushStatusLineSoon() {
    if (!g_soonPending || held()) return;
    g_soonPending = false;
    ui::SetCtrlVal(Panels.main, form::MAINPANEL_TEXTstatus, g_soon.c_str());
}

void ShowStatusLineHeld(const char* text, double seconds) {
    ShowStatusLine(text);
    g_heldUntil = ui::Timer() + seconds;
}
