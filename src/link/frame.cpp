#include "frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "events.h"
#include "link_state.h"
#include "serial.h"
#include "transport.h"
#include "frame_p.h"

namespace frame_detail {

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
void keepIfUnasked(UnaskedRing& unasked, const FrameHeaderRecord& h, const std::uint8_t* data) {
    if (h.command != proto::kCmdTriggerSample) return;
    if (h.dataLength > 0 && Crc8(data, 0, h.dataLength) != h.dataCrc) return;
    UnaskedFrame f;
    f.argument = h.argument;
    f.dataLength = h.dataLength;
    std::memcpy(f.data, data, std::min<std::size_t>(h.dataLength, sizeof f.data));
    unasked.push(f);
}

// Takes complete frames from the front of the queue; stops at a frame not yet
// complete. A byte that starts no valid header is dropped and the scan goes on
// at the next one, so the stream finds its step again after a bad header.
// A frame whose data does not all come within the transport's answer limit
// after its header was first seen is given up: its header goes, and the bytes
// behind it are scanned for the next frame, so a frame cut short does not
// swallow the one after it. (A transport without a limit, such as a harness
// that feeds bytes as fast as they are read, keeps it until it is complete.)
void dropAllButTriggerFrame(Transport& t) {
    std::uint8_t h[proto::kHeaderSize];
    const bool triggerFrame = t.peek(h, sizeof h) == sizeof h && validHeader(h) &&
                              h[proto::kOffCommand] == proto::kCmdTriggerSample;
    if (!triggerFrame) t.take(t.waiting());
}

int collectQueued(Link& link, Transport& t) {
    UnaskedRing& unasked = link.exchange().unasked;
    PendingFrame& pending = link.exchange().pending;
    int kept = 0;
    std::uint8_t frame[proto::kBufferSize];
    while (t.waiting() >= proto::kHeaderSize) {
        t.peek(frame, proto::kHeaderSize);
        const FrameHeaderRecord h = headerOf(frame);
        if (!validHeader(frame) || h.dataLength > proto::kMaxData) {
            t.take(1);
            pending.on = false;
            continue;
        }
        const std::size_t size = proto::kHeaderSize + h.dataLength;
        if (t.waiting() < size) {
            const double now = ui::Timer();
            if (!pending.on || std::memcmp(pending.header, frame, proto::kHeaderSize) != 0) {
                pending.on = true;
                pending.since = now;
                std::memcpy(pending.header, frame, proto::kHeaderSize);
                break;
            }
            if (t.answerLimit <= 0 || now - pending.since <= t.answerLimit) break;
            t.take(proto::kHeaderSize);
            pending.on = false;
            // A trigger frame given up is a sample lost.
            if (h.command == proto::kCmdTriggerSample) ++unasked.dropped;
            continue;
        }
        // Complete only when a reader looked after the time-out: with data
        // that do not check out, the frame was cut short and the bytes taken
        // for its data are the next frame's, so only its header goes.
        const bool overdue = pending.on && t.answerLimit > 0 &&
                             std::memcmp(pending.header, frame, proto::kHeaderSize) == 0 &&
                             ui::Timer() - pending.since > t.answerLimit;
        pending.on = false;
        t.peek(frame, size);
        if (overdue && h.dataLength > 0 && Crc8(frame, proto::kOffData, h.dataLength) != h.dataCrc) {
            t.take(proto::kHeaderSize);
            if (h.command == proto::kCmdTriggerSample) ++unasked.dropped;
            continue;
        }
        t.take(size);
        const std::size_t before = unasked.count + unasked.lost;
        keepIfUnasked(unasked, h, frame + proto::kOffData);
        if (unasked.count + unasked.lost != before) ++kept;
        // Not kept: its data do not check out.
        else if (h.command == proto::kCmdTriggerSample) ++unasked.dropped;
    }
    return kept;
}

}  // namespace frame_detail

using namespace frame_detail;

