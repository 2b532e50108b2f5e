// The StatusLine of the main window and the ConnectionLog of the ConnectPage.
#pragma once

struct PanelWindow;

// Shows a text on the StatusLine only.
void ShowStatusLine(PanelWindow& window, const char* text);
// Shows a text on the StatusLine and appends it, with a line break, to the ConnectionLog.
void ShowStatusAndLog(PanelWindow& window, const char* text);
// Appends a text to the ConnectionLog as given (a line ends with '\n').
void AppendConnectionLog(PanelWindow& window, const char* text);
// Text colour of the StatusLine and the ConnectionLog together.
void SetStatusColours(PanelWindow& window, int colour);
// Text colour of the StatusLine alone.
void SetStatusLineColour(PanelWindow& window, int colour);
// What the StatusLine shows when the mouse rests on it (the sensor's raw firmware text).
void SetStatusLineHoverText(PanelWindow& window, const char* text);

// Shows a text on the StatusLine with the next repaint of the live display;
// the newest text wins, and a ShowStatusLine before that cancels it.
void ShowStatusLineSoon(PanelWindow& window, const char* text);
void FlushStatusLineSoon(PanelWindow& window);

// Shows a text on the StatusLine that the live display's texts
// (ShowStatusLineSoon) do not cover for `seconds`: the outcome of something
// the user did while a loop runs, which its next frame would hide at once.
// Any ShowStatusLine replaces it as usual.
void ShowStatusLineHeld(PanelWindow& window, const char* text, double seconds);
inline constexpr double kStatusHoldSeconds = 5.0;

