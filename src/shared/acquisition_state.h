// What the acquisition loops, the recorder and every callback share: the
// acquisition state, the parameter target and the request flags a running
// loop serves between its turns.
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
    // Requests a running loop serves between its turns, in this order.
    int sendRequest = 0;
    int getRequest = 0;
    int teachRequest = 0;
    int resetRequest = 0;
    int calibrationSaveRequest = 0;
    int calibrationStopRequest = 0;
    int millimetreMode = 0;    // 0 pixels, 1 millimetres
    int maxMinDisplay = 1;     // 1 while the max/min group is shown
    // A RUN or VIDEO loop is on the call stack. After STOP the state is idle
    // at once, but the loop still holds the link until its turn has ended.
    bool cycleActive = false;
    long turns = 0;  // turns shown since start-up, for rate figures
};

extern AcquisitionShared Acquisition;

// What the parts that own the work do for the shared state; the program
// installs them at start-up: the requests a loop serves, starting RUN, and
// showing the newest measurement frame.
struct AcquisitionHooks {
    void (*send)(ParameterTarget target) = nullptr;
    void (*get)(ParameterTarget target) = nullptr;
    void (*teach)() = nullptr;
    void (*reset)() = nullptr;
    void (*calibrationSave)() = nullptr;
    void (*calibrationStop)() = nullptr;
    void (*runCycle)() = nullptr;   // returns when the loop ends
    void (*showFrame)() = nullptr;  // as RUN shows a frame, without the roll graph
};
void SetAcquisitionHooks(const AcquisitionHooks& hooks);

// Performs the raised request flags in their fixed order (send, get, teach,
// reset, calibration save, calibration stop) and clears each one it performs;
// after the calibration stop the state is idle, so the loop ends.
void ServePendingRequests();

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
