/*
 * Turns argv into a checked CliOptions, or into one error text, and holds the help texts. Two
 * tables drive it: kHelp decides which words are commands, and kOptions which options exist,
 * whether they take a value and which commands accept them. ParseCliOptions first splits the words
 * from the option and value pairs, then settles the command, then converts the values, and at the
 * end checks which options need or exclude one another. Help and version requests leave before the
 * later checks, so they need no link. No file or link is opened here.
 */
#include "cli_options.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "calibration_record.h"
#include "protocol.h"
#include "record_file.h"

namespace {

// The limits in this text, such as the baud rates, are repeated by hand in kHelp and in the error
// messages. Nothing ties them to the checks in ParseCliOptions, so a changed limit has to be
// changed in each place.
const char* const kOverview =
    "Usage: durax-tb-cli (--tcp HOST:PORT | --serial DEVICE [--baud N]) COMMAND [options]\n"
    "       durax-tb-cli [COMMAND] --help\n"
    "       durax-tb-cli --version\n"
    "\n"
    "Talks to one DURAX-TB sensor over TCP/IP or RS-232 with the frames, commands and\n"
    "files of the DURAX-TB-Ridad panel. Every command first identifies the sensor as the\n"
    "panel does when it connects (echo, firmware text, family, hardware information,\n"
    "firmware version, calibration record) and goes on only with a compatible one.\n"
    "\n"
    "Commands:\n"
    "  identify                          model, firmware, serial number, pixel count\n"
    "  get --ram|--eeprom [-o FILE]      the parameter frame into a parameter file\n"
    "  send FILE --ram|--eeprom          a parameter file into the sensor\n"
    "  measure [-n N] [--tsv]            N measurement frames, one line each\n"
    "  record --samples N (--interval S | --triggered) -o FILE\n"
    "                                    a record file, timed or triggered by IN0\n"
    "  hwinfo [-o FILE]                  the hardware info file\n"
    "  calibration read                  the calibration record\n"
    "  calibration write --slope S --offset O\n"
    "                                    store a calibration line\n"
    "\n"
    "Link:\n"
    "  --tcp HOST:PORT    the sensor's TCP server (the panel's default port is 5000)\n"
    "  --serial DEVICE    a serial device, e.g. /dev/ttyUSB0\n"
    "  --baud N           9600, 19200, 38400, 57600 or 115200 (the default)\n"
    "\n"
    "durax-tb-cli COMMAND --help tells more about a command.\n"
    "\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  usage: an unknown command or option, a missing or bad value\n"
    "  2  the link did not open: connection refused, unknown host, no such device\n"
    "  3  time-out: the sensor did not answer in time, or the link went down\n"
    "  4  bad answer: a CRC or frame error, an answer too short\n"
    "  5  file error: a file cannot be read or written, or exists (--force replaces it)\n"
    "  6  incompatible sensor: another family, or a firmware version outside 4.00 to 4.09\n"
    "  7  the sensor refused the request (an error answer)\n"
    "  8  stopped by the user (Ctrl+C, SIGTERM) before the samples were complete\n";

struct CommandHelp {
    // Compared letter for letter with the typed word, so command names are case-sensitive.
    const char* name;
    const char* text;
};
// isCommand searches this table too: an entry here is what makes a word a command, and without one
// the word is refused as unknown. The two calibration actions share one entry because read and
// write are the second word, not a command.
const CommandHelp kHelp[] = {
    {"identify",
     "Usage: durax-tb-cli LINK identify\n"
     "\n"
     "Identifies the sensor and prints its model, type code and order number, the firmware\n"
     "(as the panel shows it, and the text as the sensor sent it), the firmware version,\n"
     "the serial number and the pixel count, one \"name: value\" line each.\n"
     "Exit code 0 only for a compatible sensor; 6 for another family or a firmware\n"
     "version outside 4.00 to 4.09.\n"},
    {"get",
     "Usage: durax-tb-cli LINK get --ram|--eeprom [-o FILE] [--force]\n"
     "\n"
     "Reads the parameter frame from the sensor's RAM or EEPROM and writes it, with the\n"
     "sensor's calibration record, as a parameter file of the panel (GET loads it).\n"
     "  -o FILE    the file (default DURAX-TBpara.ini)\n"
     "  --force    replace FILE when it exists\n"
     "The file is written beside FILE first and then renamed over it: it is never left\n"
     "half-written.\n"},
    {"send",
     "Usage: durax-tb-cli LINK send FILE --ram|--eeprom\n"
     "\n"
     "Writes the PARAMETER section of a parameter file (the panel's SEND to FILE writes\n"
     "one) into the sensor's RAM or EEPROM. Words the file lacks keep the sensor's values;\n"
     "words out of range are put back into range as the panel does, and named.\n"
     "The calibration section is not sent (calibration write stores a calibration).\n"},
    {"measure",
     "Usage: durax-tb-cli LINK measure [-n N] [--tsv]\n"
     "\n"
     "Asks the sensor for N measurement frames (default 1; 0: until interrupted) and\n"
     "prints a heading and one line per frame: time (HH:MM:SS.mmm), M-VALUE, E-LEFT,\n"
     "E-RIGHT and EDGES in pixels, M-VAL[um].\n"
     "  --tsv      tab-separated columns\n"
     "Ctrl+C ends it after the frame in progress.\n"},
    {"record",
     "Usage: durax-tb-cli LINK record --samples N (--interval S | --triggered) -o FILE [--force]\n"
     "\n"
     "Records N samples (1 to 32000) into a record file of the panel's RECORDER page:\n"
     "  --interval S   timed: a measurement every S seconds (0.1 to 3600), the first\n"
     "                 one interval after the start; the header holds S as given\n"
     "                 (0.25 stays 0.25, 2.50 is 2.5)\n"
     "  --triggered    the sensor sends a frame on each rising edge of its input IN0\n"
     "  -o FILE        the record file\n"
     "  --force        replace FILE when it exists\n"
     "The sensor's RS-232-Mode in RAM is set to 0 (timed) or 1 (triggered) for the\n"
     "recording when it holds another, and put back after it. Each line is appended with\n"
     "one write, so a recording cut short keeps every line written before. Ctrl+C or\n"
     "SIGTERM ends it early: exit code 8, and the samples written are counted.\n"
     "On a terminal, a progress line on stderr counts the samples.\n"},
    {"hwinfo",
     "Usage: durax-tb-cli LINK hwinfo [-o FILE] [--force] [--service-code N]\n"
     "\n"
     "Reads the sensor's 512-byte hardware block and writes the panel's hardware info\n"
     "file: version of this program, firmware text, the block in hex, the parameter frame\n"
     "of the sensor's RAM and its calibration record.\n"
     "  -o FILE            the file (default HardwareInfoFile.ini)\n"
     "  --force            replace FILE when it exists\n"
     "  --service-code N   the key the sensor checks, decimal or hexadecimal with 0x\n"
     "                     (default 23235 = 0x5AC3)\n"},
    {"calibration",
     "Usage: durax-tb-cli LINK calibration read\n"
     "       durax-tb-cli LINK calibration write --slope S --offset O\n"
     "\n"
     "read: prints the sensor's calibration record (XFLASH page 0x1100).\n"
     "write: stores the line um = S x pixels + O as WRITE-XF does: S in micrometres per\n"
     "pixel (stored x 16384, truncated toward zero; the smallest is 1/16384 =\n"
     "0.00006103515625, stored as 1), O in whole micrometres.\n"
     "Numbers are decimal, also with leading zeros (0100 is one hundred).\n"},
};

// Options that take a value, and the commands each one belongs to ("" = all).
struct OptionInfo {
    // The option as typed, dashes included. `-h` has no entry because ParseCliOptions turns it
    // into `--help` before the lookup.
    const char* name;
    // Both commandWord and ParseCliOptions use this flag to decide whether the next word belongs
    // to the option. A wrong flag would shift the reading of every word after it.
    bool value;
    // Command names separated by single blanks, the form that belongsTo searches.
    const char* commands;
};
// The table can only tie an option to commands, not to other options. `--baud` is therefore open
// to all commands here, and its need for `--serial` is checked at the end of ParseCliOptions.
const OptionInfo kOptions[] = {
    {"--tcp", true, ""},           {"--serial", true, ""},          {"--baud", true, ""},
    {"--help", false, ""},         {"--version", false, ""},
    {"--ram", false, "get send"},  {"--eeprom", false, "get send"},
    {"-o", true, "get record hwinfo"}, {"--force", false, "get record hwinfo"},
    {"-n", true, "measure"},       {"--tsv", false, "measure"},     {"--samples", true, "record"},
    {"--interval", true, "record"}, {"--triggered", false, "record"}, {"--slope", true, "calibration"},
    {"--offset", true, "calibration"}, {"--service-code", true, "hwinfo"},
};

// Matches whole names only: `--tcp=host:5000` is found only after the caller has cut it at the
// equals sign, and a shortened name such as `--samp` is unknown. The result points into the static
// table, so nobody frees it.
const OptionInfo* findOption(const std::string& name) {
    for (const OptionInfo& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

bool belongsTo(const OptionInfo& o, const std::string& command) {
    if (!*o.commands) return true;
    // The blanks around both the list and the command make this a whole-word search. In " get
    // record hwinfo " the command "record" is found, while a part such as "rec" is not, because no
    // blank follows it there.
    const std::string list = std::string(" ") + o.commands + " ";
    return list.find(" " + command + " ") != std::string::npos;
}

// Decimal, whatever its leading zeros ("010" is ten); with `hex`, 0x before
// hexadecimal digits too (a key such as 0x5AC3).
bool parseLong(const std::string& text, long low, long high, long& out, bool hex = false) {
    // The prefix is cut off here and the base chosen to match, so "0x5AC3" is read as "5AC3" in
    // base 16 and gives 23235. Without `hex` the text stays whole, and decimal reading stops at
    // the x and refuses it.
    const bool hexText = hex && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0);
    const std::string digits = hexText ? text.substr(2) : text;
    // strtol would take blanks and a sign before the hex digits; they are no part of a number here.
    if (digits.empty() || (hexText && !std::isxdigit(static_cast<unsigned char>(digits[0])))) return false;
    // strtol reports overflow only through errno and never clears it, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(digits.c_str(), &end, hexText ? 16 : 10);
    // `end` must have reached the terminator, so "12ab" is refused instead of being read as 12. An
    // empty text would pass this test as 0, which is why it is refused earlier. `out` is written
    // only on success.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

bool parseDouble(const std::string& text, double low, double high, double& out) {
    // Decimal only: strtod would also read hexadecimal ("0x1p-14").
    if (text.empty() || text.find_first_of("xX") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also accepts "inf" and "nan". The isfinite test is needed for nan, since both range
    // comparisons are false for it and would let it through.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
    out = v;
    return true;
}

// The index, not the rate, is what goes into CliOptions: "9600" gives 0 and "115200" gives 4,
// which is also the default there. Reordering the rates would change what each index stands for.
// The text must match exactly, so "09600" is refused.
bool baudIndexOf(const std::string& text, int& index) {
    static const char* const rates[] = {"9600", "19200", "38400", "57600", "115200"};
    for (int i = 0; i < 5; ++i)
        if (text == rates[i]) {
            index = i;
            return true;
        }
    return false;
}

// HOST:PORT; a host with colons (IPv6) goes between brackets.
bool splitHostPort(const std::string& text, std::string& host, int& port) {
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        // The bracket must be followed at once by a colon. For "[::1]:5000" the bracket closes at
        // position 4, so the host is the three characters "::1" and the port text starts at
        // position 6.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        // Without brackets exactly one colon is allowed. "::1:5000" is refused, because it can't
        // be told where the address ends and the port begins.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    long p = 0;
    // parseLong alone would accept a leading blank or sign, so the port is limited to digits
    // first: "+5000" is refused. The host may already be filled in when this fails, so callers
    // have to go by the result.
    if (host.empty() || portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos ||
        !parseLong(portText, 1, 65535, p))
        return false;
    port = int(p);
    return true;
}

bool isCommand(const std::string& word) {
    for (const CommandHelp& h : kHelp)
        if (word == h.name) return true;
    return false;
}

// The first word, not an option's value, that names a command: a command line
// with an error in it may still show which command it is for.
std::string commandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() >= 2 && arg[0] == '-') {
            const OptionInfo* info = findOption(arg);
            // The value is skipped so that it can't pass for the command: in `-o get send` the
            // command is send, not get. An unknown option counts as having no value, which is
            // enough for a hint at the right help.
            if (info && info->value) ++i;
        } else if (isCommand(arg)) {
            return arg;
        }
    }
    return {};
}

// Two options of which one at most may be given.
bool exclusive(const std::set<std::string>& seen, const char* a, const char* b, std::string& error) {
    // Passes when one or none is given. That at least one must be present is left to the caller,
    // because it depends on the command.
    if (!seen.count(a) || !seen.count(b)) return true;
    error = std::string("only one of ") + a + ", " + b;
    return false;
}

}  // namespace

