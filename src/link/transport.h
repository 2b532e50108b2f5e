// What the frame exchange needs of a connection: one interface that the
// serial port and the TCP connection implement, each an object holding its
// own descriptor and queue, so two links never share a byte.
//
// Both keep the bytes they received in a queue of their own: the exchange
// looks at it (waiting, peek) and takes whole header and data blocks from its
// front, so bytes behind the frame it reads stay for the next one. A full
// queue stops reading: the rest waits in the driver or the socket, nothing
// is thrown away, and reading goes on once bytes are taken.
//
// A harness puts a transport of its own in front of a link's (UseTransport):
// either a class of its own, or a table of plain functions given to the
// constructor below.
#pragma once

#include <cstddef>
#include <cstdint>

class Transport {
public:
    using WriteFn = int (*)(const std::uint8_t* data, std::size_t count);
    using WaitingFn = std::size_t (*)();
    using ActionFn = void (*)();
    using PeekFn = std::size_t (*)(std::uint8_t* buffer, std::size_t count);
    using TakeFn = void (*)(std::size_t count);
    using LineErrorsFn = int (*)();

    // A transport made of plain functions, in the order of the operations below.
    Transport(const char* transportName, double limit, WriteFn writeFn, WaitingFn waitingFn, ActionFn pumpFn,
              PeekFn peekFn, TakeFn takeFn, ActionFn flushInputFn, ActionFn flushOutputFn, LineErrorsFn lineErrorsFn);
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    const char* name;
    // Seconds an answer may take from its request to its last byte.
    double answerLimit;

    // Sends all bytes (bounded by the transport's write limit): bytes written or negative.
    virtual int write(const std::uint8_t* data, std::size_t count);
    // Bytes received and not yet taken. The event loop fills the queue; pump()
    // moves what the driver holds now, for a wait that looks without events.
    virtual std::size_t waiting();
    virtual void pump();
    // Copies up to `count` bytes from the front without taking them; returns how many.
    virtual std::size_t peek(std::uint8_t* buffer, std::size_t count);
    // Drops `count` bytes from the front of the queue.
    virtual void take(std::size_t count);
    // Throws away everything received so far, the driver's bytes too.
    virtual void flushInput();
    virtual void flushOutput();
    // Line errors seen since the previous call (kComErr* bits of serial.h); 0 on TCP.
    virtual int lineErrors();

protected:
    // For a transport class that overrides every operation.
    Transport(const char* transportName, double limit) : name(transportName), answerLimit(limit) {}

private:
    WriteFn write_ = nullptr;
    WaitingFn waiting_ = nullptr;
    ActionFn pump_ = nullptr;
    PeekFn peek_ = nullptr;
    TakeFn take_ = nullptr;
    ActionFn flushInput_ = nullptr;
    ActionFn flushOutput_ = nullptr;
    LineErrorsFn lineErrors_ = nullptr;
};

class Link;

// The link's serial port and TCP connection.
Transport& SerialTransport(Link& link);
Transport& TcpTransport(Link& link);
// The transport link.settings.CommType selects, or the one put in front of it;
// null for any other CommType.
Transport* ActiveTransport(Link& link);
// Puts a transport of the caller's own in front of that selection, such as a
// harness that feeds the exchange bytes of its own; null hands the link back
// to its CommType. The transport must outlive its use.
void UseTransport(Link& link, Transport* transport);
