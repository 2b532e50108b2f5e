/*
 * Turns the simulator's command line into a filled Options object and holds the help text.
 * getopt_long maps each word to an OptionId through a table, and one switch checks the value and
 * stores it in the link settings, the sensor model or the fault settings. Numbers go through
 * shared parsers that print their own message to stderr and leave the target alone on failure, so
 * a bad value ends parsing at once. Checks that span several options wait until the scan has
 * ended, because options may come in any order. The result tells the caller whether to run, show
 * help or stop.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sim {

namespace {

// The ids start at 1000 so that they cannot collide with the character codes getopt_long also
// returns, such as 'h' or '?'. The error branch of parseOptions relies on the same gap when it
// tests optopt against 256. A new id needs a row in kLongOptions and a case in the switch; without
// the case it ends up in the error branch.
enum OptionId : int {
    kOptTcp = 1000, kOptPty, kOptQuiet, kOptPtyLink, kOptTriggerPeriod, kOptServiceCode, kOptTypeCode,
    kOptOrder, kOptFirmwareVersion, kOptFirmwareText, kOptParam, kOptFirmwareLength, kOptPixels, kOptObjects, kOptVideoCode, kOptSerial,
    kOptFaultCommand, kOptFaultFrom, kOptSilent, kOptBadHeaderCrc, kOptBadSync, kOptBadDataCrc,
    kOptErrorAnswer, kOptSplit, kOptDelay, kOptShortMeasurement, kOptShortAnswer, kOptDisconnectAfter,
    kOptOversizedLength, kOptPace, kOptHelp, kOptFaultCount, kOptFlipBit, kOptPrefix, kOptCut, kOptStall,
    kOptLength, kOptWrongCommand, kOptTwice, kOptHangUpAt, kOptReset, kOptTriggerNumbered, kOptMeasurementNumbered,
};

// With a null flag pointer getopt_long returns the last column as its result. The row of zeros at
// the end stops getopt_long's search and has to stay last. Unambiguous abbreviations are accepted
// too: --trigger-p selects trigger-period, while --fault-c fits both fault-command and fault-count
// and is refused.
const option kLongOptions[] = {
    {"tcp", required_argument, nullptr, kOptTcp},
    {"pty", no_argument, nullptr, kOptPty},
    {"quiet", no_argument, nullptr, kOptQuiet},
    {"pty-link", required_argument, nullptr, kOptPtyLink},
    {"trigger-period", required_argument, nullptr, kOptTriggerPeriod},
    {"trigger-numbered", no_argument, nullptr, kOptTriggerNumbered},
    {"measurement-numbered", no_argument, nullptr, kOptMeasurementNumbered},
    {"service-code", required_argument, nullptr, kOptServiceCode},
    {"type-code", required_argument, nullptr, kOptTypeCode},
    {"order", required_argument, nullptr, kOptOrder},
    {"firmware-version", required_argument, nullptr, kOptFirmwareVersion},
    {"firmware-text", required_argument, nullptr, kOptFirmwareText},
    {"param", required_argument, nullptr, kOptParam},
    {"firmware-length", required_argument, nullptr, kOptFirmwareLength},
    {"pixels", required_argument, nullptr, kOptPixels},
    {"objects", required_argument, nullptr, kOptObjects},
    {"video-code", required_argument, nullptr, kOptVideoCode},
    {"serial", required_argument, nullptr, kOptSerial},
    {"fault-command", required_argument, nullptr, kOptFaultCommand},
    {"fault-from", required_argument, nullptr, kOptFaultFrom},
    {"silent", no_argument, nullptr, kOptSilent},
    {"bad-header-crc", no_argument, nullptr, kOptBadHeaderCrc},
    {"bad-sync", no_argument, nullptr, kOptBadSync},
    {"bad-data-crc", no_argument, nullptr, kOptBadDataCrc},
    {"error-answer", required_argument, nullptr, kOptErrorAnswer},
    {"split", no_argument, nullptr, kOptSplit},
    {"delay", required_argument, nullptr, kOptDelay},
    {"short-measurement", required_argument, nullptr, kOptShortMeasurement},
    {"short-answer", required_argument, nullptr, kOptShortAnswer},
    {"disconnect-after", required_argument, nullptr, kOptDisconnectAfter},
    {"oversized-length", no_argument, nullptr, kOptOversizedLength},
    {"fault-count", required_argument, nullptr, kOptFaultCount},
    {"flip-bit", required_argument, nullptr, kOptFlipBit},
    {"prefix", required_argument, nullptr, kOptPrefix},
    {"cut", required_argument, nullptr, kOptCut},
    {"stall", required_argument, nullptr, kOptStall},
    {"length", required_argument, nullptr, kOptLength},
    {"wrong-command", required_argument, nullptr, kOptWrongCommand},
    {"twice", no_argument, nullptr, kOptTwice},
    {"hang-up-at", required_argument, nullptr, kOptHangUpAt},
    {"reset", no_argument, nullptr, kOptReset},
    {"pace", required_argument, nullptr, kOptPace},
    {"help", no_argument, nullptr, kOptHelp},
    {nullptr, 0, nullptr, 0},
};

// Decimal, or hexadecimal with 0x; a leading zero does not mean octal.
bool parseNumber(const char* name, const char* text, long long min, long long max,
                 long long& out) {
    // The second character is looked at only after a '0', so an empty text is not read past its
    // terminator. A sign in front hides the prefix: "-0x10" is read as decimal, stops at the x and
    // is refused.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    // The prefix is skipped by hand because base 0, which would recognise 0x itself, would also
    // read 010 as octal 8. Here 010 gives 10 and 0x10 gives 16.
    const long long v = std::strtoll(hex ? text + 2 : text, &end, hex ? 16 : 10);
    // The conditions refuse, in turn, overflow of long long, a text without digits ("" or "0x"),
    // trailing characters ("12ms") and values outside min..max. Both bounds are inclusive.
    if (errno != 0 || end == (hex ? text + 2 : text) || *end != '\0' || v < min || v > max) {
        std::fprintf(stderr, "durax-tb-sim: --%s needs a number from %lld to %lld, not \"%s\"\n",
                     name, min, max, text);
        return false;
    }
    // Written on success only. Callers cast v to a narrower type right after this, so the bounds
    // they pass must fit that type.
    out = v;
    return true;
}

// Reads a version such as 4.03 and stores it as hundredths, here 403. The limits are those of
// std::int16_t divided by 100: -327.68 gives -32768 and 327.67 gives 32767. On failure out keeps
// its value.
bool parseVersion(const char* text, std::int16_t& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // The isfinite test is needed for "nan", which strtod accepts and which would pass both range
    // comparisons because they are false for it.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < -327.68 ||
        v > 327.67) {
        std::fprintf(stderr, "durax-tb-sim: --firmware-version needs X.YY (e.g. 4.03), not \"%s\"\n",
                     text);
        return false;
    }
    // Most decimal fractions have no exact binary form, so the product can land just below the
    // whole number; a plain cast would then drop one hundredth. Further digits are rounded away:
    // 4.031 also gives 403.
    out = std::int16_t(std::lround(v * 100.0));
    return true;
}

}  // namespace

// Writes to standard output, unlike the error messages, which go to stderr. The whole text is one
// printf format: a literal percent sign has to be written as %%, and the two arguments at the end
// fill the program name and the service code in that order. The other defaults are typed into the
// text, such as 200 for the trigger period, and must be changed by hand together with the initial
// values.
void printHelp(const char* program) {
    std::printf(
        "Usage: %s [--tcp PORT] [--pty [--pty-link PATH]] [model options] [fault options]\n"
        "\n"
        "A virtual DURAX-TB sensor. It serves one panel at a time over TCP (127.0.0.1)\n"
        "and/or a pseudo terminal, and answers every command of the frame protocol.\n"
        "\n"
        "Link:\n"
        "  --tcp PORT              listen on 127.0.0.1:PORT (0 picks a free port)\n"
        "  --pty                   open a pseudo terminal in raw mode\n"
        "  --pty-link PATH         symlink PATH to the terminal (implies --pty; removed at exit)\n"
        "  --pace BAUD             delay each answer by the wire time of request and answer\n"
        "                          at BAUD, 10 bits a byte; command 190 changes the rate.\n"
        "                          The wait sleeps (no busy waiting), so many paced simulators\n"
        "                          can share a few cores with the program under test; each\n"
        "                          answer leaves within tens of microseconds of its due time,\n"
        "                          on average at it\n"
        "  --trigger-period MS     command-18 trigger frames while RS-232-Mode is 1 (200; fractions allowed)\n"
        "  --trigger-numbered      M-VAL[um] of each trigger frame (data bytes 8..11) is its\n"
        "                          number, counting from 1; see the TRIG lines below\n"
        "  --measurement-numbered  M-VAL[um] of each command-8 answer (data bytes 8..11) is its\n"
        "                          number, counting from 1 for the whole run of the simulator\n"
        "                          (new clients go on counting); see the MEAS lines below\n"
        "\n"
        "Model:\n"
        "  --type-code N           hardware type code (508291)\n"
        "  --order N               order number (612104)\n"
        "  --serial N              serial number (1234)\n"
        "  --firmware-version X.YY firmware version (4.03)\n"
        "  --firmware-text TEXT    the whole firmware text (padded with zeros to 72 bytes)\n"
        "  --firmware-length N     data bytes of the firmware answer (72; fewer cuts the text)\n"
        "  --param I=V             start value V of parameter word I (0..26) in RAM and EEPROM\n"
        "  --pixels N              pixel count (6144)\n"
        "  --objects D1,D2,...     calibration objects, diameters in pixels: each calibration\n"
        "                          START (command 12, mode 1) puts the next one in the light band\n"
        "  --video-code N          video full-scale code (1024)\n"
        "  --service-code N        key of command 194 (0x%04X)\n"
        "\n"
        "Faults (every answer, unless limited by --fault-command / --fault-from / --fault-count):\n"
        "  --fault-command C       only answers to command C\n"
        "  --fault-from N          only after N good answers in that scope\n"
        "  --fault-count N         only N answers in that scope, then good ones again\n"
        "  --silent                never answer\n"
        "  --bad-header-crc        wrong header CRC\n"
        "  --bad-sync              wrong sync byte, header CRC matching it\n"
        "  --bad-data-crc          wrong data CRC\n"
        "  --error-answer ARG      answer command 0 with argument ARG, no data\n"
        "  --split                 send answers one byte at a time, about 1 ms apart\n"
        "  --delay MS              hold each answer back MS milliseconds\n"
        "  --short-measurement N   command 8 answers with N data bytes (CRCs correct)\n"
        "  --short-answer N        answers keep only their first N data bytes (CRCs correct)\n"
        "  --disconnect-after N    close the TCP client, or hang up the terminal, after N\n"
        "                          answers in scope (0: on the first request in scope,\n"
        "                          unanswered); every new client gets N again\n"
        "  --oversized-length      header announces 5000 data bytes (CRC correct), then 64 bytes\n"
        "  --length N              header announces N data bytes (header CRC matching it);\n"
        "                          the data sent stay as they are\n"
        "  --wrong-command C       header carries command C (header CRC matching it)\n"
        "  --flip-bit N            flip bit N of the answer frame: bit N %% 8 of byte N / 8\n"
        "                          (bytes 0..7 the header, 8.. the data); CRCs stay as they were\n"
        "  --prefix HEX            send these bytes (hex, e.g. 00FF55) before the answer\n"
        "  --twice                 send the answer two times\n"
        "  --cut N                 send only the first N bytes of the answer (a prefix counted)\n"
        "  --stall N:MS            send the first N bytes of the answer (a prefix counted), the\n"
        "                          rest MS ms later\n"
        "  --hang-up-at N          send the first N bytes of the answer, then close the TCP\n"
        "                          client or hang up the terminal\n"
        "  --reset                 the TCP client is closed with a reset (SO_LINGER 0), not\n"
        "                          an orderly close (--disconnect-after, --hang-up-at)\n"
        "  With --fault-command 18 the faults hit the trigger frames instead (counted in\n"
        "  trigger frames): the header and data faults, --prefix, --twice, --silent (the frame\n"
        "  is not sent), --cut, --stall (the frames behind it wait too) and --split. E.g.\n"
        "  --fault-command 18 --fault-from 2 --fault-count 1 --cut 14 sends the third trigger\n"
        "  frame as its header and 6 of its 12 data bytes, and the frames after it whole.\n"
        "\n"
        "With --quiet the REQ and TRIG lines are left out (for long runs whose output nobody reads).\n"
        "Output: \"TCP 127.0.0.1 <port>\", \"PTY <path>\", \"READY\", then one line\n"
        "\"REQ <command> <argument> <dataLength>\" per request frame received. With\n"
        "--trigger-numbered also one line \"TRIG <n> <seconds>\" per trigger frame once its\n"
        "last byte is handed to the link: n counts the trigger frames from 1, seconds are\n"
        "of the monotonic clock (CLOCK_MONOTONIC) with microseconds, and \" FAULT\" follows\n"
        "when a fault hit the frame. A frame that finds the link's backlog full is not\n"
        "sent and gets no line. A hung-up terminal is replaced by a new one, announced by\n"
        "a new PTY line.\n"
        "With --measurement-numbered also one line \"MEAS <n> <seconds>\" per command-8\n"
        "answer once its last byte is handed to the link, n its number, seconds and\n"
        "\" FAULT\" as for TRIG. An answer the faults keep back (--silent, --disconnect-after 0)\n"
        "takes no number.\n"
        "\n"
        "The firmware's side:\n"
        "  Requests: a byte that does not start a valid header (sync 0x55, header CRC) is\n"
        "  skipped; a header announcing more than 4088 data bytes is skipped; a partial\n"
        "  frame is dropped after 500 ms without a new byte. A request whose data CRC is\n"
        "  wrong gets error answer 2. Unknown commands (and 18) get error answer 3;\n"
        "  a wrong data length or argument gets error answer 4.\n"
        "  Answers carry the request's argument unless listed otherwise:\n"
        "  1/3   store 54 bytes in RAM / EEPROM (EEPROM does not change RAM)\n"
        "  2/4   54 bytes from RAM / EEPROM\n"
        "  5     echo; argument = serial number\n"
        "  6     teach: the current measurement value becomes Teach-Value; 2 bytes\n"
        "  7     firmware text (at least 72 bytes); argument = serial number\n"
        "  8     measurement frame, 36 bytes: an object whose centre and diameter drift\n"
        "        on slow sines; edges outside Eval-Begin..Eval-End are not found;\n"
        "        M-VAL[um] from the slope and offset on XFLASH; bit 0 of the outputs =\n"
        "        below the lower tolerance, bit 1 = above the upper tolerance\n"
        "  9     argument 0: video, 256 samples below the full scale with the shadow;\n"
        "        any other argument: auto-track curve = light band x Video-Thd-Auto %%\n"
        "  10    hardware information, 32 bytes\n"
        "  11    resets the maximum and minimum\n"
        "  12    0 stop, 1 start, 2 save: 8 data bytes (slope, offset) or the 24-byte record\n"
        "  13/14 argument becomes Video-Thd-Auto in RAM / RAM and EEPROM\n"
        "  23/24 page 0x1100 only: write up to 512 bytes / read answers all 512 bytes;\n"
        "        the page starts with the factory calibration record of the order number\n"
        "  190   baud index 0..4 into RS-232-Baudrate; answered at the old rate\n"
        "  18    sent unasked every trigger period while RS-232-Mode in RAM is 1, to a\n"
        "        link that has sent a request: the first 12 bytes of a measurement frame,\n"
        "        argument counting the frames\n"
        "  194   with the service code: 512 bytes (hardware information, firmware text,\n"
        "        EEPROM parameters, calibration record, production words); else error 1\n",
        program, proto::kDefaultServiceCode);
}

// Fills o in place over the defaults the caller hands in. On Help or Error o may already hold the
// options read so far, so it is meant to be used only after Run. For single values a later option
// overwrites an earlier one; --param and --objects collect instead. The scan works on getopt's
// global variables, so two calls must not overlap.
ParseResult parseOptions(int argc, char** argv, Options& o) {
    // Silences getopt's own messages; the default branch below prints them in this program's form.
    opterr = 0;
    optind = 1;
    // Scratch value shared by the numeric cases. Each of them reads it only after parseNumber has
    // returned true.
    long long v = 0;
    for (;;) {
        const int id = getopt_long(argc, argv, "h", kLongOptions, nullptr);
        if (id == -1) break;
        const char* name = nullptr;
        // Finds the full option name for parseNumber's message, also when the user typed an
        // abbreviation. The lo.name test passes over the closing row. For 'h' and '?' the name
        // stays null, and their branches do not use it.
        for (const option& lo : kLongOptions)
            if (lo.name && lo.val == id) name = lo.name;
        switch (id) {
        case kOptHelp:
        case 'h':
            // Returns before the rest of the line is looked at, so --help works without a link
            // option. A bad option in front of it is still reported first.
            return ParseResult::Help;
        case kOptTcp:
            // 0 is a real request, for a free port, which is why "no TCP server" is -1 and the
            // final check tests for a negative number.
            if (!parseNumber(name, optarg, 0, 65535, v)) return ParseResult::Error;
            o.tcpPort = long(v);
            break;
        case kOptPty:
            o.pty = true;
            break;
        case kOptQuiet:
            o.quiet = true;
            break;
        case kOptTriggerNumbered:
            o.triggerNumbered = true;
            break;
        case kOptMeasurementNumbered:
            o.measurementNumbered = true;
            break;
        case kOptPtyLink:
            // --pty-link= delivers an empty value. It is refused because an empty ptyLink is also
            // the default, so the two could not be told apart.
            if (optarg[0] == '\0') {
                std::fprintf(stderr, "durax-tb-sim: --pty-link needs a path\n");
                return ParseResult::Error;
            }
            o.ptyLink = optarg;
            // A link needs a terminal to point at, so --pty need not be given as well.
            o.pty = true;
            break;
        case kOptTriggerPeriod: {
            char* end = nullptr;
            const double ms = std::strtod(optarg, &end);
            // The range test is negated as a whole so that "nan" fails it; ms < 0.05 || ms >
            // 3600000.0 would let it through. Overflow needs no errno check, since strtod then
            // returns a huge value that is out of range. The limits run from 20000 frames a second
            // to one frame an hour.
            if (end == optarg || *end != '\0' || !(ms >= 0.05 && ms <= 3600000.0)) {
                std::fprintf(stderr, "durax-tb-sim: --trigger-period needs milliseconds from 0.05 to 3600000, not \"%s\"\n",
                             optarg);
                return ParseResult::Error;
            }
            o.triggerPeriodMs = ms;
            break;
        }
        case kOptServiceCode:
            if (!parseNumber(name, optarg, 0, 0xFFFF, v)) return ParseResult::Error;
            o.model.serviceCode = std::uint16_t(v);
            break;
        case kOptTypeCode:
            // The limit is compared as long long, before the cast, so 4294967296 is refused
            // instead of wrapping to 0. The LL suffix keeps the constant in the signed type
            // parseNumber takes.
            if (!parseNumber(name, optarg, 0, 0xFFFFFFFFLL, v)) return ParseResult::Error;
            o.model.typeCode = std::uint32_t(v);
            break;
        case kOptOrder:
            if (!parseNumber(name, optarg, 0, 0xFFFFFFFFLL, v)) return ParseResult::Error;
            o.model.orderNumber = std::uint32_t(v);
            break;
        case kOptFirmwareVersion:
            if (!parseVersion(optarg, o.model.firmwareVersion)) return ParseResult::Error;
            break;
        case kOptFirmwareText:
            o.model.firmwareText = optarg;
            // Kept separately from the text, so that a text given on the command line can be told
            // from the default even if it is empty.
            o.model.firmwareTextGiven = true;
            break;
        case kOptFirmwareLength:
            if (!parseNumber(name, optarg, 0, 512, v)) return ParseResult::Error;
            o.model.firmwareAnswerLength = int(v);
            break;
        case kOptParam: {
            unsigned index = 0, value = 0;
            char tail = 0;
            // The %c catches anything after the value: "3=10" converts two fields, "3=10x" three
            // and "3=" one, so only the first passes. Values are decimal here, as "3=0x10" stops
            // at the x. A negative number wraps to a large unsigned one and fails the range test.
            // Indexes 0..26 are 27 words, which at two bytes each make up the 54-byte parameter
            // block.
            if (std::sscanf(optarg, "%u=%u%c", &index, &value, &tail) != 2 || index > 26 || value > 0xFFFF) {
                std::fprintf(stderr, "durax-tb-sim: --param needs I=V with I 0..26 and V 0..65535, not \"%s\"\n", optarg);
                return ParseResult::Error;
            }
            // Appended in command-line order. An index given twice leaves two entries.
            o.model.params.emplace_back(int(index), std::uint16_t(value));
            break;
        }
        case kOptPixels:
            // The bounds are those of std::int16_t, so the cast keeps the value. Zero and negative
            // numbers are accepted at this point.
            if (!parseNumber(name, optarg, -32768, 32767, v)) return ParseResult::Error;
            o.model.pixels = std::int16_t(v);
            break;
        case kOptObjects: {
            // Diameters in pixels, comma-separated.
            std::string list = optarg;
            std::size_t from = 0;
            // With <= instead of <, a trailing comma yields one more, empty item, which
            // parseNumber refuses; "300," is therefore an error, and so is an empty list.
            while (from <= list.size()) {
                // find returns npos when no comma is left, and min turns that into the end of the
                // text. For "300,450" the first round takes 0..3 and moves from to 4; the second
                // gets 7, takes "450" and moves from to 8, past the size of 7, which ends the
                // loop.
                const std::size_t comma = std::min(list.find(',', from), list.size());
                const std::string item = list.substr(from, comma - from);
                // A bad item is quoted alone in the message, not the whole list. The items before
                // it have already been added to the model by then.
                if (!parseNumber(name, item.c_str(), 2, 16000, v)) return ParseResult::Error;
                o.model.objects.push_back(double(v));
                from = comma + 1;
            }
            break;
        }
        case kOptVideoCode:
            if (!parseNumber(name, optarg, -32768, 32767, v)) return ParseResult::Error;
            o.model.videoCode = std::int16_t(v);
            break;
        case kOptSerial:
            if (!parseNumber(name, optarg, -32768, 32767, v)) return ParseResult::Error;
            o.model.serial = std::int16_t(v);
            break;
        case kOptFaultCommand:
            // 0 is a valid command here; the scope "all commands" is the default -1 and cannot be
            // typed.
            if (!parseNumber(name, optarg, 0, 255, v)) return ParseResult::Error;
            o.faults.command = int(v);
            break;
        case kOptFaultFrom:
            // Counts the good answers let through first: 0 hits the first answer in scope, 2 the
            // third. The limit of one billion also fits a 32-bit long.
            if (!parseNumber(name, optarg, 0, 1000000000, v)) return ParseResult::Error;
            o.faults.from = long(v);
            break;
        case kOptSilent: o.faults.silent = true; break;
        case kOptBadHeaderCrc: o.faults.badHeaderCrc = true; break;
        case kOptBadSync: o.faults.badSync = true; break;
        case kOptBadDataCrc: o.faults.badDataCrc = true; break;
        case kOptSplit: o.faults.split = true; break;
        case kOptOversizedLength: o.faults.oversizedLength = true; break;
        case kOptErrorAnswer:
            if (!parseNumber(name, optarg, 0, 0xFFFF, v)) return ParseResult::Error;
            // A flag of its own is needed because every argument from 0 to 65535 may be asked for,
            // which leaves no value to mean "off".
            o.faults.errorAnswer = true;
            o.faults.errorArgument = unsigned(v);
            break;
        case kOptDelay:
            if (!parseNumber(name, optarg, 0, 3600000, v)) return ParseResult::Error;
            o.faults.delayMs = long(v);
            break;
        case kOptShortAnswer:
            // The default -1 means off, so 0 is a fault of its own: an answer without data bytes.
            // The cast brings the limit to parseNumber's signed type.
            if (!parseNumber(name, optarg, 0, static_cast<long long>(proto::kMaxData), v))
                return ParseResult::Error;
            o.faults.shortAnswer = long(v);
            break;
        case kOptShortMeasurement:
            if (!parseNumber(name, optarg, 0, static_cast<long long>(proto::kMaxData), v))
                return ParseResult::Error;
            o.faults.shortMeasurement = long(v);
            break;
        case kOptDisconnectAfter:
            // 0 closes the link on the first request in scope without an answer, so it has to stay
            // distinct from the default -1.
            if (!parseNumber(name, optarg, 0, 1000000000, v)) return ParseResult::Error;
            o.faults.disconnectAfter = long(v);
            break;
        case kOptPace:
            // Starts at 1 because a paceBaud of 0 stands for answering at once.
            if (!parseNumber(name, optarg, 1, 100000000, v)) return ParseResult::Error;
            o.paceBaud = long(v);
            break;
        case kOptFaultCount:
            // Starts at 1; the default -1 means no limit. Together with --fault-from 2, a count of
            // 1 spoils the third answer alone.
            if (!parseNumber(name, optarg, 1, 1000000000, v)) return ParseResult::Error;
            o.faults.count = long(v);
            break;
        case kOptFlipBit:
            // The last bit allowed is the last one of a buffer of proto::kBufferSize bytes. Bit
            // 75, for example, is bit 3 of byte 9, the second data byte behind the 8-byte header.
            // The range does not depend on how long a given answer turns out to be.
            if (!parseNumber(name, optarg, 0, 8 * static_cast<long long>(proto::kBufferSize) - 1, v))
                return ParseResult::Error;
            o.faults.flipBit = long(v);
            break;
        case kOptPrefix: {
            const std::string hex = optarg;
            // Checking the digits first matters for stoul below, which would throw on a pair
            // without digits and would accept blanks or a sign. 512 digits make at most 256 bytes.
            if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 512 ||
                hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                std::fprintf(stderr, "durax-tb-sim: --prefix needs pairs of hex digits, not \"%s\"\n", optarg);
                return ParseResult::Error;
            }
            // A second --prefix replaces the first instead of extending it, unlike --param and
            // --objects.
            o.faults.prefix.clear();
            // Two digits make one byte: "00FF55" gives 0x00, 0xFF, 0x55. The even length checked
            // above guarantees a full pair in each step.
            for (std::size_t i = 0; i < hex.size(); i += 2)
                o.faults.prefix.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
            break;
        }
        case kOptCut:
            // 0 is accepted and differs from the default -1: it leaves nothing of the answer to
            // send. The upper limit is a plain bound, not tied to the frame size.
            if (!parseNumber(name, optarg, 0, 1000000, v)) return ParseResult::Error;
            o.faults.cut = long(v);
            break;
        case kOptStall: {
            long at = -1, ms = -1;
            char tail = 0;
            // As with --param, %c detects trailing characters: "14:250" converts two fields and
            // passes, "14:250x" converts three and fails. Both numbers are required.
            if (std::sscanf(optarg, "%ld:%ld%c", &at, &ms, &tail) != 2 || at < 0 || at > 1000000 || ms < 0 ||
                ms > 3600000) {
                std::fprintf(stderr, "durax-tb-sim: --stall needs N:MS (bytes, milliseconds), not \"%s\"\n", optarg);
                return ParseResult::Error;
            }
            // stallAt is what switches the fault on. Faults::any() tests it and not stallMs, so
            // "14:0" still counts as a fault.
            o.faults.stallAt = at;
            o.faults.stallMs = ms;
            break;
        }
        case kOptLength:
            // The announced length is not held to proto::kMaxData, so a header can promise more
            // than a frame may carry. 0 is a valid announcement; -1 leaves the header's length
            // alone.
            if (!parseNumber(name, optarg, 0, 0xFFFF, v)) return ParseResult::Error;
            o.faults.announcedLength = long(v);
            break;
        case kOptWrongCommand:
            if (!parseNumber(name, optarg, 0, 255, v)) return ParseResult::Error;
            o.faults.wrongCommand = int(v);
            break;
        case kOptTwice: o.faults.twice = true; break;
        case kOptHangUpAt:
            if (!parseNumber(name, optarg, 0, 1000000, v)) return ParseResult::Error;
            o.faults.hangUpAt = long(v);
            break;
        // Changes how a TCP link goes down, not whether it does. Faults::any() leaves it out for
        // that reason, so --reset alone does not count as a fault.
        case kOptReset: o.faults.reset = true; break;
        // Reached for '?', which getopt_long returns for an unknown option, an ambiguous
        // abbreviation or a missing value.
        default:
            // optopt holds the character of an unknown short option, so -x can be named by its
            // letter. For long options it is 0 or an id from 1000 up, neither of which can be
            // printed as a character, so the word just scanned is shown instead.
            if (optopt != 0 && optopt < 256)
                std::fprintf(stderr, "durax-tb-sim: unknown option -%c\n", optopt);
            else
                std::fprintf(stderr, "durax-tb-sim: unknown option or missing value: %s\n",
                             argv[optind - 1]);
            std::fprintf(stderr, "Try --help.\n");
            return ParseResult::Error;
        }
    }
    // Whatever is left after the options is a plain argument, and the simulator takes none. Only
    // the first one is named.
    if (optind < argc) {
        std::fprintf(stderr, "durax-tb-sim: unexpected argument \"%s\"\nTry --help.\n",
                     argv[optind]);
        return ParseResult::Error;
    }
    // Can be decided only after the loop, since either link option may come last. Port 0 passes,
    // and --pty-link has already set pty. Other combinations are not compared: --fault-count
    // without a fault, for instance, is accepted.
    if (o.tcpPort < 0 && !o.pty) {
        std::fprintf(stderr, "durax-tb-sim: give --tcp PORT and/or --pty\nTry --help.\n");
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

}  // namespace sim
