#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sensor.h"

namespace sim {

// Faults hit the answers in their scope: answers to --fault-command (all
// commands when it is not given), from the (fault-from + 1)-th such answer on,
// and only fault-count of them when that is given.
struct Faults {
    int command = -1;
    long from = 0;
    long count = -1;  // -1: every answer from `from` on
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
    long flipBit = -1;         // bit flipped in the answer as sent (byte flipBit / 8), CRCs kept
    std::vector<std::uint8_t> prefix;  // stray bytes before the answer
    long cut = -1;             // only this many bytes of the answer are sent
    long stallAt = -1;         // the bytes from here on are held back stallMs
    long stallMs = 0;
    long announcedLength = -1; // header's data length, header CRC matching it
    int wrongCommand = -1;     // header's command, header CRC matching it
    bool twice = false;        // every answer sent two times
    long hangUpAt = -1;        // after this many bytes of the answer the link goes down
    bool reset = false;        // TCP goes down with a reset instead of an orderly close

    // Some fault is asked for: the answers in scope are not plain ones.
    bool any() const {
        return silent || badHeaderCrc || badSync || badDataCrc || errorAnswer || split || delayMs > 0 ||
               shortMeasurement >= 0 || shortAnswer >= 0 || disconnectAfter >= 0 || oversizedLength ||
               flipBit >= 0 || !prefix.empty() || cut >= 0 || stallAt >= 0 || announcedLength >= 0 ||
               wrongCommand >= 0 || twice || hangUpAt >= 0;
    }
};

struct Options {
    long tcpPort = -1;  // -1: no TCP server
    bool pty = false;
    bool quiet = false;  // no REQ lines
    std::string ptyLink;
    double triggerPeriodMs = 200;  // fractions allowed: 0.5 gives 2000 frames a second
    bool triggerNumbered = false;  // M-VAL[um] of each trigger frame: its number from 1
    bool measurementNumbered = false;  // M-VAL[um] of each command-8 answer: its number from 1
    long paceBaud = 0;  // 0: answer at once
    SensorModel model;
    Faults faults;
};

enum class ParseResult { Run, Help, Error };

ParseResult parseOptions(int argc, char** argv, Options& options);
void printHelp(const char* program);

}  // namespace sim
