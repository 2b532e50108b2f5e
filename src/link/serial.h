// RS-232 transport on termios: 8N1, raw, no flow control.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Opens COM port `port` (its device from the COM-port map) at the rate of
// `baudIndex`, shows the result on the status line and in the log, sets
// LinkSettings.SerialOpen. Returns 1 or a negative SerialResult.
int OpenSerialPort(std::uint16_t port, std::uint16_t baudIndex);
// Opens like OpenSerialPort but shows nothing: StatusText gets the result text.
// Returns 1 or a negative SerialResult.
int ReopenSerialPort(std::uint16_t port, std::uint16_t baudIndex);
// Flushes both queues, closes the port, SerialOpen := 0.
void CloseSerialPort();

// The port operations the frame exchange relies on; all act on the one open port.
bool SerialIsOpen();
int SerialInQLen();                        // bytes waiting to be read
int SerialOutQLen();
void SerialFlushInQ();
void SerialFlushOutQ();
// Writes all bytes (bounded by the port time-out); returns bytes written or negative.
int SerialWrite(const std::uint8_t* data, std::size_t count);
// Line errors since the previous call (kComErr* bits); 0 where the driver has
// no counters (a pty).
int SerialErrorStatus();
// The descriptor of the open port, -1 when closed (for tests: termios checks).
int SerialFd();
// Reopens the open port's line at another rate, keeping the fixed settings.
int SerialSetBaud(std::uint16_t baudIndex);

// Why the last open of a serial port failed, in one plain line with the
// remedy ("" when it did not fail or the reason is unknown): no permission,
// held by another program (named when /proc tells), no such device, not a
// serial device.
const char* SerialOpenCause();
// The line for an open that failed with `error` (errno) on `path`; `busy`
// when another program holds the port. Exposed for tests.
void DescribeOpenFailure(const char* path, int error, char* out, std::size_t size);
