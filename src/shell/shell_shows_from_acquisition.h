// What the acquisition has the main window's tabs show.
#pragma once

struct PanelContext;

// A failed exchange of a running loop brings the connection settings to the front.
void InstallShellShowsFromAcquisition(PanelContext& context);
