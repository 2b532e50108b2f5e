// The panel handles of our window, resolved once when the form is loaded.
#pragma once

struct PanelHandles {
    int main = 0;
    int help = 0;
    int eval = 0;
    int optics = 0;
    int calib = 0;
    int calibSteps = 0;
    int calibData = 0;
    int recorder = 0;
    int connect = 0;
};

struct PanelWindow;

// Loads MainPanel and HelpPanel from the form file and finds the pages.
// 0, or -1 with the widget layer's reason in ui::LastLoadError() (nothing stays loaded).
int LoadWindowPanels(PanelWindow& window, const char* formPath);
// Discards the window and forgets the handles.
void DiscardWindowPanels(PanelWindow& window);
