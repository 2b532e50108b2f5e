/*
 * Builds the text of a record file, a header and then one tab-separated line per sample, and
 * appends text to a file. SampleOfFrame takes the measured values out of a raw frame, and
 * RecordSampleLine turns them into a line. AppendToFile opens and closes the file on each call, so
 * no open file is kept between samples.
 */
#include "record_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol.h"

namespace {

// localtime_r fills the caller's own struct, unlike localtime, which shares one static buffer.
std::tm localOf(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

}  // namespace

std::string RecordDate(std::time_t when) {
    const std::tm t = localOf(when);
    char b[32];
    // tm_mon counts from 0 and tm_year from 1900, hence the additions. The month comes first.
    std::snprintf(b, sizeof b, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    return b;
}

std::string RecordTime(std::time_t when) {
    const std::tm t = localOf(when);
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return b;
}

std::string RecordHeaderText(const RecordHeader& h) {
    char interval[64];
    // One decimal is enough for values such as 0.5, but would spoil 0.25, so a given text takes
    // precedence.
    if (h.intervalText.empty())
        std::snprintf(interval, sizeof interval, "%.1f", h.interval);
    else
        std::snprintf(interval, sizeof interval, "%s", h.intervalText.c_str());
    char text[512];
    // \xB5 is the micro sign as a single Latin-1 byte, so the header is not UTF-8. A stored slope
    // of 8192 prints as 0.500000.
    std::snprintf(text, sizeof text,
                  "Date:\t%s\r\n"
                  "Time:\t%s\r\n"
                  "Time-Increment[s]:\t%s\r\n"
                  "Number of Samples:\t%d\r\n"
                  "Offset-Value [\xB5m]:\t%d\r\n"
                  "Slope-Value [\xB5m/pixel]:\t%.6f\r\n"
                  "TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n",
                  h.date.c_str(), h.time.c_str(), interval, h.samples, int(h.umOffset), h.umSlopeX16384 / 16384.0);
    return text;
}

std::string RecordSampleLine(const std::string& time, const RecordSample& s) {
    char line[128];
    std::snprintf(line, sizeof line, "%s\t%i\t%i\t%i\t%i\t%i\r\n", time.c_str(), int(s.value), int(s.leftEdge),
                  int(s.rightEdge), int(s.edgeCount), int(s.valueUm));
    return line;
}

RecordSample SampleOfFrame(const std::uint8_t* f) {
    using namespace proto;
    // The cast makes the micrometre value signed: 0xFFFFFFFF becomes -1.
    return {getU16(f + kOffMValue), getU16(f + kOffMLeftEdge), getU16(f + kOffMRightEdge), getU16(f + kOffMEdgeCount),
            std::int32_t(getU32(f + kOffMValueUm))};
}

int AppendToFile(const char* path, const std::string& bytes) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    // A full disk or a file-size limit takes only part of the bytes: the file
    // is cut back to where it was, so it never ends in half a line.
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that takes nothing without an error counts as EIO, as trying again could
            // loop forever.
            error = n < 0 ? errno : EIO;
            break;
        }
    }
    // Needs the size from before the first write, so it is skipped when fstat failed.
    if (error != 0 && done > 0 && sized) (void)!::ftruncate(fd, before.st_size);
    // close can report a late write error; an earlier error takes precedence.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Each step passes on the remainder: 93784 gives 1 day, 2 hours, 3 minutes and 4 seconds.
DurationParts SplitSeconds(long s) {
    DurationParts d{};
    d.days = s / 86400;
    s %= 86400;
    d.hours = s / 3600;
    s %= 3600;
    d.minutes = s / 60;
    d.seconds = s % 60;
    return d;
}