namespace {

void noteFault(Link& link, ExchangeFault fault) { link.exchange().outcome.fault = fault; }

enum class Wait { Ready, TimedOut, Aborted };

// Waits until `needed` bytes are queued. Blocks in the event loop, never spins.
Wait waitFor(Link& link, Transport& t, std::size_t needed, double start) {
    const double deadline = start + t.answerLimit;
    for (;;) {
        if (link.abortWait == 1) return Wait::Aborted;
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

void appendLineErrors(Link& link, int status) {
    char text[proto::kStatusTextSize * 2];
    LineErrorTexts(status, text, sizeof text);
    link.appendStatusText(text);
}

// The end of a failed wait: time-out and line-error texts. Returns -1.
int reportWaitFailure(Link& link, Wait w, int status) {
    noteFault(link, status != 0 ? ExchangeFault::LineError : ExchangeFault::TimedOut);
    if (w == Wait::TimedOut) link.setStatusText("TIMEOUT!");
    appendLineErrors(link, status);
    return -1;
}

int aborted(Link& link) {
    noteFault(link, ExchangeFault::Aborted);
    return -1;
}

// Reads and checks one answer header into ex. An answer to another command
// (a late answer to an earlier request that timed out, or a frame the sensor
// sent on its own) is taken whole and the wait goes on. 1: the answer's header;
// 0: an error answer; -1: any other failure.
int readHeader(Link& link, Transport& t, Exchange& ex) {
    UnaskedRing& unasked = link.exchange().unasked;
    const double start = ui::Timer();
    for (;;) {
        const Wait w = waitFor(link, t, proto::kHeaderSize, start);
        if (w == Wait::Aborted) return aborted(link);
        const int status = t.lineErrors();
        if (w == Wait::TimedOut || status != 0) return reportWaitFailure(link, w, status);
        t.peek(ex.rx, proto::kHeaderSize);
        t.take(proto::kHeaderSize);

        if (!validHeader(ex.rx)) {
            noteFault(link, ExchangeFault::BadHeader);
            link.setStatusText("ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!");
            t.flushInput();
            return -1;
        }
        const FrameHeaderRecord h = headerOf(ex.rx);
        if (h.dataLength > proto::kMaxData) {
            noteFault(link, ExchangeFault::TooLong);
            link.setStatusText("ATTENTION! ANSWER TOO LONG FOR THE RECEIVE BUFFER!");
            t.flushInput();
            return -1;
        }
        if (h.command != proto::kCmdError && h.command != ex.request.command) {
            if (h.dataLength > 0) {
                const Wait d = waitFor(link, t, h.dataLength, start);
                if (d == Wait::Aborted) return aborted(link);
                if (d != Wait::Ready) return reportWaitFailure(link, Wait::TimedOut, 0);
                t.peek(ex.rx + proto::kOffData, h.dataLength);
                t.take(h.dataLength);
            }
            keepIfUnasked(unasked, h, ex.rx + proto::kOffData);
            std::memset(ex.rx, 0, proto::kHeaderSize + h.dataLength);
            continue;
        }
        ex.answer = h;
        if (h.command == proto::kCmdError) {
            noteFault(link, ExchangeFault::ErrorAnswer);
            link.exchange().outcome.errorCode = h.argument;
            if (h.argument == proto::kErrOrderNumber) link.setStatusText("INVALIDE ORDER NUMBER!");
            else if (h.argument == proto::kErrLine) link.setStatusText("COMM ERROR! YOU MAY REDUCE BAUDRATE!");
            // A refusal is a whole frame: the stream stays in step, unless it announced data.
            return h.dataLength == 0 ? 0 : -1;
        }
        return 1;
    }
}

// Waits for and checks the data behind the answer header.
int readData(Link& link, Transport& t, Exchange& ex) {
    const std::uint16_t count = ex.answer.dataLength;
    const Wait w = waitFor(link, t, count, ui::Timer());
    if (w == Wait::Aborted) return aborted(link);
    const int status = t.lineErrors();
    if (w == Wait::TimedOut || status != 0) return reportWaitFailure(link, w, status);
    t.peek(ex.rx + proto::kOffData, count);
    t.take(count);
    if (Crc8(ex.rx, proto::kOffData, count) != ex.answer.dataCrc) {
        noteFault(link, ExchangeFault::BadData);
        link.setStatusText("ATTENTION! RECEIVED DATA FRAME IS INCORRECT!");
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
int resync(Link& link, Transport& t) {
    UnaskedRing& unasked = link.exchange().unasked;
    std::uint8_t echo[proto::kHeaderSize] = {proto::kSync, proto::kCmdEcho, 0, 0, 0, 0, proto::kEmptyDataCrc, 0};
    echo[proto::kOffHeaderCrc] = Crc8(echo, 0, proto::kOffHeaderCrc);
    t.write(echo, sizeof echo);
    const double start = ui::Timer();
    std::uint8_t frame[proto::kBufferSize];
    for (;;) {
        const Wait w = waitFor(link, t, proto::kHeaderSize, start);
        if (w == Wait::Aborted) return aborted(link);
        const int status = t.lineErrors();
        if (w == Wait::TimedOut || status != 0) return reportWaitFailure(link, w, status);
        t.peek(frame, proto::kHeaderSize);
        const FrameHeaderRecord h = headerOf(frame);
        if (!validHeader(frame) || h.dataLength > proto::kMaxData) {
            t.take(1);
            continue;
        }
        const std::size_t size = proto::kHeaderSize + h.dataLength;
        const Wait d = waitFor(link, t, size, start);
        if (d == Wait::Aborted) return aborted(link);
        if (d != Wait::Ready) return reportWaitFailure(link, Wait::TimedOut, 0);
        t.peek(frame, size);
        t.take(size);
        keepIfUnasked(unasked, h, frame + proto::kOffData);
        if (h.command == proto::kCmdEcho || h.command == proto::kCmdError) return 1;
    }
}

}  // namespace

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

int Transceive(Link& link, Exchange& ex) {
    // The link, its status text and its outcome belong to the exchange that is
    // waiting further up the stack: the refusal is this exchange's alone. A
    // wait on another link refuses it too (gate.h).
    if (AnyExchangeInProgress()) {
        ex.fault = ExchangeFault::Busy;
        return -1;
    }
    ExchangeState& state = link.exchange();
    state.outcome = ExchangeOutcome{};
    // Whichever way this exchange ends, it keeps its own outcome.
    struct OwnFault {
        Exchange& ex;
        ExchangeState& state;
        ~OwnFault() { ex.fault = state.outcome.fault; }
    } ownFault{ex, state};
    Transport* t = ActiveTransport(link);
    if (!t) {
        noteFault(link, ExchangeFault::NoLink);
        return -1;
    }
    // A callback run by the wait that needs a link is put off until it is free.
    ExchangeWaiting waiting(link);

    std::memset(ex.rx, 0, sizeof ex.rx);
    ex.answer = FrameHeaderRecord{};
    // Whatever came before the request is no answer to it; frames the sensor
    // sent on its own are kept first, those still in the driver too. The
    // driver is not flushed: a frame reaching it meanwhile would be lost.
    // What comes after this is read by the answer's wait, which keeps such
    // frames and skips late answers whole. The serial port's line errors
    // counted so far belong to what came before (flushing forgot them too).
    t->pump();
    collectQueued(link, *t);
    dropAllButTriggerFrame(*t);
    if (t == &link.serial()) t->lineErrors();
    state.pending.on = false;
    t->flushOutput();
    if (state.outOfStep) {
        if (resync(link, *t) != 1) return -1;
        state.outOfStep = false;
    }
    t->write(ex.tx, proto::kHeaderSize + ex.request.dataLength);
    int rc = readHeader(link, *t, ex);
    if (rc == 1 && ex.answer.dataLength > 0) rc = readData(link, *t, ex);
    // Only a whole answer, or a whole error answer, ends where the next one starts.
    if (rc < 0) state.outOfStep = true;
    return rc == 1 ? 1 : -1;
}

void SetLinkInStep(Link& link) { link.exchange().outOfStep = false; }
void Link::setInStep() { exchange().outOfStep = false; }

const ExchangeOutcome& LastExchangeOutcome(Link& link) { return link.exchange().outcome; }

int CollectUnaskedFrames(Link& link) {
    Transport* t = ActiveTransport(link);
    if (!t || ExchangeInProgress(link)) return 0;
    t->pump();
    link.exchange().unaskedLineErrors |= t->lineErrors();
    return collectQueued(link, *t);
}

double UnaskedFrameDeadline(Link& link) {
    const Transport* t = ActiveTransport(link);
    const PendingFrame& pending = link.exchange().pending;
    if (!pending.on || !t || t->answerLimit <= 0) return 0;
    return pending.since + t->answerLimit;
}

int TakeUnaskedLineErrors(Link& link) {
    const int status = link.exchange().unaskedLineErrors;
    link.exchange().unaskedLineErrors = 0;
    return status;
}

void LineErrorTexts(int status, char* out, std::size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s%s%s", (status & kComErrInputLost) ? " COMM ERROR: INPUT LOST!" : "",
                  (status & kComErrParity) ? " COMM ERROR: PARITY!" : "",
                  (status & kComErrFraming) ? " COMM ERROR: FRAMING!" : "");
}

bool TakeUnaskedFrame(Link& link, UnaskedFrame* out) {
    UnaskedRing& unasked = link.exchange().unasked;
    if (unasked.count == 0) return false;
    if (out) *out = unasked.frames[unasked.head];
    unasked.head = (unasked.head + 1) % kUnaskedFrameCapacity;
    --unasked.count;
    return true;
}

std::size_t UnaskedFramesWaiting(Link& link) { return link.exchange().unasked.count; }
std::size_t UnaskedFramesLost(Link& link) { return link.exchange().unasked.lost; }
std::size_t UnaskedFramesDropped(Link& link) { return link.exchange().unasked.dropped; }

void ClearUnaskedFrames(Link& link) {
    ExchangeState& state = link.exchange();
    state.unasked.head = state.unasked.count = state.unasked.lost = state.unasked.dropped = 0;
    state.unaskedLineErrors = 0;
    // An exchange that waits has its answer in the queue: that stays.
    Transport* t = ActiveTransport(link);
    if (!t || ExchangeInProgress(link)) return;
    // Everything received so far goes, the driver's bytes too (a backlog can
    // be far larger than the queue), so what is read next came after this call.
    t->flushInput();
    state.pending.on = false;
    t->lineErrors();
}
