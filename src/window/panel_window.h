// The window's own state: its panel handles, the StatusLine's pending and
// held texts, and the program's texts and places.
#pragma once

#include <string>

#include "app_texts.h"
#include "panels.h"

// What the StatusLine keeps between two repaints of the live display.
struct StatusLineState {
    // The newest text for the StatusLine that waits for the next repaint.
    std::string soon;
    bool soonPending = false;
    // Until then the live display's texts wait: a held text is on the line.
    double heldUntil = 0;
};

struct PanelWindow {
    PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    PanelHandles panels;
    StatusLineState statusLine;
    ApplicationTexts texts;
};

