/*
 * Places the one shared help panel near a control, fills it with the text and shows it. A control
 * on a tab page has its position within that page, so the offsets of the enclosing tab controls
 * are added to reach window coordinates.
 */
#include "help.h"

#include "app.h"
#include "form.h"
#include "ui.h"

namespace {

struct Rect {
    int top = 0, left = 0, height = 0, width = 0;
};

Rect rectOf(int panel, int control) {
    Rect r;
    ui::GetCtrlBoundingRect(panel, control, &r.top, &r.left, &r.height, &r.width);
    return r;
}

}  // namespace

void ShowHelp(int panel, int control, const char* text) {
    // A control at top 100, left 40, width 60 puts the help at top 125, left 105.
    const Rect ctl = rectOf(panel, control);
    // Beside the control, a little lower, unless its place says otherwise.
    int top = ctl.top + 25, left = ctl.left + ctl.width + 5;
    if (panel == Panels.eval || panel == Panels.optics || panel == Panels.recorder || panel == Panels.connect) {
        // Just right of the tab control, level with the control.
        const Rect tab = rectOf(Panels.main, form::MAINPANEL_TABmain);
        top = tab.top + ctl.top + 25;
        left = tab.left + tab.width + 5;
    } else if (panel == Panels.calibSteps) {
        const Rect tab = rectOf(Panels.main, form::MAINPANEL_TABmain);
        const Rect nested = rectOf(Panels.calib, form::CALIBPAGE_TABcalib);
        // Two tab controls are nested here, so both tops and both lefts are added. The save
        // button's help sits level with it, without the 25 lower.
        top = tab.top + nested.top + ctl.top + (control == form::CALIBSTEPSPAGE_ButtonSaveCalValues ? 0 : 25);
        left = tab.left + nested.left + nested.width + 5;
    } else if (panel == Panels.main) {
        switch (control) {
            case form::MAINPANEL_BTNSend:
                top = ctl.top - 25;
                left = ctl.left + ctl.width + 15;
                break;
            case form::MAINPANEL_BTNGet:
                top = ctl.top - 45;
                left = ctl.left + ctl.width + 15;
                break;
            case form::MAINPANEL_NEDITEdgeLeft:
                top = ctl.top;
                break;
            case form::MAINPANEL_NEDITEdgeRight:
                // Opens to the left of the field.
                top = ctl.top;
                // With left 500 and width 80 the help starts at 220, clear of the field.
                left = ctl.left - ctl.width - 200;
                break;
            case form::MAINPANEL_GRAPHRaw:
            case form::MAINPANEL_GRAPHVideo: {
                // Both graphs lie on top of each other: the roll graph's corner for both.
                const Rect roll = rectOf(Panels.main, form::MAINPANEL_GRAPHRaw);
                top = roll.top + 25;
                left = roll.left + 25;
                break;
            }
            default:
                break;
        }
    }
    // The position is set before the panel is displayed, so it does not appear at its last place
    // first.
    ui::SetPanelAttribute(Panels.help, ui::kPanelTop, top);
    ui::SetPanelAttribute(Panels.help, ui::kPanelLeft, left);
    ui::DisplayPanel(Panels.help);
    ui::ResetTextBox(Panels.help, form::HELPPANEL_TEXThelp, text);
}
