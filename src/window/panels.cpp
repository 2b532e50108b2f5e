/*
 * Loads the window's form and keeps the panel handles in PanelWindow::panels. The control table is
 * registered first, then the main panel is loaded, then the help panel with main as its parent,
 * and last the tab pages are looked up. Loading is all or nothing: after a failure the handles are
 * back at 0.
 */
#include "panels.h"

#include <cstring>
#include <vector>

#include "form.h"
#include "panel_window.h"
#include "ui.h"

namespace {

// A page without a case of its own gets the connect handle.
int& handleOf(PanelHandles& panels, int page) {
    switch (page) {
        case form::kMainPanel: return panels.main;
        case form::kHelpPanel: return panels.help;
        case form::kEvalPage: return panels.eval;
        case form::kOpticsPage: return panels.optics;
        case form::kCalibPage: return panels.calib;
        case form::kCalibStepsPage: return panels.calibSteps;
        case form::kCalibDataPage: return panels.calibData;
        case form::kRecorderPage: return panels.recorder;
        default: return panels.connect;
    }
}

int tabControlOf(const char* name) {
    return std::strcmp(name, "TABcalib") == 0 ? form::CALIBPAGE_TABcalib : form::MAINPANEL_TABmain;
}

void registerForm() {
    std::vector<ui::ControlEntry> table;
    for (const form::ControlEntry& e : form::kControls) table.push_back({e.id, e.page, e.objectName});
    ui::RegisterControls(table.data(), table.size());
}

// The parent's handle is read to find the child, so form::kPages must list a parent page before
// the pages on its tabs.
bool resolvePages(PanelHandles& panels) {
    for (const form::PageEntry& p : form::kPages) {
        if (!p.tabControl) continue;
        if (ui::GetPanelHandleFromTabPage(handleOf(panels, p.parent), tabControlOf(p.tabControl), p.tabIndex,
                                          &handleOf(panels, p.page)) != ui::kOk)
            return false;
    }
    return true;
}

}  // namespace

int LoadWindowPanels(PanelWindow& window, const char* formPath) {
    PanelHandles& panels = window.panels;
    registerForm();
    panels = PanelHandles{};
    panels.main = ui::LoadPanel(0, formPath, ui::kResourceMainPanel);
    // If main failed, help stays 0 and the next check leads to the cleanup.
    if (panels.main > 0) panels.help = ui::LoadPanel(panels.main, formPath, ui::kResourceHelpPanel);
    if (panels.main > 0 && panels.help > 0 && resolvePages(panels)) return 0;
    if (panels.main > 0) ui::DiscardPanel(panels.main);
    panels = PanelHandles{};
    return -1;
}

void DiscardWindowPanels(PanelWindow& window) {
    if (window.panels.main > 0) ui::DiscardPanel(window.panels.main);
    window.panels = PanelHandles{};
}
