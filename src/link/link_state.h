// The parts of a Link that the exchange and the gate keep (inside src/link only).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "frame.h"
#include "gate.h"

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

// The frame at the front of the queue whose header came but not yet all of its
// data, and when its header was first seen: its data has the time an answer's
// data has, then the frame is given up.
struct PendingFrame {
    bool on = false;
    double since = 0;
    std::uint8_t header[proto::kHeaderSize] = {};
};

struct ExchangeState {
    UnaskedRing unasked;
    PendingFrame pending;
    // Line errors the driver reported while frames were read without a request.
    int unaskedLineErrors = 0;
    // An exchange ended before the end of its answer: what is left of that answer,
    // or all of it, may still come and must not pass for the next request's.
    bool outOfStep = false;
    ExchangeOutcome outcome;
};

struct GateState {
    explicit GateState(Link& owner) : link(owner) {}
    ~GateState();
    Link& link;
    int holds = 0;
    bool exchangeWaiting = false;
    // Plain work put off until the link is free, in the order asked.
    std::deque<GateWork> waiting;
    // The requests a running loop serves at its end of turn, one slot per
    // kind in their fixed order: a kind already asked is not asked twice.
    std::array<std::function<void()>, kTurnRequestKinds> turnRequests;
};
