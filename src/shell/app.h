// The panel's spine: start-up, the main window's own callbacks, shutdown.
#pragma once

#include <cstddef>

// Panel handles, resolved once at start-up.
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
extern PanelHandles Panels;

inline constexpr std::size_t kFirmwareTextSize = 72;
inline constexpr std::size_t kPathSize = 4096;

struct ApplicationTexts {
    char firmwareText[kFirmwareTextSize + 1] = "V4.0";      // formatted, as shown
    char rawFirmwareText[kFirmwareTextSize + 1] = "";      // as the sensor sent it
    char buildText[64] = "Build: V4.0.5  28/Nov/2016";
    char productName[32] = "DURAX-TB-Ridad";
    char programDirectory[kPathSize] = "";
    char settingsFilePath[kPathSize] = "";
    char recordFilePath[kPathSize] = "";
};
extern ApplicationTexts App;

inline constexpr const char* kSettingsFileName = "TB-Ridad.ini";
inline constexpr const char* kRecordFileName = "RECORD.DAT";

// Loads the form from `programDirectory`, sets every start value, opens the
// configured link and shows the window. Returns 0, or -1 with one line on
// stderr when the form cannot be loaded.
int StartApplication(const char* programDirectory);
// Runs the event loop until the window is closed, then closes the link and
// discards the panels. Returns 0.
int RunApplication();
// Only the closing half of RunApplication (tests drive the loop themselves).
void ShutdownApplication();

void InitApplication();
void ApplyDisplaySetup();

// Shows StatusText on the StatusLine and appends it to the ConnectionLog.
void ShowStatusAndLog(const char* text);
// Shows a text on the StatusLine only.
void ShowStatusLine(const char* text);
// Shows a text on the StatusLine with the next repaint of the live display;
// the newest text wins, and a ShowStatusLine before that cancels it.
void ShowStatusLineSoon(const char* text);
void FlushStatusLineSoon();

// Shows the link controls of one link type on the ConnectPage and the main window.
void ShowLinkTypeControls(bool tcp);

// The recorder controls that depend on the RS-232 output mode.
void ApplyRecorderMode(int mode);

int CC_PANEL(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_PANELpopup(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_TABmain(int panel, int control, int event, void* data, int eventData1, int eventData2);
