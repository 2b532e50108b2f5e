// What the acquisition loops, the recorder and every callback share: the
// acquisition state and the parameter target. Requests a running loop serves
// between its turns are left with the link's gate (AtEndOfTurn in gate.h).
#pragma once

#include <functional>

#include "session.h"

struct PanelContext;

// What the parts that own the work do for the shared state; the program
// installs them at start-up: starting RUN, and showing the newest
// measurement frame.
struct AcquisitionHooks {
    std::function<void()> runCycle;   // returns when the loop ends
    std::function<void()> showFrame;  // as RUN shows a frame, without the roll graph
};
void SetAcquisitionHooks(PanelContext& context, const AcquisitionHooks& hooks);

// Makes `target` the session's parameter target and has the radio buttons switched to it.
void SetParameterTarget(PanelContext& context, ParameterTarget target);

// Starts the RUN loop; returns when the loop ends.
void StartRunCycle(PanelContext& context);
// Shows the newest measurement frame as RUN does, without the roll graph.
void ShowLatestFrame(PanelContext& context);

// Ends a running loop after its current turn: the state becomes idle.
inline void EndRunningCycle(SensorSession& session) {
    if (session.acquisition.cycleActive) session.acquisition.state = kAcqIdle;
}
