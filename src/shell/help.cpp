#include "help.h"

#include "app.h"
#include "form.h"
#include "ui.h"

void ShowHelp(int panel, int control, const char* text) {
    int top = 0, left = 0, height = 0, width = 0;
    ui::GetCtrlBoundingRect(panel, control, &top, &left, &height, &width);
    int helpTop = top + 25, helpLeft = left + width + 5;
    if (panel == Panels.eval || panel == Panels.optics || panel == Panels.recorder || panel == Panels.connect) {
        // Beside the tab control, at the height of the control.
        int tTop = 0, tLeft = 0, tHeight = 0, tWidth = 0;
        ui::GetCtrlBoundingRect(Panels.main, form::MAINPANEL_TABmain, &tTop, &tLeft, &tHeight, &tWidth);
        helpTop = tTop + top + 25;
        helpLeft = tLeft + tWidth + 5;
    }
    ui::SetPanelAttribute(Panels.help, ui::kPanelTop, helpTop);
    ui::SetPanelAttribute(Panels.help, ui::kPanelLeft, helpLeft);
    ui::DisplayPanel(Panels.help);
    ui::ResetTextBox(Panels.help, form::HELPPANEL_TEXThelp, text);
}
