// The run loop and the wait cursor.

#include <QApplication>
#include <QEventLoop>

#include <algorithm>

#include "ui_core_p.h"

namespace ui {
using namespace detail;

// ---- run loop ----

int RunUserInterface() {
    State& s = S();
    if (!App()) return Fail(kErrNoApplication, QStringLiteral("no QApplication: cannot run the event loop"));
    // A quit that came before any loop ran is used up here: after QuitUserInterface(3) this call
    // returns 3 at once, and the next one runs a loop.
    if (s.quitPending) {
        s.quitPending = false;
        return s.quitCode;
    }
    QEventLoop loop;
    s.loops.push_back(&loop);
    const int code = loop.exec();
    // Taken off before `loop` goes out of scope, so QuitUserInterface never finds a dead loop.
    s.loops.erase(std::remove(s.loops.begin(), s.loops.end(), &loop), s.loops.end());
    return code;
}

void QuitUserInterface(int code) {
    State& s = S();
    if (s.loops.empty()) {
        s.quitPending = true;
        s.quitCode = code;
        return;
    }
    s.loops.back()->exit(code);
}

void SetWaitCursor(bool on) {
    State& s = S();
    // Qt stacks override cursors; skipping a repeated request keeps one restore enough.
    if (!App() || on == s.waitCursor) return;
    s.waitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace ui
