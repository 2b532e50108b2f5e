// Event primitives of the one user-interface thread. Qt Core only, so the link
// and the sensor logic can wait for answers without pulling in widgets.
#pragma once

#include <functional>

namespace ui {

// Seconds since the program started, from a monotonic clock.
double Timer();

// Runs every pending event (callbacks, socket notifiers, timers) nested in the caller.
void ProcessSystemEvents();

// Runs pending events, then blocks in the event loop until something arrives
// (a user event, link data, a posted wake-up) or the Timer() value `deadline`
// is reached. Never spins: an idle wait costs no CPU.
// With userInput false, input events (keys, mouse, close) stay queued: for
// short blocking steps such as a TCP connect that must not be re-entered.
void WaitForEventsUntil(double deadline, bool userInput = true);

// Wakes a WaitForEventsUntil that is blocked, e.g. after setting an abort flag
// from a place that is not itself an event. Safe from any thread.
void WakeWaits();

// Waits `seconds` while processing events.
void DelayWithEventProcessing(double seconds);

// Calls a function at most once per interval however often it is asked for:
// Request() has it run from the event loop, 1 ms after the first request
// that comes once the last run is an interval old (so early inside the
// caller's next wait), or after three intervals when no such request comes.
// Keeps a display in step with data that arrives faster than it can be drawn.
class Pacer {
public:
    Pacer(double intervalSeconds, std::function<void()> run);
    ~Pacer();
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    void Request();
    // Runs now if a request is pending.
    void Flush();
    bool Pending() const { return pending_; }

private:
    void Run();

    double interval_;
    std::function<void()> run_;
    double last_ = -1e9;
    bool pending_ = false;
    void* timer_ = nullptr;  // QTimer, created with the first deferred run
};

}  // namespace ui
