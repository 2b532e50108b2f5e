// The one way to the sensor: whatever talks to it runs while no other
// exchange waits.
//
// Waits for answers run the event loop, so a button pressed meanwhile gets
// its callback nested inside the wait. A callback that would talk to the
// sensor, or open a pop-up, hands its work to WhenLinkFree instead: it runs
// at once when the link is free, otherwise as soon as the operation that
// holds the link has finished (or, for a loop, between two of its turns).
#pragma once

#include <cstddef>

// Held by every exchange and by every operation that talks to the sensor
// through several exchanges (identification, a RUN or VIDEO loop, a queued
// action). When the last hold ends, the actions put off meanwhile run.
class LinkHold {
public:
    LinkHold();
    ~LinkHold();
    LinkHold(const LinkHold&) = delete;
    LinkHold& operator=(const LinkHold&) = delete;
};

// No hold and no exchange waiting.
bool LinkFree();

// True while an exchange is waiting for its answer.
bool ExchangeInProgress();

// Held by an exchange from its request to its answer (frame.cpp): it holds
// the link and marks it as waiting.
class ExchangeWaiting {
public:
    ExchangeWaiting();
    ~ExchangeWaiting();
    ExchangeWaiting(const ExchangeWaiting&) = delete;
    ExchangeWaiting& operator=(const ExchangeWaiting&) = delete;

private:
    LinkHold hold_;
};

// Runs `action` now when the link is free, otherwise queues it. Actions run
// in the order they were asked for, each under a hold of its own; an action
// already waiting is not queued twice.
void WhenLinkFree(void (*action)());

// Runs the queued actions now. For a loop that holds the link, between two of
// its turns, when none of its exchanges waits.
void RunWaitingActions();

std::size_t WaitingActions();
// Forgets the queued actions (start-up and shutdown).
void ClearWaitingActions();
