/*
 * Cuts the sensor's answer to command 7 into a terminated string, rearranges it for display, and
 * sorts firmware by family and version. FamilyOf expects the formatted text, so FormatFirmwareText
 * has to run before it.
 */
#include "firmware_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "session.h"

void TakeRawFirmwareText(const std::uint8_t* data, std::size_t length, char raw[kRawFirmwareTextSize + 1]) {
    std::size_t n = 0;
    if (data)
        while (n < length && n < kRawFirmwareTextSize && data[n] != 0) ++n;
    if (n) std::memcpy(raw, data, n);
    raw[n] = '\0';
}

namespace {

// strtok-like: skips leading delimiters, takes up to the next delimiter.
std::string nextToken(const char*& p, char delimiter) {
    while (*p == delimiter) ++p;
    const char* start = p;
    while (*p && *p != delimiter) ++p;
    // After the token only a delimiter is stepped over, not the terminator, so further calls on a
    // used-up text give empty tokens.
    std::string token(start, std::size_t(p - start));
    if (*p) ++p;
    return token;
}

}  // namespace

void FormatFirmwareText(const char* raw, char formatted[kFormattedFirmwareTextSize]) {
    const char* p = raw ? raw : "";
    // "DURAX-TB V4.05.2 KW 12" yields "DURAX-TB V4" and "05", drops "2" and takes "KW", which
    // gives "DURAX-TB V4.05   KW".
    const std::string t1 = nextToken(p, '.');
    const std::string t2 = nextToken(p, '.');
    nextToken(p, ' ');
    const std::string t4 = nextToken(p, ' ');
    std::snprintf(formatted, kFormattedFirmwareTextSize, "%s.%s   %s", t1.c_str(), t2.c_str(), t4.c_str());
}

FirmwareFamily FamilyOf(const char* formatted) {
    struct Prefix {
        const char* text;
        FirmwareFamily family;
    };
    static const Prefix prefixes[] = {{"DURAX-TB", FirmwareFamily::DuraxTb},
                                      {"VRN12", FirmwareFamily::Vrn12},
                                      {"DURAX-LT", FirmwareFamily::DuraxLt},
                                      {"DURAX-RL", FirmwareFamily::DuraxRl},
                                      {"CHROMAX", FirmwareFamily::Chromax}};
    // The first match wins. No prefix here begins another, so the order is free; an entry that
    // extends an existing one would have to precede it.
    for (const Prefix& pr : prefixes)
        if (std::strncmp(formatted, pr.text, std::strlen(pr.text)) == 0) return pr.family;
    return FirmwareFamily::Unknown;
}

int CheckFirmwareVersion(int hundredths) {
    if (hundredths < 400) return -1;
    if (hundredths > 409) return 1;
    return 0;
}
