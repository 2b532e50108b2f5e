// What the acquisition loops, the recorder and every callback share: the
// acquisition state and the parameter target. Requests a running loop serves
// between its turns are left with the link's gate (AtEndOfTurn in gate.h).
#pragma once

enum AcquisitionStateValue : int {
    kAcqRunning = 0,
    kAcqIdle = 1,
    kAcqLinkFailed = -1,
    kAcqRecordingComplete = 2,
};

// Where SEND and GET go.
enum class ParameterTarget : int { Ram = 1, Eeprom = 2, File = 3 };

struct AcquisitionShared {
    int state = kAcqIdle;
    ParameterTarget parameterTarget = ParameterTarget::Ram;
    int millimetreMode = 0;    // 0 pixels, 1 millimetres
    int maxMinDisplay = 1;     // 1 while the max/min group is shown
    // A RUN or VIDEO loop is on the call stack. After STOP the state is idle
    // at once, but the loop still holds the link until its turn has ended.
    bool cycleActive = false;
    long turns = 0;  // turns shown since start-up, for rate figures
};

extern AcquisitionShared Acquisition;

// What the parts that own the work do for the shared state; the program
// installs them at start-up: starting RUN, and showing the newest
// measurement frame.
struct AcquisitionHooks {
    void (*runCycle)() = nullptr;   // returns when the loop ends
    void (*showFrame)() = nullptr;  // as RUN shows a frame, without the roll graph
};
void SetAcquisitionHooks(const AcquisitionHooks& hooks);

// Makes `target` the parameter target and has the radio buttons switched to it.
void SetParameterTarget(ParameterTarget target);

// Starts the RUN loop; returns when the loop ends.
void StartRunCycle();
// Shows the newest measurement frame as RUN does, without the roll graph.
void ShowLatestFrame();

// Ends a running loop after its current turn: the state becomes idle.
inline void EndRunningCycle() {
    if (Acquisition.cycleActive) Acquisition.state = kAcqIdle;
}
