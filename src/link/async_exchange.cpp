#include "async_exchange.h"

#include <QTimer>

#include <array>
#include <cmath>
#include <cstring>

#include "events.h"
#include "frame_p.h"
#include "gate.h"
#include "link_state.h"
#include "serial.h"
#include "tcp.h"
#include "transport.h"

using namespace frame_detail;

namespace {

bool transportOpen(Link& link, Transport* t) {
    if (!t) return false;
    if (t == &link.tcp()) return link.tcp().isOpen();
    if (t == &link.serial()) return link.serial().isOpen();
    return true;  // a harness's own transport is open while it is in front
}

}  // namespace

struct AsyncExchanger::Impl {
    enum class Phase { Idle, Echo, Header, Data };

    Impl(AsyncExchanger& o, Link& l) : owner(o), link(l), alive(std::make_shared<bool>(true)) {
        // One timer for the exchanger's life: it is armed only when it is not
        // already running, and re-armed for the rest when it fires early, so
        // back-to-back exchanges cost no timer registration each.
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.callOnTimeout([this] { onTimer(); });
    }

    AsyncExchanger& owner;
    Link& link;
    Phase phase = Phase::Idle;
    Exchange* ex = nullptr;
    std::function<void(int)> done;
    // When the limit of the current wait began (the request, the echo, or the answer's header).
    double since = 0;
    QTimer timer;
    std::shared_ptr<bool> alive;
    bool closePosted = false;

    ExchangeState& state() { return link.exchange(); }
    void noteFault(ExchangeFault f) { state().outcome.fault = f; }

    void armTimer(double limit) {
        if (timer.isActive()) return;
        const double left = since + limit - ui::Timer();
        // The deadline is "more than the limit": wake just past it.
        timer.start(left > 0 ? int(std::ceil(left * 1000.0)) + 1 : 1);
    }

    void send(Transport& t, const std::uint8_t* bytes, std::size_t count, Phase next) {
        t.write(bytes, count);
        phase = next;
        since = ui::Timer();
        armTimer(t.answerLimit);
    }

    void sendRequest(Transport& t) { send(t, ex->tx, proto::kHeaderSize + ex->request.dataLength, Phase::Header); }

    void sendEcho(Transport& t) {
        static const auto echo = [] {
            std::array<std::uint8_t, proto::kHeaderSize> e{proto::kSync, proto::kCmdEcho, 0, 0, 0, 0,
                                                           proto::kEmptyDataCrc, 0};
            e[proto::kOffHeaderCrc] = Crc8(e.data(), 0, proto::kOffHeaderCrc);
            return e;
        }();
        send(t, echo.data(), echo.size(), Phase::Echo);
    }

    // Ends the exchange in flight: its outcome to the exchange, then the kept
    // frames and the caller told. Nothing of this object is touched after a
    // callback that may have destroyed it.
    void finish(int rc) {
        Exchange* e = ex;
        std::function<void(int)> cb = std::move(done);
        ex = nullptr;
        done = nullptr;
        phase = Phase::Idle;
        if (rc < 0) state().outOfStep = true;
        e->fault = state().outcome.fault;
        const std::shared_ptr<bool> living = alive;
        if (state().unasked.count > 0 && owner.onUnasked) {
            owner.onUnasked();
            if (!*living) return;
        }
        if (cb) cb(rc);
    }

    int failWait(bool timedOut, int status) {
        noteFault(status != 0 ? ExchangeFault::LineError : ExchangeFault::TimedOut);
        if (timedOut) link.setStatusText("TIMEOUT!");
        char text[proto::kStatusTextSize * 2];
        LineErrorTexts(status, text, sizeof text);
        link.appendStatusText(text);
        return -1;
    }

