// Exchanges that do not wait: the request goes out and the call returns; the
// link's arriving bytes and a deadline move the exchange on, and its end is
// reported from the event loop. A process can only have one blocking exchange
// waiting at a time (gate.h); a service that keeps many sensors busy at once
// needs many exchanges in flight, one per link.
#pragma once

#include <functional>
#include <memory>

#include "frame.h"
#include "link.h"

// One per link (it takes the link's bytesQueued and closedUnder); the link must
// outlive it. Callbacks run from the link's notifiers and timers: one may
// destroy the exchanger, but the link itself goes only later (deleteLater),
// as its notifier is still on the stack.
class AsyncExchanger {
public:
    explicit AsyncExchanger(Link& link);
    ~AsyncExchanger();
    AsyncExchanger(const AsyncExchanger&) = delete;
    AsyncExchanger& operator=(const AsyncExchanger&) = delete;

    // Sends the request BuildRequest left in `ex` (which must outlive the exchange) and returns
    // at once. `done(rc)` runs later from the event loop, never inside start(): 1 whole answer
    // (ex.rx / ex.data()), 0 error answer (ex.answer.argument), -1 failure (ex.fault says which,
    // link.statusText has the same texts Transceive leaves). After a failure the link is out of
    // step and the next start() first sends an echo and drops everything before its answer, as
    // Transceive does. Frames the sensor sends on its own (command 18) that arrive meanwhile are
    // kept in the link's ring (TakeUnaskedFrame), as Transceive keeps them.
    // false, and `done` never runs: an exchange is in flight on this exchanger, a blocking
    // exchange waits on this link, or the link has no open transport.
    bool start(Exchange& ex, std::function<void(int rc)> done);
    bool inFlight() const;
    // Forgets the exchange in flight (its done never runs); the link is then out of step.
    void cancel();
    // Runs from the event loop whenever command-18 frames were kept while no exchange is in
    // flight (the caller takes them with TakeUnaskedFrame), or after an exchange kept some.
    std::function<void()> onUnasked;
    // Runs from the event loop when the link's transport closed under it (TCP peer gone,
    // terminal hung up, read error); an exchange in flight ends with -1 first (fault NoLink).
    std::function<void()> onClosed;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
