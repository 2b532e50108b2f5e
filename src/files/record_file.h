// The record file: seven header lines, then one tab-separated line per
// sample, every line ending in CR LF. Window-free.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct RecordHeader {
    std::string date;           // MM-DD-YYYY
    std::string time;           // HH:MM:SS
    double interval = 0;        // seconds; 0 in EXT-IN0-L/H
    // Line 3's number as the user gave it ("0.25", "1"); empty: the interval
    // with one decimal, as the RECORDER page writes it.
    std::string intervalText;
    int samples = 0;
    std::int32_t umOffset = 0;
    std::int32_t umSlopeX16384 = 0;
};

// The date and time texts of the header and the sample lines, in local time:
// "MM-DD-YYYY" and "HH:MM:SS" (24 hours).
std::string RecordDate(std::time_t when);
std::string RecordTime(std::time_t when);

// Lines 1 to 7. The numbers: the interval as intervalText, or with one
// decimal when that is empty; the samples and the offset as integers, the
// slope with six decimals; µ is the byte 0xB5.
std::string RecordHeaderText(const RecordHeader& header);

struct RecordSample {
    std::uint16_t value = 0, leftEdge = 0, rightEdge = 0, edgeCount = 0;
    std::int32_t valueUm = 0;
};
// "HH:MM:SS\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n".
std::string RecordSampleLine(const std::string& time, const RecordSample& sample);
// The sample of a measurement frame (its first 12 bytes are enough).
RecordSample SampleOfFrame(const std::uint8_t* frame);

// Appends the bytes to the file with one write, opening and closing it, so a
// recording cut short leaves only whole lines. 0, or the errno of the failure.
int AppendToFile(const char* path, const std::string& bytes);

// Whole seconds as days, hours, minutes and seconds, by integer division.
struct DurationParts {
    long days, hours, minutes, seconds;
};
DurationParts SplitSeconds(long seconds);

inline constexpr int kMaxRecordSamples = 32000;