    // Moves the exchange on as far as the queued bytes allow. `closed`: the
    // transport closed under the link, so nothing more will come.
    void process(bool closed = false) {
        Transport* t = ActiveTransport(link);
        if (!t) {
            noteFault(ExchangeFault::NoLink);
            return finish(-1);
        }
        bool pumped = false;
        for (;;) {
            if (link.abortWait == 1) {
                noteFault(ExchangeFault::Aborted);
                return finish(-1);
            }
            int rc = 2;  // 2: wait for more bytes
            bool lateData = false;
            switch (phase) {
                case Phase::Idle: return;
                case Phase::Echo: rc = stepEcho(*t); break;
                case Phase::Header: rc = stepHeader(*t, &lateData); break;
                case Phase::Data: rc = stepData(*t); break;
            }
            if (rc == 3) continue;  // moved on: look again
            if (rc != 2) return finish(rc);
            if (closed) {
                noteFault(ExchangeFault::NoLink);
                // The TCP connection leaves its own text; a serial line that hung up leaves none.
                if (t == &link.serial()) link.setStatusText("TIMEOUT!");
                return finish(-1);
            }
            if (ui::Timer() - since <= t->answerLimit) {
                armTimer(t->answerLimit);
                return;
            }
            // Bytes that came while nobody looked are on time: take them
            // before judging the deadline.
            if (!pumped) {
                pumped = true;
                t->pump();
                continue;
            }
            return finish(failWait(true, lateData ? 0 : t->lineErrors()));
        }
    }

    // Everything before the echo's answer is dropped; frames the sensor sent
    // on its own are kept. 3: in step, request sent; 2: wait; -1: failure.
    int stepEcho(Transport& t) {
        std::uint8_t frame[proto::kBufferSize];
        for (;;) {
            if (t.waiting() < proto::kHeaderSize) return 2;
            if (const int status = t.lineErrors(); status != 0) return failWait(false, status);
            t.peek(frame, proto::kHeaderSize);
            const FrameHeaderRecord h = headerOf(frame);
            if (!validHeader(frame) || h.dataLength > proto::kMaxData) {
                t.take(1);
                continue;
            }
            const std::size_t size = proto::kHeaderSize + h.dataLength;
            if (t.waiting() < size) return 2;
            t.peek(frame, size);
            t.take(size);
            keepIfUnasked(state().unasked, h, frame + proto::kOffData);
            if (h.command == proto::kCmdEcho || h.command == proto::kCmdError) {
                state().outOfStep = false;
                sendRequest(t);
                return 3;
            }
        }
    }

    // 3: header of the answer taken, data to come; 2: wait (lateData: for the
    // data of an answer to another command); 1, 0, -1 as the exchange ends.
    int stepHeader(Transport& t, bool* lateData) {
        Exchange& e = *ex;
        for (;;) {
            if (t.waiting() < proto::kHeaderSize) return 2;
            t.peek(e.rx, proto::kHeaderSize);
            if (!validHeader(e.rx)) {
                if (const int status = t.lineErrors(); status != 0) return failWait(false, status);
                t.take(proto::kHeaderSize);
                noteFault(ExchangeFault::BadHeader);
                link.setStatusText("ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!");
                t.flushInput();
                return -1;
            }
            const FrameHeaderRecord h = headerOf(e.rx);
            if (h.command != proto::kCmdError && h.command != e.request.command && h.dataLength <= proto::kMaxData) {
                // A late answer or a frame the sensor sent on its own: taken
                // whole, within the limit of this wait.
                const std::size_t size = proto::kHeaderSize + h.dataLength;
                if (t.waiting() < size) {
                    *lateData = true;
                    return 2;
                }
                if (const int status = t.lineErrors(); status != 0) return failWait(false, status);
                t.peek(e.rx, size);
                t.take(size);
                keepIfUnasked(state().unasked, h, e.rx + proto::kOffData);
                std::memset(e.rx, 0, size);
                continue;
            }
            if (const int status = t.lineErrors(); status != 0) return failWait(false, status);
            t.take(proto::kHeaderSize);
            if (h.dataLength > proto::kMaxData) {
                noteFault(ExchangeFault::TooLong);
                link.setStatusText("ATTENTION! ANSWER TOO LONG FOR THE RECEIVE BUFFER!");
                t.flushInput();
                return -1;
            }
            e.answer = h;
            if (h.command == proto::kCmdError) {
                noteFault(ExchangeFault::ErrorAnswer);
                state().outcome.errorCode = h.argument;
                if (h.argument == proto::kErrOrderNumber) link.setStatusText("INVALIDE ORDER NUMBER!");
                else if (h.argument == proto::kErrLine) link.setStatusText("COMM ERROR! YOU MAY REDUCE BAUDRATE!");
                // A refusal is a whole frame: the stream stays in step, unless it announced data.
                return h.dataLength == 0 ? 0 : -1;
            }
            if (h.dataLength == 0) return 1;
            phase = Phase::Data;
            since = ui::Timer();
            return 3;
        }
    }

