// The panel's spine: start-up, the main window's own callbacks, shutdown.
#pragma once

#include "acquisition_feature.h"
#include "app_texts.h"
#include "calibration_feature.h"
#include "panel_context.h"
#include "panel_window.h"
#include "panels.h"
#include "parameters_feature.h"
#include "port_picker.h"
#include "recorder_feature.h"
#include "session.h"
#include "settings.h"
#include "status_line.h"

// The one application root of the panel: its sensor session, its window, the
// context its features share, the four features and the shell's own state.
// Made when the panel starts (or is first asked to close) and dropped when it
// shuts down.
class PanelApp {
public:
    PanelApp();
    PanelApp(const PanelApp&) = delete;
    PanelApp& operator=(const PanelApp&) = delete;

    // The panel's sensor session (over a link of its own) and its window,
    // and the context the features share; made before the features and
    // dropped after them.
    SensorSession session;
    PanelWindow window;
    PanelContext context{session, window};

    ParametersFeature parameters;
    AcquisitionFeature acquisition;
    CalibrationFeature calibration;
    RecorderFeature recorder;

    // The ConnectPage's DEVICE drop-down.
    PortPicker portPicker;
    // The settings file start-up could not read, left as it is at close.
    UnreadSettingsFile settingsFile;

    // The window is being closed: the close runs once.
    bool closing = false;
    // A close asked for (a signal) before the window could take it.
    bool closeAsked = false;
    // From the end of InitApplication on, closing is the user's close.
    bool initialised = false;
};

// The running root, or null before start-up and after shutdown.
PanelApp* RunningPanelApp();

// Loads the form from `programDirectory`, sets every start value, opens the
// configured link and shows the window. Returns 0, or -1 with one line on
// stderr when the form cannot be loaded.
int StartApplication(const char* programDirectory);
// Runs the event loop until the window is closed, then closes the link and
// discards the panels. Returns 0.
int RunApplication();
// Only the closing half of RunApplication (tests drive the loop themselves);
// drops the root.
void ShutdownApplication();
// Closes the main window as the user does (a termination signal). Asked
// before the window can take it, it is done as soon as start-up can: the
// sensor is then not identified and the window is not shown.
void CloseMainWindow();

// Installs every callback of the loaded window, each with the root or its
// feature as its data, and the shows each feature has the others' pages use.
void InstallPanelCallbacks(PanelApp& root);
// Sets every start value of the root.
void InitApplication(PanelApp& root);
// Aligns the controls with the link settings and the parameter frame; reads
// the sensor's threshold curve in the tracking and correction modes.
void ApplyDisplaySetup(PanelApp& root);

// Shows the link controls of one link type on the ConnectPage and the main window.
void ShowLinkTypeControls(PanelContext& context, bool tcp);

// The main window's own callbacks; their data is the root.
int CC_PANEL(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_PANELpopup(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_TABmain(int panel, int control, int event, void* data, int eventData1, int eventData2);
