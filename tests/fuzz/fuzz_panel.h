// The real window, for the harnesses whose reader writes into it: loaded once
// per process from the form, offscreen, with the start values of the program.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "fuzz_files.h"
#include "panels.h"
#include "ui.h"

// Fontconfig keeps parts of its configuration where LeakSanitizer cannot see
// them; libFuzzer's check after a run would blame them on that run. Read by
// LeakSanitizer when there is one (this header goes into one file per harness).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fuzz {

// The panel's root for the harnesses: made once, lives as long as the process.
inline PanelApp& Root() {
    static PanelApp* root = new PanelApp;
    return *root;
}

inline void StartPanel() {
    static bool started = false;
    if (started) return;
    started = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "durax-fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
    PanelApp& root = Root();
    if (LoadWindowPanels(root.window, DURAX_FORM_FILE) != 0) {
        std::fprintf(stderr, "cannot load the window from %s: %s\n", DURAX_FORM_FILE, ui::LastLoadError());
        std::abort();
    }
    // A program folder without a settings file: the start values are the defaults.
    ApplicationTexts& texts = root.window.texts;
    std::snprintf(texts.programDirectory, sizeof texts.programDirectory, "%s", ScratchDir().c_str());
    // The pages show what the shell reads through their owners' shows.
    InstallPanelCallbacks(root);
    InitApplication(root);
    // Draw the window once: fonts and styles load now, not inside the first
    // run, where their one-time allocations would look like leaks of that run.
    for (QWidget* w : QApplication::topLevelWidgets()) w->grab();
}

// The end of a run: the events the run posted (layout requests, deferred
// deletes) are handled now, so nothing of it piles up for the next run.
inline void SettleWindow() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace fuzz
