// Right-click help: the HelpPanel placed beside a control with its text.
#pragma once

// Shows `text` in the HelpPanel next to the control.
void ShowHelp(int panel, int control, const char* text);
