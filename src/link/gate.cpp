#include "gate.h"

#include <algorithm>
#include <deque>


namespace {

int g_holds = 0;
bool g_exchangeWaiting = false;
std::deque<void (*)()> g_waiting;

// The actions run under one hold of their own, taken by hand so that its end
// does not start this loop again.
void runQueued() {
    ++g_holds;
    while (!g_waiting.empty()) {
        void (*action)() = g_waiting.front();
        g_waiting.pop_front();
        action();
    }
    --g_holds;
}

}  // namespace

LinkHold::LinkHold() { ++g_holds; }

LinkHold::~LinkHold() {
    if (--g_holds == 0 && !g_waiting.empty()) runQueued();
}

bool LinkFree() { return g_holds == 0 && !g_exchangeWaiting; }

bool ExchangeInProgress() { return g_exchangeWaiting; }

ExchangeWaiting::ExchangeWaiting() { g_exchangeWaiting = true; }

// The flag drops before the hold ends, so what waited for the link finds it free.
ExchangeWaiting::~ExchangeWaiting() { g_exchangeWaiting = false; }

void WhenLinkFree(void (*action)()) {
    if (!action) return;
    if (LinkFree()) {
        LinkHold hold;
        action();
        return;
    }
    if (std::find(g_waiting.begin(), g_waiting.end(), action) == g_waiting.end()) g_waiting.push_back(action);
}

void RunWaitingActions() {
    if (!g_exchangeWaiting) runQueued();
}

std::size_t WaitingActions() { return g_waiting.size(); }

void ClearWaitingActions() { g_waiting.clear(); }