std::string IntervalText(double seconds) {
    char text[64];
    // to_chars without a precision writes the fewest digits that read back as the same double, and
    // the fixed format rules out an exponent. It adds no terminator, so the string is built from
    // the two pointers. On failure the result is empty.
    const auto r = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}

const char* CliHelp(const std::string& command) {
    // The texts have static storage, so the returned pointer stays valid for the whole run.
    for (const CommandHelp& h : kHelp)
        if (command == h.name) return h.text;
    return kOverview;
}

// The steps go from splitting to meaning, and the first error found ends the parse. Fields
// converted before that error stay filled in, so on false only `command` and `error` are of use.
bool ParseCliOptions(int argc, char** argv, CliOptions& o, std::string& error) {
    // Known before any error, so that a usage error can point to the command's help.
    o.command = commandWord(argc, argv);
    std::vector<std::pair<std::string, std::string>> given;  // option, value
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h") arg = "--help";
        // A lone "-" and an empty argument count as words, not options. The size test also comes
        // before the look at the first character.
        if (arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        std::string value;
        bool inlineValue = false;
        // Only options with two dashes may carry their value after an equals sign; `-o=x` stays
        // whole and is unknown. The cut is at the first equals sign, so the value may contain more
        // of them.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const OptionInfo* info = findOption(arg);
        if (!info) {
            error = "unknown option " + arg;
            return false;
        }
        if (info->value && !inlineValue) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like. This lets `--offset -20` work without
            // an equals sign, but it also means that `--serial --baud` takes "--baud" as the
            // device.
            value = argv[++i];
        } else if (!info->value && inlineValue) {
            error = arg + " takes no value";
            return false;
        }
        given.emplace_back(arg, value);
    }

    // These two are looked up before the words are judged, but an unknown command is still an
    // error when `--help` is given.
    for (const auto& [name, value] : given) {
        if (name == "--help") o.help = true;
        if (name == "--version") o.version = true;
    }
    if (!words.empty()) {
        if (!isCommand(words[0])) {
            error = "unknown command " + words[0];
            return false;
        }
        // Replaces the guess of commandWord with the first word, which from here on must be the
        // command.
        o.command = words[0];
    }
    // With help or version asked for, missing options, missing links and bad values no longer
    // matter. Unknown options and missing values were already refused while splitting.
    if (o.help || o.version) return true;
    if (o.command.empty()) {
        error = "no command given";
        return false;
    }

    // Positional words after the command.
    std::size_t expected = 1;
    if (o.command == "send") {
        if (words.size() < 2) {
            error = "send needs the parameter file";
            return false;
        }
        // Only the name is stored here; whether the file exists shows when it is read.
        o.file = words[1];
        expected = 2;
    } else if (o.command == "calibration") {
        if (words.size() < 2 || (words[1] != "read" && words[1] != "write")) {
            error = "calibration needs read or write";
            return false;
        }
        o.action = words[1];
        expected = 2;
    }
    // `expected` counts the command itself, so it is also the index of the first word too many.
    // `send a.ini b.ini` has three words where two are expected, and "b.ini" is named.
    if (words.size() > expected) {
        error = "unexpected argument " + words[expected];
        return false;
    }

    std::set<std::string> seen;
    for (const auto& [name, value] : given) {
        // The lookup can't return null here, since the splitting loop let only known names into
        // `given`.
        const OptionInfo& info = *findOption(name);
        if (!belongsTo(info, o.command)) {
            error = name + " does not go with " + o.command;
            return false;
        }
        // A repeated option is refused even with the same value, so no value silently replaces
        // another. `seen` also serves the checks after the loop, which need to know what was typed
        // rather than what a field holds.
        if (!seen.insert(name).second) {
            error = name + " given twice";
            return false;
        }
        long n = 0;
        double d = 0;
        if (name == "--tcp") {
            o.tcp = true;
            if (!splitHostPort(value, o.host, o.port)) {
                error = "--tcp needs HOST:PORT with a port 1 to 65535, not \"" + value + "\"";
                return false;
            }
        } else if (name == "--serial") {
            if (value.empty()) {
                error = "--serial needs a device";
                return false;
            }
            o.device = value;
        } else if (name == "--baud") {
            if (!baudIndexOf(value, o.baudIndex)) {
                error = "--baud takes 9600, 19200, 38400, 57600 or 115200, not \"" + value + "\"";
                return false;
            }
        } else if (name == "--ram" || name == "--eeprom") {
            // `--ram` sets false, the same as the default, so the field alone can't show that
            // neither was given. The check after the loop uses `seen` for that.
            o.eeprom = name == "--eeprom";
        } else if (name == "-o") {
            if (value.empty()) {
                error = "-o needs a file";
                return false;
            }
            o.output = value;
        } else if (name == "--force") {
            o.force = true;
        } else if (name == "-n") {
            if (!parseLong(value, 0, 1000000000L, n)) {
                error = "-n takes a number of frames, 0 for no end, not \"" + value + "\"";
                return false;
            }
            o.count = n;
        } else if (name == "--tsv") {
            o.tsv = true;
        } else if (name == "--samples") {
            if (!parseLong(value, 1, kMaxRecordSamples, n)) {
                error = "--samples takes 1 to 32000, not \"" + value + "\"";
                return false;
            }
            // The range check on the long comes first, so the narrowing to int loses nothing.
            o.samples = int(n);
        } else if (name == "--interval") {
            if (!parseDouble(value, 0.1, 3600.0, d)) {
                error = "--interval takes 0.1 to 3600 seconds, not \"" + value + "\"";
                return false;
            }
            // Both forms are kept: the number, and the text made from it, which drops typed extras
            // such as the last zero in "0.30".
            o.interval = d;
            o.intervalText = IntervalText(d);
        } else if (name == "--triggered") {
            o.triggered = true;
        } else if (name == "--slope") {
            // Stored times 16384 in 32 bits, truncated: below 1/16384 it would be stored as 0.
            if (!parseDouble(value, 0.0, 131071.0, d) || StoredSlope(d) < 1) {
                error = "--slope takes micrometres per pixel from 0.00006103515625 (1/16384, the smallest slope the "
                        "sensor stores) to 131071, not \"" + value + "\"";
                return false;
            }
            // Kept unscaled, in micrometres per pixel. The upper limit keeps the stored product
            // within 32 signed bits: 131071 x 16384 is 2147467264, while 131072 would give
            // 2147483648, one more than fits.
            o.slope = d;
        } else if (name == "--offset") {
            if (value.find_first_of(".eE") != std::string::npos || !parseLong(value, INT32_MIN, INT32_MAX, n)) {
                error = "--offset takes whole micrometres, not \"" + value + "\"";
                return false;
            }
            // parseLong was given the limits of 32 bits, so the cast keeps the value even where
            // long has 64 bits.
            o.offset = std::int32_t(n);
        } else if (name == "--service-code") {
            if (!parseLong(value, 0, 0xFFFF, n, true)) {
                error = "--service-code takes 0 to 65535 (0x0 to 0xFFFF), not \"" + value + "\"";
                return false;
            }
            o.serviceCode = std::uint16_t(n);
        }
    }
    // Zero is a valid code, so a zero in the field can't mean "not given". The default is
    // therefore filled in by what was typed.
    if (!seen.count("--service-code")) o.serviceCode = proto::kDefaultServiceCode;

    if (!exclusive(seen, "--tcp", "--serial", error)) return false;
    // Both together were refused just before with their own message, so this catches the case of
    // no link at all.
    if (seen.count("--tcp") + seen.count("--serial") != 1) {
        error = "give the link: --tcp HOST:PORT or --serial DEVICE";
        return false;
    }
    if (seen.count("--baud") && !seen.count("--serial")) {
        error = "--baud goes with --serial";
        return false;
    }
    if (!exclusive(seen, "--ram", "--eeprom", error)) return false;
    // For other commands the two options were already refused by belongsTo, so only get and send
    // have to be asked for one.
    if ((o.command == "get" || o.command == "send") && seen.count("--ram") + seen.count("--eeprom") != 1) {
        error = o.command + " needs --ram or --eeprom";
        return false;
    }
    if (o.command == "record") {
        // Naming two modes gets the message about the conflict; the count further down then
        // reports only a missing mode.
        if (!exclusive(seen, "--interval", "--triggered", error)) return false;
        if (!seen.count("--samples")) {
            error = "record needs --samples N";
            return false;
        }
        if (seen.count("--interval") + seen.count("--triggered") != 1) {
            error = "record needs --interval S or --triggered";
            return false;
        }
        if (!seen.count("-o")) {
            error = "record needs -o FILE";
            return false;
        }
    }
    if (o.command == "calibration") {
        // Goes by presence, not by value, because an offset of 0 is a proper value. For write it
        // has to be typed out as `--offset 0`.
        const bool values = seen.count("--slope") || seen.count("--offset");
        if (o.action == "read" && values) {
            error = "calibration read takes no --slope or --offset";
            return false;
        }
        if (o.action == "write" && !(seen.count("--slope") && seen.count("--offset"))) {
            error = "calibration write needs --slope S and --offset O";
            return false;
        }
    }
    return true;
}
