// The JSON texts the gateway publishes: compact, keys in a fixed order,
// numbers in the shortest text that reads back exactly, null where the
// panel's statistics strip shows a dash. Window-free and free of the broker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A JSON string literal (with its quotes) of any bytes: quote, backslash and
// control characters escaped, every byte that does not start a valid UTF-8
// sequence (or whose sequence is cut, overlong, a surrogate or above
// U+10FFFF) replaced by U+FFFD, valid UTF-8 kept as it is.
std::string JsonString(std::string_view bytes);

// The shortest decimal text that reads back as the same double (6001.2,
// 1e+300); NaN and infinities (which JSON has not) become null.
std::string JsonNumber(double value);

// One measurement: the first words of the measurement frame (a trigger frame
// carries the same), its number in the run and when it was received.
struct Sample {
    std::int64_t seq = 0;
    std::int64_t t = 0;  // ms since the epoch
    std::uint16_t mValue = 0;
    std::uint16_t eLeft = 0;
    std::uint16_t eRight = 0;
    std::uint16_t edges = 0;
    std::int32_t um = 0;  // M-VAL[um] read as signed 32 bits
};

std::string MeasurementPayload(std::string_view sensor, std::int64_t run, const std::vector<Sample>& samples);

// The statistics of the M-VALUEs of samples firstSeq .. lastSeq. An absent
// figure is written as null.
struct StatisticsFigures {
    std::int64_t t = 0;
    std::optional<std::int64_t> firstSeq, lastSeq;
    std::int64_t n = 0;
    std::optional<double> mean, sigma, minimum, maximum, cp, cpk, lower, upper;
};

std::string StatisticsPayload(std::string_view sensor, std::int64_t run, const StatisticsFigures& figures);

// What the status message tells of a sensor. The identification's figures
// are absent (null) until the sensor was identified once.
struct StatusInfo {
    std::string state;   // "connecting", "online", "offline"
    std::string reason;  // empty while all is well
    std::string model;
    std::string firmware;  // the firmware text as the sensor sent it
    std::optional<std::int64_t> serial, pixels;
    std::optional<double> slopeUmPerPixel;
    std::string acquisition;  // "run", "trigger", "timed"
    std::int64_t linkFaults = 0;
    std::int64_t t = 0;
};

std::string StatusPayload(std::string_view sensor, const StatusInfo& status);

// The last will: the broker publishes it when the gateway's connection is lost.
std::string LastWillPayload(std::string_view sensor);
