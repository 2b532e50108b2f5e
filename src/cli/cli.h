// durax-tb-cli: one command against one sensor, then the exit code.
#pragma once

// The exit codes, one per kind of failure, so that scripts can tell them apart.
enum CliExit : int {
    kExitOk = 0,
    kExitUsage = 1,         // unknown command or option, missing or bad value
    kExitConnect = 2,       // the link did not open: connection refused, unknown host, no such device
    kExitTimeout = 3,       // the sensor did not answer in time, or the link went down
    kExitBadAnswer = 4,     // a CRC or frame error, an answer too short
    kExitFile = 5,          // a file cannot be read or written, or exists
    kExitIncompatible = 6,  // another sensor family, or a firmware version not served
    kExitRefused = 7,       // the sensor answered with an error
    kExitStopped = 8,       // stopped by the user (Ctrl+C, SIGTERM) before the samples were complete
};

// Runs the command line. Needs a QCoreApplication: the link waits in its event loop.
int RunCli(int argc, char** argv);
