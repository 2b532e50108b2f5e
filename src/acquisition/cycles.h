// The RUN and VIDEO loops, STOP and RESET, and the requests a running loop
// serves between its turns.
#pragma once

class AcquisitionFeature;

// Both loops run inside the callback that started them and return when the
// session's acquisition state leaves 0. A start while a loop is still on the
// stack is ignored: loops never nest.
void RunCycle(AcquisitionFeature& feature);
void VideoCycle(AcquisitionFeature& feature);
// Re-enables the buttons a loop dims and writes its closing status text.
void EndCycle(AcquisitionFeature& feature);

// Both hold the session's link while they run: after each turn they serve
// the requests left for the end of a turn and, while they go on, the work
// callbacks put off meanwhile (gate.h).

// RUN, VIDEO, STOP, RESET and their keyboard shortcuts (F5, F6, F8 / Escape),
// the graphs' save keys (graph_export.h), the shows and hooks the feature
// owns. Every callback gets the feature as its data.
void InstallAcquisitionCallbacks(AcquisitionFeature& feature);

int CC_BTNRun(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_BTNVideo(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_BTNStop(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_ButtonReset(int panel, int control, int event, void* data, int eventData1, int eventData2);
