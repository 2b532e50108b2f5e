// The panel's spine: start-up, the main window's own callbacks, shutdown.
#pragma once

#include "app_texts.h"
#include "panels.h"
#include "status_line.h"

// Loads the form from `programDirectory`, sets every start value, opens the
// configured link and shows the window. Returns 0, or -1 with one line on
// stderr when the form cannot be loaded.
int StartApplication(const char* programDirectory);
// Runs the event loop until the window is closed, then closes the link and
// discards the panels. Returns 0.
int RunApplication();
// Only the closing half of RunApplication (tests drive the loop themselves).
void ShutdownApplication();
// Closes the main window as the user does (a termination signal). Asked
// before the window can take it, it is done as soon as start-up can: the
// sensor is then not identified and the window is not shown.
void CloseMainWindow();

void InitApplication();
// Aligns the controls with the link settings and the parameter frame; reads
// the sensor's threshold curve in the tracking and correction modes.
void ApplyDisplaySetup();

// Shows the link controls of one link type on the ConnectPage and the main window.
void ShowLinkTypeControls(bool tcp);

int CC_PANEL(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_PANELpopup(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_TABmain(int panel, int control, int event, void* data, int eventData1, int eventData2);
