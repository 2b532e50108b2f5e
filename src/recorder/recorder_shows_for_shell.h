// What the shell has the RECORDER page show: the date, and START RECORD
// while no link is open.
#pragma once

struct PanelContext;

void InstallRecorderShowsForShell(PanelContext& context);
