/*
 * Writes the gateway's messages as JSON by appending to a string: the keys are fixed pieces of
 * text, and the values go through small helpers that give each kind of value a valid JSON form.
 * Texts pass through JsonString(), which checks them with Utf8Length(), and optional figures
 * become a number or null. The functions share no state, so a result depends on the arguments
 * alone. A new key needs its own comma and quotes in the literal, as nothing checks the finished
 * text.
 */
#include "payloads.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    // char may be signed, and 0xC3 would then read as -61 and miss every range below.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    std::size_t len;
    unsigned cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only code points beyond
    // U+10FFFF, so they are not accepted as first bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the loop so that at() stays within the view when the text ends in the middle
    // of a sequence.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: for C3 A9 the first byte leaves 3, and (3 << 6) |
        // 0x29 is 0xE9, the letter é.
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    // Decoding alone would accept these: E0 80 80 gives 0, an overlong form, and ED A0 80 gives
    // 0xD800, a surrogate.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void AppendInt(std::string& out, std::int64_t v) { out += std::to_string(v); }

// null stands for an absent figure and, through JsonNumber(), also for one that is present but not
// finite.
void AppendOptional(std::string& out, const std::optional<double>& v) {
    out += v ? JsonNumber(*v) : "null";
}

void AppendOptional(std::string& out, const std::optional<std::int64_t>& v) {
    if (v) AppendInt(out, *v);
    else out += "null";
}

}  // namespace

std::string JsonString(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = Utf8Length(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so the scan resumes right behind the bad one and valid
            // text after it is kept. A cut sequence such as E2 82 gives two replacement
            // characters.
            ++i;
            continue;
        }
        if (len > 1) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    // The shortest text that reads back as the same double: exact, and 6001.2
    // stays 6001.2 rather than 6001.1999999999998.
    char buffer[40];
    // The longest such text has 24 characters, as in -2.2250738585072014e-308, so the buffer
    // cannot run out. to_chars ignores the locale, so the decimal sign stays a point, and it
    // writes no terminating zero, hence the end from r.ptr.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string MeasurementPayload(std::string_view sensor, std::int64_t run, const std::vector<Sample>& samples) {
    std::string out;
    // An estimate that saves reallocations; a longer text simply grows the string. With no samples
    // the array is written as [].
    out.reserve(64 + samples.size() * 110);
    out += "{\"sensor\":";
    out += JsonString(sensor);
    out += ",\"run\":";
    AppendInt(out, run);
    out += ",\"samples\":[";
    bool first = true;
    for (const Sample& s : samples) {
        if (!first) out += ',';
        first = false;
        out += "{\"seq\":";
        AppendInt(out, s.seq);
        out += ",\"t\":";
        AppendInt(out, s.t);
        out += ",\"m_value\":";
        AppendInt(out, s.mValue);
        out += ",\"e_left\":";
        AppendInt(out, s.eLeft);
        out += ",\"e_right\":";
        AppendInt(out, s.eRight);
        out += ",\"edges\":";
        AppendInt(out, s.edges);
        out += ",\"um\":";
        AppendInt(out, s.um);
        out += '}';
    }
    out += "]}";
    return out;
}

// t and n are always numbers, while the other figures may be null. Whole doubles lose their
// fraction: a mean of 6001.0 is written as 6001.
std::string StatisticsPayload(std::string_view sensor, std::int64_t run, const StatisticsFigures& f) {
    std::string out = "{\"sensor\":";
    out += JsonString(sensor);
    out += ",\"run\":";
    AppendInt(out, run);
    out += ",\"t\":";
    AppendInt(out, f.t);
    out += ",\"first_seq\":";
    AppendOptional(out, f.firstSeq);
    out += ",\"last_seq\":";
    AppendOptional(out, f.lastSeq);
    out += ",\"n\":";
    AppendInt(out, f.n);
    out += ",\"mean\":";
    AppendOptional(out, f.mean);
    out += ",\"sigma\":";
    AppendOptional(out, f.sigma);
    out += ",\"min\":";
    AppendOptional(out, f.minimum);
    out += ",\"max\":";
    AppendOptional(out, f.maximum);
    out += ",\"cp\":";
    AppendOptional(out, f.cp);
    out += ",\"cpk\":";
    AppendOptional(out, f.cpk);
    out += ",\"lower\":";
    AppendOptional(out, f.lower);
    out += ",\"upper\":";
    AppendOptional(out, f.upper);
    out += ",\"unit\":\"pixel\"}";
    return out;
}

// Texts that are not known yet appear as "", unlike the missing numbers, which appear as null.
std::string StatusPayload(std::string_view sensor, const StatusInfo& s) {
    std::string out = "{\"sensor\":";
    out += JsonString(sensor);
    out += ",\"state\":";
    out += JsonString(s.state);
    out += ",\"reason\":";
    out += JsonString(s.reason);
    out += ",\"model\":";
    out += JsonString(s.model);
    out += ",\"firmware\":";
    out += JsonString(s.firmware);
    out += ",\"serial\":";
    AppendOptional(out, s.serial);
    out += ",\"pixels\":";
    AppendOptional(out, s.pixels);
    out += ",\"slope_um_per_pixel\":";
    AppendOptional(out, s.slopeUmPerPixel);
    out += ",\"acquisition\":";
    out += JsonString(s.acquisition);
    out += ",\"link_faults\":";
    AppendInt(out, s.linkFaults);
    out += ",\"t\":";
    AppendInt(out, s.t);
    out += '}';
    return out;
}

// Carries only three of the status keys, so a reader of the status topic has to cope with the
// others, t among them, being absent.
std::string LastWillPayload(std::string_view sensor) {
    return "{\"sensor\":" + JsonString(sensor) + ",\"state\":\"offline\",\"reason\":\"gateway connection lost\"}";
}
