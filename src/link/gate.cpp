#include "gate.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "link.h"
#include "link_state.h"

namespace {

// The one process-wide part of the gates: waits nest on the one event loop.
// How many exchanges wait (0 or 1: a second is refused), and the links
// whose actions were put off by a wait on another link. They stay with the
// gates rather than with the event loop's waits: they count exchanges and
// name links, which the widget layer knows nothing of.
int g_exchangesWaiting = 0;
std::vector<Link*> g_putOff;

// The actions run under one hold of their own, taken by hand so that its end
// does not start this loop again.
void runQueued(GateState& g) {
    ++g.holds;
    while (!g.waiting.empty()) {
        GateWork work = std::move(g.waiting.front());
        g.waiting.pop_front();
        work.run();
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

void WhenLinkFree(Link& link, GateWork work) {
    if (!work.run) return;
    if (LinkFree(link)) {
        LinkHold hold(link);
        work.run();
        return;
    }
    GateState& g = link.gate();
    const bool queued = std::any_of(g.waiting.begin(), g.waiting.end(),
                                    [&](const GateWork& w) { return w.identity == work.identity; });
    if (!queued) g.waiting.push_back(std::move(work));
    // Nothing of its own holds it: a wait elsewhere does, and runs it when it ends.
    if (g.holds == 0 && std::find(g_putOff.begin(), g_putOff.end(), &link) == g_putOff.end())
        g_putOff.push_back(&link);
}

void WhenLinkFree(Link& link, void (*action)()) {
    if (!action) return;
    WhenLinkFree(link, GateWork{action, reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(action))});
}

void AtEndOfTurn(Link& link, TurnRequest request, std::function<void()> action) {
    std::function<void()>& slot = link.gate().turnRequests[std::size_t(request)];
    if (!slot) slot = std::move(action);
}

bool TurnRequestWaiting(Link& link, TurnRequest request) {
    return bool(link.gate().turnRequests[std::size_t(request)]);
}

void DropTurnRequest(Link& link, TurnRequest request) { link.gate().turnRequests[std::size_t(request)] = nullptr; }

// One pass in the fixed order: a request asked while an earlier one is
// served is served in this pass when its kind comes later, else at the
// next end of turn.
void ServeEndOfTurn(Link& link, const std::function<bool()>& loopGoesOn) {
    for (std::function<void()>& slot : link.gate().turnRequests) {
        if (!slot) continue;
        std::function<void()> action = std::move(slot);
        slot = nullptr;
        action();
    }
    if (loopGoesOn && loopGoesOn()) RunWaitingActions(link);
}

void RunWaitingActions(Link& link) {
    if (g_exchangesWaiting == 0) runQueued(link.gate());
}

std::size_t WaitingActions(Link& link) { return link.gate().waiting.size(); }

void ClearWaitingActions(Link& link) {
    GateState& g = link.gate();
    g.waiting.clear();
    for (std::function<void()>& slot : g.turnRequests) slot = nullptr;
}
