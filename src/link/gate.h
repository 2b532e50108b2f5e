// The one way to a sensor: whatever talks to it runs while no other
// exchange waits.
//
// Waits for answers run the event loop, so a button pressed meanwhile gets
// its callback nested inside the wait. A callback that would talk to the
// sensor, or open a pop-up, hands its work to WhenLinkFree instead: it runs
// at once when the link is free, otherwise as soon as the operation that
// holds the link has finished (or, for a loop, between two of its turns).
// What a running RUN or VIDEO loop is to do itself between two turns (SEND,
// GET, TEACH, RESET, the calibration's save and stop) goes to AtEndOfTurn:
// the loop's end of turn serves those in their fixed order, then the rest.
//
// Each link has its own gate: holds on one link leave another free. Waits,
// though, nest on the one event loop of the process: an exchange started
// inside another's wait would keep that wait from ending until its own did,
// whatever link it is on. So no exchange runs inside another exchange's
// wait on ANY link: while one waits, every link counts as busy, a second
// exchange is refused (Busy), and work handed to any link's gate is put off
// until the wait has ended.
#pragma once

#include <cstddef>
#include <functional>

class Link;

// Held by every exchange and by every operation that talks to the sensor
// through several exchanges (identification, a RUN or VIDEO loop, a queued
// action). When the last hold ends, the actions put off meanwhile run.
class LinkHold {
public:
    explicit LinkHold(Link& link);
    ~LinkHold();
    LinkHold(const LinkHold&) = delete;
    LinkHold& operator=(const LinkHold&) = delete;

private:
    Link& link_;
};

// No hold on this link, and no exchange waiting on any link.
bool LinkFree(Link& link);

// True while an exchange on this link is waiting for its answer.
bool ExchangeInProgress(Link& link);
// True while an exchange on any link is waiting for its answer.
bool AnyExchangeInProgress();

// Held by an exchange from its request to its answer (frame.cpp): it holds
// its link and marks it as waiting.
class ExchangeWaiting {
public:
    explicit ExchangeWaiting(Link& link);
    ~ExchangeWaiting();
    ExchangeWaiting(const ExchangeWaiting&) = delete;
    ExchangeWaiting& operator=(const ExchangeWaiting&) = delete;

private:
    LinkHold hold_;
    Link& link_;
};

// Work handed to the gate: what it does, and which work it is. The identity
// lets an owner's object be reached through `run` while the same work asked
// twice is still known as one.
struct GateWork {
    std::function<void()> run;
    const void* identity = nullptr;
};

// Runs `work` now when the link is free, otherwise queues it. Work runs in
// the order it was asked for, each under a hold of its own; work already
// waiting (same identity) is not queued twice. Work put off only by a wait
// on another link runs when that wait ends.
void WhenLinkFree(Link& link, GateWork work);
// A plain function is its own identity.
void WhenLinkFree(Link& link, void (*action)());

// The requests a running RUN or VIDEO loop serves at the end of a turn, in
// this order whatever order they were asked in.
enum class TurnRequest : int { Send, Get, Teach, Reset, CalibrationSave, CalibrationStop };
inline constexpr int kTurnRequestKinds = 6;

// Leaves `action` for the next end of turn of a loop on this link (one that
// runs now or the next one started). A kind already waiting keeps its first
// action: the request is made once.
void AtEndOfTurn(Link& link, TurnRequest request, std::function<void()> action);
bool TurnRequestWaiting(Link& link, TurnRequest request);
// The work was done by other means (the button's own press got through).
void DropTurnRequest(Link& link, TurnRequest request);

// A loop's end of turn: the requests left for it, in their fixed order, each
// forgotten before it runs; then, while `loopGoesOn` says so, the plain work
// put off meanwhile, in the order asked (when no exchange waits).
void ServeEndOfTurn(Link& link, const std::function<bool()>& loopGoesOn);

// Runs the queued plain work now. For a loop that holds the link, between two
// of its turns, when no exchange waits.
void RunWaitingActions(Link& link);

std::size_t WaitingActions(Link& link);
// Forgets the queued work and the requests left for a loop (start-up and shutdown).
void ClearWaitingActions(Link& link);
