// RS-232 transport on termios: 8N1, raw, no flow control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/serial.h>

#include "transport.h"

// Open results, and the text each one shows.
enum SerialResult : int {
    kSerialUnknownSystemError = -1,
    kSerialInvalidPort = -2,
    kSerialNotOpen = -3,
    kSerialIoError = -4,
    kSerialNoPortFound = -6,
    kSerialCannotOpen = -7,
    kSerialInvalidParameter = -13,
    kSerialTimeout = -99,
};
const char* SerialResultText(int result);

// Error-status bits of the receiving side.
inline constexpr int kComErrInputLost = 0x01;
inline constexpr int kComErrParity = 0x10;
inline constexpr int kComErrFraming = 0x40;

inline constexpr double kSerialPortTimeout = 1.5;   // seconds, writes
inline constexpr double kSerialAnswerLimit = 1.5;  // seconds from request to answer
inline constexpr std::size_t kSerialQueueSize = 4096;

class Link;
class QSocketNotifier;

// One serial port of one link: its descriptor, its notifier, its queue and
// why its last open failed.
class SerialPort : public Transport {
public:
    explicit SerialPort(Link& link);
    ~SerialPort() override;

    int open(std::uint16_t port, std::uint16_t baudIndex);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int outQLen() const;
    int setBaud(std::uint16_t baudIndex);
    const char* openCause() const { return openCause_; }

    int write(const std::uint8_t* data, std::size_t count) override;
    std::size_t waiting() override { return count_; }
    void pump() override;
    std::size_t peek(std::uint8_t* buffer, std::size_t count) override;
    void take(std::size_t count) override;
    void flushInput() override;
    void flushOutput() override;
    int lineErrors() override;

private:
    void onReadable();
    void resumeReading();
    void closeFd();
    int openFailed(const char* path, int error, int result);

    Link& link_;
    int fd_ = -1;
    // The driver's input queue as the program sees it: the notifier moves
    // kernel bytes in here, so it fires only when new bytes arrive.
    std::uint8_t queue_[kSerialQueueSize];
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool haveCounters_ = false;
    serial_icounter_struct counters_{};
    QSocketNotifier* notifier_ = nullptr;
    char openCause_[512] = "";
};

// Opens COM port `port` (its device from the COM-port map) on `link` at the
// rate of `baudIndex`, shows the result on the status line and in the log, sets
// link.settings.SerialOpen. Returns 1 or a negative SerialResult.
int OpenSerialPort(Link& link, std::uint16_t port, std::uint16_t baudIndex);
// Opens like OpenSerialPort but shows nothing: the link's statusText gets the
// result text. Returns 1 or a negative SerialResult.
int ReopenSerialPort(Link& link, std::uint16_t port, std::uint16_t baudIndex);
// Flushes both queues, closes the port, SerialOpen := 0.
void CloseSerialPort(Link& link);

// The port operations, on the link's port.
bool SerialIsOpen(Link& link);
int SerialInQLen(Link& link);  // bytes waiting to be read
int SerialOutQLen(Link& link);
void SerialFlushInQ(Link& link);
void SerialFlushOutQ(Link& link);
// Writes all bytes (bounded by the port time-out); returns bytes written or negative.
int SerialWrite(Link& link, const std::uint8_t* data, std::size_t count);
// Line errors since the previous call (kComErr* bits); 0 where the driver has
// no counters (a pty).
int SerialErrorStatus(Link& link);
// The descriptor of the open port, -1 when closed (for tests: termios checks).
int SerialFd(Link& link);
// Reopens the open port's line at another rate, keeping the fixed settings.
int SerialSetBaud(Link& link, std::uint16_t baudIndex);
// Why the last open of the link's serial port failed, in one plain line with
// the remedy ("" when it did not fail or the reason is unknown): no
// permission, held by another program (named when /proc tells), no such
// device, not a serial device.
const char* SerialOpenCause(Link& link);

// The line for an open that failed with `error` (errno) on `path`; `busy`
// when another program holds the port. Exposed for tests.
void DescribeOpenFailure(const char* path, int error, char* out, std::size_t size);
