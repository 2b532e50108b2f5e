#include "frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "events.h"
#include "serial.h"
#include "transport.h"

namespace {

// Frames the sensor sent on its own, oldest first.
struct UnaskedRing {
    UnaskedFrame frames[kUnaskedFrameCapacity];
    std::size_t head = 0, count = 0, lost = 0;
    // Frames given up when read without a request (cut short, spoilt).
    std::size_t dropped = 0;

    void push(const UnaskedFrame& f) {
        if (count == kUnaskedFrameCapacity) {
            head = (head + 1) % kUnaskedFrameCapacity;
            --count;
            ++lost;
        }
        frames[(head + count) % kUnaskedFrameCapacity] = f;
        ++count;
    }
};
UnaskedRing g_unasked;
// The frame at the front of the queue whose header came but not yet all of its
// data, and when its header was first seen: its data has the time an answer's
// data has, then the frame is given up.
struct PendingFrame {
    bool on = false;
    double since = 0;
    std::uint8_t header[proto::kHeaderSize] = {};
};
PendingFrame g_pending;
// Line errors the driver reported while frames were read without a request.
int g_unaskedLineErrors = 0;
// An exchange ended before the end of its answer: what is left of that answer,
// or all of it, may still come and must not pass for the next request's.
bool g_outOfStep = false;
const Transport* g_ownTransport = nullptr;
ExchangeOutcome g_outcome;

void noteFault(ExchangeFault fault) { g_outcome.fault = fault; }

enum class Wait { Ready, TimedOut, Aborted };

// Waits until `needed` bytes are queued. Blocks in the event loop, never spins.
Wait waitFor(const Transport& t, std::size_t needed, double start) {
    const double deadline = start + t.answerLimit;
    for (;;) {
        if (AbortWait == 1) return Wait::Aborted;
        if (t.waiting() >= needed) return Wait::Ready;
        if (ui::Timer() - start > t.answerLimit) {
            // Bytes that came while nobody looked (a long callback, a busy
            // machine) are on time: take them before judging the deadline.
            t.pump();
            return t.waiting() >= needed ? Wait::Ready : Wait::TimedOut;
        }
        // The deadline check above is "more than the limit": wake just past it.
        ui::WaitForEventsUntil(deadline + 0.0005);
    }
}

void appendLineErrors(int status) {
    char text[proto::kStatusTextSize * 2];
    LineErrorTexts(status, text, sizeof text);
    AppendStatusText(text);
}

// The end of a failed wait: time-out and line-error texts. Returns -1.
int reportWaitFailure(Wait w, int status) {
    noteFault(status != 0 ? ExchangeFault::LineError : ExchangeFault::TimedOut);
    if (w == Wait::TimedOut) SetStatusText("TIMEOUT!");
    appendLineErrors(status);
    return -1;
}

int aborted() {
    noteFault(ExchangeFault::Aborted);
    return -1;
}

FrameHeaderRecord headerOf(const std::uint8_t* h) {
    FrameHeaderRecord r;
    r.sync = h[proto::kOffSync];
    r.command = h[proto::kOffCommand];
    r.argument = proto::getU16(h + proto::kOffArgument);
    r.dataLength = proto::getU16(h + proto::kOffDataLength);
    r.dataCrc = h[proto::kOffDataCrc];
    r.headerCrc = h[proto::kOffHeaderCrc];
    return r;
}

bool validHeader(const std::uint8_t* h) {
    return Crc8(h, 0, proto::kHeaderSize) == 0 && h[proto::kOffSync] == proto::kSync;
}

// Keeps a command-18 frame whose data checks out.
void keepIfUnasked(const FrameHeaderRecord& h, const std::uint8_t* data) {
    if (h.command != proto::kCmdTriggerSample) return;
    if (h.dataLength > 0 && Crc8(data, 0, h.dataLength) != h.dataCrc) return;
    UnaskedFrame f;
    f.argument = h.argument;
    f.dataLength = h.dataLength;
    std::memcpy(f.data, data, std::min<std::size_t>(h.dataLength, sizeof f.data));
    g_unasked.push(f);
}

// Takes complete frames from the front of the queue; stops at a frame not yet
// complete. A byte that starts no valid header is dropped and the scan goes on
// at the next one, so the stream finds its step again after a bad header.
// A frame whose data does not all come within the transport's answer limit
// after its header was first seen is given up: its header goes, and the bytes
// behind it are scanned for the next frame, so a frame cut short does not
// swallow the one after it. (A transport without a limit, such as a harness
// that feeds bytes as fast as they are read, keeps it until it is complete.)
int collectQueued(const Transport& t) {
    int kept = 0;
    std::uint8_t frame[proto::kBufferSize];
    while (t.waiting() >= proto::kHeaderSize) {
        t.peek(frame, proto::kHeaderSize);
        const FrameHeaderRecord h = headerOf(frame);
        if (!validHeader(frame) || h.dataLength > proto::kMaxData) {
            t.take(1);
            g_pending.on = false;
            continue;
        }
        const std::size_t size = proto::kHeaderSize + h.dataLength;
        if (t.waiting() < size) {
            const double now = ui::Timer();
            if (!g_pending.on || std::memcmp(g_pending.header, frame, proto::kHeaderSize) != 0) {
                g_pending.on = true;
                g_pending.since = now;
                std::memcpy(g_pending.header, frame, proto::kHeaderSize);
                break;
            }
            if (t.answerLimit <= 0 || now - g_pending.since <= t.answerLimit) break;
            t.take(proto::kHeaderSize);
            g_pending.on = false;
            // A trigger frame given up is a sample lost.
            if (h.command == proto::kCmdTriggerSample) ++g_unasked.dropped;
            continue;
        }
        // Complete only when a reader looked after the time-out: with data
        // that do not check out, the frame was cut short and the bytes taken
        // for its data are the next frame's, so only its header goes.
        const bool overdue = g_pending.on && t.answerLimit > 0 &&
                             std::memcmp(g_pending.header, frame, proto::kHeaderSize) == 0 &&
                             ui::Timer() - g_pending.since > t.answerLimit;
        g_pending.on = false;
        t.peek(frame, size);
        if (overdue && h.dataLength > 0 && Crc8(frame, proto::kOffData, h.dataLength) != h.dataCrc) {
            t.take(proto::kHeaderSize);
            if (h.command == proto::kCmdTriggerSample) ++g_unasked.dropped;
            continue;
        }
        t.take(size);
        const std::size_t before = g_unasked.count + g_unasked.lost;
        keepIfUnasked(h, frame + proto::kOffData);
        if (g_unasked.count + g_unasked.lost != before) ++kept;
        // Not kept: its data do not check out.
        else if (h.command == proto::kCmdTriggerSample) ++g_unasked.dropped;
    }
    return kept;
}

// Reads and checks one answer header into ex. An answer to another command
// (a late answer to an earlier request that timed out, or a frame the sensor
// sent on its own) is taken whole and the wait goes on. 1: the answer's header;
// 0: an error answer; -1: any other failure.
int readHeader(const Transport& t, Exchange& ex) {
    const double start = ui::Timer();
    for (;;) {
        const Wait w = waitFor(t, proto::kHeaderSize, start);
        if (w == Wait::Aborted) return aborted();
        const int status = t.lineErrors();
        if (w == Wait::TimedOut || status != 0) return reportWaitFailure(w, status);
        t.peek(ex.rx, proto::kHeaderSize);
        t.take(proto::kHeaderSize);

        if (!validHeader(ex.rx)) {
            noteFault(ExchangeFault::BadHeader);
            SetStatusText("ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!");
            t.flushInput();
            return -1;
        }
        const FrameHeaderRecord h = headerOf(ex.rx);
        if (h.dataLength > proto::kMaxData) {
            noteFault(ExchangeFault::TooLong);
            SetStatusText("ATTENTION! ANSWER TOO LONG FOR THE RECEIVE BUFFER!");
            t.flushInput();
            return -1;
        }
        if (h.command != proto::kCmdError && h.command != ex.request.command) {
            if (h.dataLength > 0) {
                const Wait d = waitFor(t, h.dataLength, start);
                if (d == Wait::Aborted) return aborted();
                if (d != Wait::Ready) return reportWaitFailure(Wait::TimedOut, 0);
                t.peek(ex.rx + proto::kOffData, h.dataLength);
                t.take(h.dataLength);
            }
            keepIfUnasked(h, ex.rx + proto::kOffData);
            std::memset(ex.rx, 0, proto::kHeaderSize + h.dataLength);
            continue;
        }
        ex.answer = h;
        if (h.command == proto::kCmdError) {
            noteFault(ExchangeFault::ErrorAnswer);
            g_outcome.errorCode = h.argument;
            if (h.argument == proto::kErrOrderNumber) SetStatusText("INVALIDE ORDER NUMBER!");
            else if (h.argument == proto::kErrLine) SetStatusText("COMM ERROR! YOU MAY REDUCE BAUDRATE!");
            // A refusal is a whole frame: the stream stays in step, unless it announced data.
            return h.dataLength == 0 ? 0 : -1;
        }
        return 1;
    }
}

// Waits for and checks the data behind the answer header.
int readData(const Transport& t, Exchange& ex) {
    const std::uint16_t count = ex.answer.dataLength;
    const Wait w = waitFor(t, count, ui::Timer());
    if (w == Wait::Aborted) return aborted();
    const int status = t.lineErrors();
    if (w == Wait::TimedOut || status != 0) return reportWaitFailure(w, status);
    t.peek(ex.rx + proto::kOffData, count);
    t.take(count);
    if (Crc8(ex.rx, proto::kOffData, count) != ex.answer.dataCrc) {
        noteFault(ExchangeFault::BadData);
        SetStatusText("ATTENTION! RECEIVED DATA FRAME IS INCORRECT!");
        return -1;
    }
    return 1;
}

// After an exchange that left the stream out of step: an echo, and everything
// before its answer dropped (frames the sensor sent on its own are kept), so
// that the request that follows gets its own answer. Answers come in the order
// of their requests, so whatever an earlier request still had coming is in
// front of the echo's. An error answer ends the skipping too: it is a whole
// frame, and the echo's answer behind it counts as one to another command.
// 1 when in step again; -1 as an exchange fails.
int resync(const Transport& t) {
    std::uint8_t echo[proto::kHeaderSize] = {proto::kSync, proto::kCmdEcho, 0, 0, 0, 0, proto::kEmptyDataCrc, 0};
    echo[proto::kOffHeaderCrc] = Crc8(echo, 0, proto::kOffHeaderCrc);
    t.write(echo, sizeof echo);
    const double start = ui::Timer();
    std::uint8_t frame[proto::kBufferSize];
    for (;;) {
        const Wait w = waitFor(t, proto::kHeaderSize, start);
        if (w == Wait::Aborted) return aborted();
        const int status = t.lineErrors();
        if (w == Wait::TimedOut || status != 0) return reportWaitFailure(w, status);
        t.peek(frame, proto::kHeaderSize);
        const FrameHeaderRecord h = headerOf(frame);
        if (!validHeader(frame) || h.dataLength > proto::kMaxData) {
            t.take(1);
            continue;
        }
        const std::size_t size = proto::kHeaderSize + h.dataLength;
        const Wait d = waitFor(t, size, start);
        if (d == Wait::Aborted) return aborted();
        if (d != Wait::Ready) return reportWaitFailure(Wait::TimedOut, 0);
        t.peek(frame, size);
        t.take(size);
        keepIfUnasked(h, frame + proto::kOffData);
        if (h.command == proto::kCmdEcho || h.command == proto::kCmdError) return 1;
    }
}

}  // namespace

