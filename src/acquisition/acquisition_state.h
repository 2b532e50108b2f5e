// What the acquisition cycles and the recorder share with every callback.
#pragma once

enum AcquisitionStateValue : int {
    kAcqRunning = 0,
    kAcqIdle = 1,
    kAcqLinkFailed = -1,
    kAcqRecordingComplete = 2,
};

// Where SEND and GET go.
enum class ParameterTarget : int { RAM = 1, EEPROM = 2, FILE = 3 };

struct AcquisitionShared {
    int state = kAcqIdle;
    ParameterTarget parameterTarget = ParameterTarget::RAM;
    // Requests a running cycle serves between its turns, in this order.
    int sendRequest = 0;
    int getRequest = 0;
    int teachRequest = 0;
    int resetRequest = 0;
    int calibrationSaveRequest = 0;
    int calibrationStopRequest = 0;
    int millimetreMode = 0;    // 0 pixels, 1 millimetres
    int maxMinDisplay = 1;     // 1 while the max/min group is shown
    // A RUN or VIDEO loop is on the call stack. After STOP the state is idle
    // at once, but the loop still owns the link until its turn has ended.
    bool cycleActive = false;
    long turns = 0;  // turns shown since start-up, for rate figures
};

extern AcquisitionShared Acquisition;

// A command may go to the sensor now: the state is idle and no loop is still
// finishing a turn. Callbacks that find it false raise their request flag.
inline bool LinkIdle() { return Acquisition.state == kAcqIdle && !Acquisition.cycleActive; }
