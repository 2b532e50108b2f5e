#include "gate.h"

#include <algorithm>
#include <vector>

#include "link.h"
#include "link_state.h"

namespace {

// The one process-wide part of the gates: waits nest on the one event loop.
// How many exchanges wait (0 or 1: a second is refused), and the links
// whose actions were put off by a wait on another link.
int g_exchangesWaiting = 0;
std::vector<Link*> g_putOff;

// The actions run under one hold of their own, taken by hand so that its end
// does not start this loop again.
void runQueued(GateState& g) {
    ++g.holds;
    while (!g.waiting.empty()) {
        void (*action)() = g.waiting.front();
        g.waiting.pop_front();
        action();
    }
    --g.holds;
}

// The last wait ended: the links it kept busy run what they put off, when
// nothing of their own holds them.
void runPutOff() {
    while (g_exchangesWaiting == 0) {
        auto it = std::find_if(g_putOff.begin(), g_putOff.end(),
                               [](Link* l) { return l->gate().holds == 0 && !l->gate().waiting.empty(); });
        if (it == g_putOff.end()) break;
        Link* link = *it;
        g_putOff.erase(it);
        runQueued(link->gate());
    }
    g_putOff.erase(std::remove_if(g_putOff.begin(), g_putOff.end(),
                                  [](Link* l) { return l->gate().waiting.empty(); }),
                   g_putOff.end());
}

}  // namespace

GateState::~GateState() { g_putOff.erase(std::remove(g_putOff.begin(), g_putOff.end(), &link), g_putOff.end()); }

LinkHold::LinkHold(Link& link) : link_(link) { ++link_.gate().holds; }
LinkHold::LinkHold() : LinkHold(PanelLink()) {}

LinkHold::~LinkHold() {
    GateState& g = link_.gate();
    if (--g.holds != 0 || g.waiting.empty()) return;
    if (g_exchangesWaiting == 0) runQueued(g);
    // A wait on another link is under way: its end runs them.
    else if (std::find(g_putOff.begin(), g_putOff.end(), &link_) == g_putOff.end()) g_putOff.push_back(&link_);
}

bool LinkFree(Link& link) { return link.gate().holds == 0 && g_exchangesWaiting == 0; }

bool ExchangeInProgress(Link& link) { return link.gate().exchangeWaiting; }

bool AnyExchangeInProgress() { return g_exchangesWaiting > 0; }

ExchangeWaiting::ExchangeWaiting(Link& link) : hold_(link), link_(link) {
    link_.gate().exchangeWaiting = true;
    ++g_exchangesWaiting;
}

// The flag drops before the hold ends, so what waited for the link finds it
// free; other links run what this wait put off.
ExchangeWaiting::~ExchangeWaiting() {
    link_.gate().exchangeWaiting = false;
    --g_exchangesWaiting;
    runPutOff();
}

void WhenLinkFree(Link& link, void (*action)()) {
    if (!action) return;
    if (LinkFree(link)) {
        LinkHold hold(link);
        action();
        return;
    }
    GateState& g = link.gate();
    if (std::find(g.waiting.begin(), g.waiting.end(), action) == g.waiting.end()) g.waiting.push_back(action);
    // Nothing of its own holds it: a wait elsewhere does, and runs it when it ends.
    if (g.holds == 0 && std::find(g_putOff.begin(), g_putOff.end(), &link) == g_putOff.end())
        g_putOff.push_back(&link);
}

void RunWaitingActions(Link& link) {
    if (g_exchangesWaiting == 0) runQueued(link.gate());
}

std::size_t WaitingActions(Link& link) { return link.gate().waiting.size(); }

void ClearWaitingActions(Link& link) { link.gate().waiting.clear(); }

bool LinkFree() { return LinkFree(PanelLink()); }
bool ExchangeInProgress() { return ExchangeInProgress(PanelLink()); }
void WhenLinkFree(void (*action)()) { WhenLinkFree(PanelLink(), action); }
void RunWaitingActions() { RunWaitingActions(PanelLink()); }
std::size_t WaitingActions() { return WaitingActions(PanelLink()); }
void ClearWaitingActions() { ClearWaitingActions(PanelLink()); }