const Transport* ActiveTransport() {
    if (g_ownTransport) return g_ownTransport;
    if (LinkSettings.CommType == kCommRs232) return &SerialTransport();
    if (LinkSettings.CommType == kCommTcp) return &TcpTransport();
    return nullptr;
}

void UseTransport(const Transport* transport) { g_ownTransport = transport; }

void BuildRequest(Exchange& ex, std::uint8_t command, std::uint16_t argument, const std::uint8_t* data,
                  std::uint16_t dataLength) {
    if (dataLength > proto::kMaxData) dataLength = std::uint16_t(proto::kMaxData);
    std::uint8_t* tx = ex.tx;
    tx[proto::kOffSync] = proto::kSync;
    tx[proto::kOffCommand] = command;
    proto::putU16(tx + proto::kOffArgument, argument);
    proto::putU16(tx + proto::kOffDataLength, dataLength);
    tx[proto::kOffDataCrc] = proto::kEmptyDataCrc;
    if (dataLength > 0 && data) {
        std::memmove(tx + proto::kOffData, data, dataLength);
        tx[proto::kOffDataCrc] = Crc8(tx, proto::kOffData, dataLength);
    }
    tx[proto::kOffHeaderCrc] = Crc8(tx, 0, proto::kOffHeaderCrc);
    ex.request = headerOf(tx);
}

