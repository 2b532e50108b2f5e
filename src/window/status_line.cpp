/*
 * Writes the StatusLine and the ConnectionLog, and decides when a live text may replace what is on
 * the line. ShowStatusLineSoon only parks a text; FlushStatusLineSoon writes it unless a held text
 * still has time left. ShowStatusLine writes at once and drops both the parked text and the hold.
 */
#include "status_line.h"

#include <cstdio>
#include <string>

#include "events.h"
#include "form.h"
#include "panel_window.h"
#include "ui.h"

namespace {

// heldUntil is a time on the ui::Timer() clock; 0 means no hold.
bool held(const StatusLineState& line) { return line.heldUntil > 0 && ui::Timer() < line.heldUntil; }

}  // namespace

void ShowStatusLine(PanelWindow& window, const char* text) {
    window.statusLine.soonPending = false;
    window.statusLine.heldUntil = 0;
    ui::SetCtrlVal(window.panels.main, form::MAINPANEL_TEXTstatus, text);
}

void ShowStatusAndLog(PanelWindow& window, const char* text) {
    ShowStatusLine(window, text);
    // A null text adds an empty line to the log.
    AppendConnectionLog(window, (std::string(text ? text : "") + "\n").c_str());
}

void AppendConnectionLog(PanelWindow& window, const char* text) {
    ui::SetCtrlVal(window.panels.connect, form::CONNECTPAGE_TEXTconnectionLog, text);
}

void SetStatusColours(PanelWindow& window, int colour) {
    ui::SetCtrlAttribute(window.panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor, colour);
    ui::SetCtrlAttribute(window.panels.connect, form::CONNECTPAGE_TEXTconnectionLog, ui::kAttrTextColor, colour);
}

void SetStatusLineColour(PanelWindow& window, int colour) {
    ui::SetCtrlAttribute(window.panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor, colour);
}

void SetStatusLineHoverText(PanelWindow& window, const char* text) {
    ui::SetCtrlAttribute(window.panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrHoverText, text);
}

void ShowStatusLineSoon(PanelWindow& window, const char* text) {
    window.statusLine.soon = text ? text : "";
    window.statusLine.soonPending = true;
}

void FlushStatusLineSoon(PanelWindow& window) {
    StatusLineState& line = window.statusLine;
    // During a hold the parked text stays pending, so a later flush can still show it.
    if (!line.soonPending || held(line)) return;
    line.soonPending = false;
    ui::SetCtrlVal(window.panels.main, form::MAINPANEL_TEXTstatus, line.soon.c_str());
}

void ShowStatusLineHeld(PanelWindow& window, const char* text, double seconds) {
    // This must come before heldUntil is set, because ShowStatusLine resets it to 0.
    ShowStatusLine(window, text);
    window.statusLine.heldUntil = ui::Timer() + seconds;
}
