// The one way to a sensor: whatever talks to it runs while no other
// exchange waits.
//
// Waits for answers run the event loop, so a button pressed meanwhile gets
// its callback nested inside the wait. A callback that would talk to the
// sensor, or open a pop-up, hands its work to WhenLinkFree instead: it runs
// at once when the link is free, otherwise as soon as the operation that
// holds the link has finished (or, for a loop, between two of its turns).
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

class Link;

// Held by every exchange and by every operation that talks to the sensor
// through several exchanges (identification, a RUN or VIDEO loop, a queued
// action). When the last hold ends, the actions put off meanwhile run.
class LinkHold {
public:
    explicit LinkHold(Link& link);
    LinkHold();  // on the panel's link, kept while callers move to their session's link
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

// Runs `action` now when the link is free, otherwise queues it. Actions run
// in the order they were asked for, each under a hold of its own; an action
// already waiting is not queued twice. Actions put off only by a wait on
// another link run when that wait ends.
void WhenLinkFree(Link& link, void (*action)());

// Runs the queued actions now. For a loop that holds the link, between two of
// its turns, when no exchange waits.
void RunWaitingActions(Link& link);

std::size_t WaitingActions(Link& link);
// Forgets the queued actions (start-up and shutdown).
void ClearWaitingActions(Link& link);

// ---- kept while callers move to their session's link: the panel's link ----
bool LinkFree();
bool ExchangeInProgress();
void WhenLinkFree(void (*action)());
void RunWaitingActions();
std::size_t WaitingActions();
void ClearWaitingActions();