int Transceive(Exchange& ex) {
    // The link, StatusText and the outcome belong to the exchange that is
    // waiting further up the stack: the refusal is this exchange's alone.
    if (ExchangeInProgress()) {
        ex.fault = ExchangeFault::Busy;
        return -1;
    }
    g_outcome = ExchangeOutcome{};
    // Whichever way this exchange ends, it keeps its own outcome.
    struct OwnFault {
        Exchange& ex;
        ~OwnFault() { ex.fault = g_outcome.fault; }
    } ownFault{ex};
    const Transport* t = ActiveTransport();
    if (!t) {
        noteFault(ExchangeFault::NoLink);
        return -1;
    }
    // A callback run by the wait that needs the link is put off until it is free.
    ExchangeWaiting waiting;

    std::memset(ex.rx, 0, sizeof ex.rx);
    ex.answer = FrameHeaderRecord{};
    // Whatever came before the request is no answer to it; frames the sensor
    // sent on its own are kept first.
    collectQueued(*t);
    t->flushInput();
    g_pending.on = false;
    t->flushOutput();
    if (g_outOfStep) {
        if (resync(*t) != 1) return -1;
        g_outOfStep = false;
    }
    t->write(ex.tx, proto::kHeaderSize + ex.request.dataLength);
    int rc = readHeader(*t, ex);
    if (rc == 1 && ex.answer.dataLength > 0) rc = readData(*t, ex);
    // Only a whole answer, or a whole error answer, ends where the next one starts.
    if (rc < 0) g_outOfStep = true;
    return rc == 1 ? 1 : -1;
}

