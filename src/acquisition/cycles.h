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

// Performs the raised request flags in their fixed order (send, get, teach,
// reset, calibration save, calibration stop) and clears each one it performs.
void ServePendingRequests();

// Runs `action` once nothing else uses the link: at once when no loop is on
// the stack, otherwise the running loop is ended (state idle) and `action`
// runs right after it has returned. A later call before that replaces an
// earlier one.
void RunWhenLinkFree(void (*action)());

// RUN, VIDEO, STOP, RESET and their keyboard shortcuts (F5, F6, F8 / Escape).
void InstallAcquisitionCallbacks();

int CC_BTNRun(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_BTNVideo(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_BTNStop(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_ButtonReset(int panel, int control, int event, void* data, int eventData1, int eventData2);
