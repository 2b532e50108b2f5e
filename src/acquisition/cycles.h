// The RUN and VIDEO loops, STOP and RESET, and the requests a running loop
// serves between its turns.
#pragma once

// Both loops run inside the callback that started them and return when the
// acquisition state leaves 0. A start while a loop is still on the stack is
// ignored: loops never nest.
void RunCycle();
void VideoCycle();
// Re-enables the buttons a loop dims and writes its closing status text.
void EndCycle();

// Both hold the link while they run: after each turn they serve the request
// flags (acquisition_state.h) and, while they go on, the actions callbacks
// put off meanwhile (gate.h).

// RUN, VIDEO, STOP, RESET and their keyboard shortcuts (F5, F6, F8 / Escape),
// and the graphs' save keys (graph_export.h).
void InstallAcquisitionCallbacks();

int CC_BTNRun(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_BTNVideo(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_BTNStop(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_ButtonReset(int panel, int control, int event, void* data, int eventData1, int eventData2);
