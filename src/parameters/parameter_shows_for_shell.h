// What the shell has the parameter pages show: the model identification
// planned, the baud rate, the SAVE THRESHOLD button, and the buttons that
// talk to the sensor while none answers.
#pragma once

struct PanelContext;

void InstallParameterShowsForShell(PanelContext& context);
