// The command line of durax-tb-cli: what it asks for, checked, and the help texts.
#pragma once

#include <cstdint>
#include <string>

struct CliOptions {
    std::string command;  // identify, get, send, measure, record, hwinfo, calibration
    std::string action;   // calibration: read or write
    std::string file;     // send: the parameter file
    bool help = false;
    bool version = false;

    // The link: exactly one of the two.
    bool tcp = false;
    std::string host;
    int port = 0;
    std::string device;
    int baudIndex = 4;  // 115200

    bool eeprom = false;      // get, send: --eeprom, else --ram
    std::string output;       // get, record, hwinfo: -o (get and hwinfo have a default)
    bool force = false;       // replace an existing output file
    long count = 1;           // measure: frames, 0 until interrupted
    bool tsv = false;         // measure: tab-separated
    int samples = 0;          // record
    double interval = 0;      // record: seconds; 0 with --triggered
    std::string intervalText;  // record: the interval in the shortest decimal that reads back as it
    bool triggered = false;   // record
    double slope = 0;         // calibration write: um/pixel
    std::int32_t offset = 0;  // calibration write: um
    std::uint16_t serviceCode = 0;  // hwinfo
};

// Reads argv into `options`. False on a usage error, with its text in `error`;
// `options.command` then names the command when one was recognised, for the
// pointer to its help.
bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error);

// The help of one command, or the overview for an empty or unknown name.
const char* CliHelp(const std::string& command);

// The interval as decimal text: the shortest that reads back as the same
// number, without exponent or trailing zeros ("0.25", "1", "2.5").
std::string IntervalText(double seconds);
