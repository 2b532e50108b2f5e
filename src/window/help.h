// Right-click help: one table from control to help text and placement rule,
// and the HelpPanel placed beside the control with its text.
#pragma once

struct HelpEntry {
    int control;      // form id; ids are unique across the pages
    int rule;         // placement rule 1 .. 9 (help.cpp)
    const char* text;
};

// The help of a control, or null when it has none.
const HelpEntry* HelpOf(int control);

struct PanelWindow;

// On a right click on a control with help, shows it and returns true; any
// other event or control returns false and shows nothing.
bool HelpOnRightClick(PanelWindow& window, int panel, int control, int event);

// Shows the control's help (nothing when it has none).
void ShowHelp(PanelWindow& window, int panel, int control);

// Every row of the table, for tests and documentation.
const HelpEntry* HelpTable(int* count);