void SetLinkInStep() { g_outOfStep = false; }

const ExchangeOutcome& LastExchangeOutcome() { return g_outcome; }

int CollectUnaskedFrames() {
    const Transport* t = ActiveTransport();
    if (!t || ExchangeInProgress()) return 0;
    t->pump();
    g_unaskedLineErrors |= t->lineErrors();
    return collectQueued(*t);
}

double UnaskedFrameDeadline() {
    const Transport* t = ActiveTransport();
    if (!g_pending.on || !t || t->answerLimit <= 0) return 0;
    return g_pending.since + t->answerLimit;
}

int TakeUnaskedLineErrors() {
    const int status = g_unaskedLineErrors;
    g_unaskedLineErrors = 0;
    return status;
}

void LineErrorTexts(int status, char* out, std::size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s%s%s", (status & kComErrInputLost) ? " COMM ERROR: INPUT LOST!" : "",
                  (status & kComErrParity) ? " COMM ERROR: PARITY!" : "",
                  (status & kComErrFraming) ? " COMM ERROR: FRAMING!" : "");
}

bool TakeUnaskedFrame(UnaskedFrame* out) {
    if (g_unasked.count == 0) return false;
    if (out) *out = g_unasked.frames[g_unasked.head];
    g_unasked.head = (g_unasked.head + 1) % kUnaskedFrameCapacity;
    --g_unasked.count;
    return true;
}

std::size_t UnaskedFramesWaiting() { return g_unasked.count; }
std::size_t UnaskedFramesLost() { return g_unasked.lost; }
std::size_t UnaskedFramesDropped() { return g_unasked.dropped; }

void ClearUnaskedFrames() {
    g_unasked.head = g_unasked.count = g_unasked.lost = g_unasked.dropped = 0;
    g_unaskedLineErrors = 0;
    // An exchange that waits has its answer in the queue: that stays.
    const Transport* t = ActiveTransport();
    if (!t || ExchangeInProgress()) return;
    // Everything received so far goes, the driver's bytes too (a backlog can
    // be far larger than the queue), so what is read next came after this call.
    t->flushInput();
    g_pending.on = false;
    t->lineErrors();
}
