#include "panels.h"

#include <cstring>
#include <vector>

#include "form.h"
#include "ui.h"

PanelHandles Panels;

namespace {

int& handleOf(int page) {
    switch (page) {
        case form::kMainPanel: return Panels.main;
        case form::kHelpPanel: return Panels.help;
        case form::kEvalPage: return Panels.eval;
        case form::kOpticsPage: return Panels.optics;
        case form::kCalibPage: return Panels.calib;
        case form::kCalibStepsPage: return Panels.calibSteps;
        case form::kCalibDataPage: return Panels.calibData;
        case form::kRecorderPage: return Panels.recorder;
        default: return Panels.connect;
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

bool resolvePages() {
    for (const form::PageEntry& p : form::kPages) {
        if (!p.tabControl) continue;
        if (ui::GetPanelHandleFromTabPage(handleOf(p.parent), tabControlOf(p.tabControl), p.tabIndex,
                                          &handleOf(p.page)) != ui::kOk)
            return false;
    }
    return true;
}

}  // namespace

int LoadWindowPanels(const char* formPath) {
    registerForm();
    Panels = PanelHandles{};
    Panels.main = ui::LoadPanel(0, formPath, ui::kResourceMainPanel);
    if (Panels.main > 0) Panels.help = ui::LoadPanel(Panels.main, formPath, ui::kResourceHelpPanel);
    if (Panels.main > 0 && Panels.help > 0 && resolvePages()) return 0;
    if (Panels.main > 0) ui::DiscardPanel(Panels.main);
    Panels = PanelHandles{};
    return -1;
}

void DiscardWindowPanels() {
    if (Panels.main > 0) ui::DiscardPanel(Panels.main);
    Panels = PanelHandles{};
}
