// What the frame exchange needs of a link, as one table of functions per
// transport. Serial (termios) and TCP fill it; the exchange knows no other.
//
// Both keep the bytes they received in a queue of their own: the exchange
// looks at it (waiting, peek) and takes whole header and data blocks from its
// front, so bytes behind the frame it reads stay for the next one. A full
// queue stops reading: the rest waits in the driver or the socket, nothing
// is thrown away, and reading goes on once bytes are taken.
#pragma once

#include <cstddef>
#include <cstdint>

struct Transport {
    const char* name;
    // Seconds an answer may take from its request to its last byte.
    double answerLimit;
    // Sends all bytes (bounded by the transport's write limit): bytes written or negative.
    int (*write)(const std::uint8_t* data, std::size_t count);
    // Bytes received and not yet taken. The event loop fills the queue; pump()
    // moves what the driver holds now, for a wait that looks without events.
    std::size_t (*waiting)();
    void (*pump)();
    // Copies up to `count` bytes from the front without taking them; returns how many.
    std::size_t (*peek)(std::uint8_t* buffer, std::size_t count);
    // Drops `count` bytes from the front of the queue.
    void (*take)(std::size_t count);
    // Throws away everything received so far, the driver's bytes too.
    void (*flushInput)();
    void (*flushOutput)();
    // Line errors seen since the previous call (kComErr* bits of serial.h); 0 on TCP.
    int (*lineErrors)();
};

const Transport& SerialTransport();
const Transport& TcpTransport();
// The transport LinkSettings.CommType selects; null for any other value.
const Transport* ActiveTransport();
// Puts a transport of the caller's own in front of that selection, such as a
// harness that feeds the exchange bytes of its own; null hands the link back
// to LinkSettings.CommType.
void UseTransport(const Transport* transport);
