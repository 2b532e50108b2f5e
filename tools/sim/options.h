#pragma once

#include <string>

#include "sensor.h"

namespace sim {

// Faults hit the answers in their scope: answers to --fault-command (all
// commands when it is not given), from the (fault-from + 1)-th such answer on.
struct Faults {
    int command = -1;
    long from = 0;
    bool silent = false;
    bool badHeaderCrc = false;
    bool badSync = false;
    bool badDataCrc = false;
    bool errorAnswer = false;
    unsigned errorArgument = 0;
    bool split = false;
    long delayMs = 0;
    long shortMeasurement = -1;
    long shortAnswer = -1;  // answers in scope keep only this many data bytes
    long disconnectAfter = -1;
    bool oversizedLength = false;
};

struct Options {
    long tcpPort = -1;  // -1: no TCP server
    bool pty = false;
    bool quiet = false;  // no REQ lines
    std::string ptyLink;
    double triggerPeriodMs = 200;  // fractions allowed: 0.5 gives 2000 frames a second
    long paceBaud = 0;  // 0: answer at once
    SensorModel model;
    Faults faults;
};

enum class ParseResult { Run, Help, Error };

ParseResult parseOptions(int argc, char** argv, Options& options);
void printHelp(const char* program);

}  // namespace sim