    int stepData(Transport& t) {
        Exchange& e = *ex;
        const std::uint16_t count = e.answer.dataLength;
        if (t.waiting() < count) return 2;
        if (const int status = t.lineErrors(); status != 0) return failWait(false, status);
        t.peek(e.rx + proto::kOffData, count);
        t.take(count);
        if (Crc8(e.rx, proto::kOffData, count) != e.answer.dataCrc) {
            noteFault(ExchangeFault::BadData);
            link.setStatusText("ATTENTION! RECEIVED DATA FRAME IS INCORRECT!");
            return -1;
        }
        return 1;
    }

    void onTimer() {
        if (phase != Phase::Idle && !ExchangeInProgress(link)) process();
    }

    void onBytes() {
        // A blocking exchange that waits on this link reads its own answer.
        if (ExchangeInProgress(link)) return;
        if (phase != Phase::Idle) return process();
        if (CollectUnaskedFrames(link) > 0 && owner.onUnasked) owner.onUnasked();
    }

    // The transport may close inside a read of this object's own: the rest
    // runs from the event loop.
    void onClosedUnder() {
        if (closePosted) return;
        closePosted = true;
        QMetaObject::invokeMethod(
            &timer,
            [this] {
                closePosted = false;
                const std::shared_ptr<bool> living = alive;
                if (phase != Phase::Idle) {
                    process(true);
                    if (!*living) return;
                }
                if (owner.onClosed) owner.onClosed();
            },
            Qt::QueuedConnection);
    }
};

AsyncExchanger::AsyncExchanger(Link& link) : d_(std::make_unique<Impl>(*this, link)) {
    link.bytesQueued = [this] { d_->onBytes(); };
    link.closedUnder = [this] { d_->onClosedUnder(); };
}

AsyncExchanger::~AsyncExchanger() {
    // An answer may still come: the next exchange on the link resyncs.
    cancel();
    *d_->alive = false;
    d_->link.bytesQueued = nullptr;
    d_->link.closedUnder = nullptr;
}

bool AsyncExchanger::start(Exchange& ex, std::function<void(int rc)> done) {
    Impl& d = *d_;
    if (d.phase != Impl::Phase::Idle || ExchangeInProgress(d.link)) return false;
    Transport* t = ActiveTransport(d.link);
    if (!transportOpen(d.link, t)) return false;
    ExchangeState& state = d.state();
    state.outcome = ExchangeOutcome{};
    ex.fault = ExchangeFault::None;
    std::memset(ex.rx, 0, sizeof ex.rx);
    ex.answer = FrameHeaderRecord{};
    d.ex = &ex;
    d.done = std::move(done);
    // Whatever came before the request is no answer to it; frames the sensor
    // sent on its own are kept first. Only the queue is emptied, never the
    // driver: what is still there is read by the answer's wait, which keeps
    // frames the sensor sent on its own and skips late answers whole. So
    // nothing is read here (one system call less for every exchange: back
    // to back, the queue was just read to its end).
    collectQueued(d.link, *t);
    dropAllButTriggerFrame(*t);
    state.pending.on = false;
    t->flushOutput();
    if (state.outOfStep) d.sendEcho(*t);
    else d.sendRequest(*t);
    return true;
}

bool AsyncExchanger::inFlight() const { return d_->phase != Impl::Phase::Idle; }

void AsyncExchanger::cancel() {
    Impl& d = *d_;
    if (d.phase == Impl::Phase::Idle) return;
    d.phase = Impl::Phase::Idle;
    d.ex = nullptr;
    d.done = nullptr;
    d.state().outOfStep = true;
}
