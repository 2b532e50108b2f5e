#include "events.h"

#include <utility>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

QElapsedTimer& clock() {
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}

}  // namespace

double Timer() { return double(clock().nsecsElapsed()) * 1e-9; }

void ProcessSystemEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForEventsUntil(double deadline, bool userInput) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    const QEventLoop::ProcessEventsFlags flags =
        userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    const double left = deadline - Timer();
    if (left <= 0) {
        QCoreApplication::processEvents(flags);
        return;
    }
    // One pass: whatever is pending runs and the call returns, so the caller
    // looks again at what it waits for; with nothing pending it blocks until
    // the precise timer below, a socket notifier or a posted event wakes it.
    static QTimer* limit = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        return t;
    }();
    // The timer is left running: a wake-up that comes after the caller is
    // done costs one empty pass, re-registering the timer on every pass costs
    // more. It is set again only when it would ring too late.
    const int ms = int(std::ceil(left * 1000.0));
    if (!limit->isActive() || limit->remainingTime() > ms) limit->start(ms);
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

void WakeWaits() {
    // May be called from a helper thread of the C library (name lookups):
    // wake the user-interface thread's dispatcher, not the caller's.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (auto* d = QAbstractEventDispatcher::instance(app->thread())) d->wakeUp();
}

void DelayWithEventProcessing(double seconds) {
    const double end = Timer() + seconds;
    while (Timer() < end) WaitForEventsUntil(end);
}

Pacer::Pacer(double intervalSeconds, std::function<void()> run) : interval_(intervalSeconds), run_(std::move(run)) {}

Pacer::~Pacer() { delete static_cast<QTimer*>(timer_); }

void Pacer::Request() {
    pending_ = true;
    if (!QCoreApplication::instance()) {
        Run();
        return;
    }
    auto* t = static_cast<QTimer*>(timer_);
    if (!t) {
        t = new QTimer;
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, [this] { Flush(); });
        timer_ = t;
    }
    // Never inline, and when due 1 ms after the request that asked for it:
    // a loop that sends its next request right away gets the run done early
    // in the wait for the answer, not in the middle of the answer. Before
    // the interval is over a later request decides; the long timer only
    // shows the last data when no more come.
    const double wait = last_ + interval_ - Timer();
    if (wait <= 0) {
        if (!t->isActive() || t->remainingTime() > 1) t->start(1);
    } else if (!t->isActive()) {
        t->start(int(std::ceil((wait + 2 * interval_) * 1000.0)));
    }
}

void Pacer::Flush() {
    if (pending_) Run();
}

void Pacer::Run() {
    pending_ = false;
    last_ = Timer();
    if (auto* t = static_cast<QTimer*>(timer_)) t->stop();
    run_();
}

}  // namespace ui
