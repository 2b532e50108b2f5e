/*
 * Turns the dimmed and visible flags into the 1 or 0 that ui::SetCtrlAttribute is given.
 */
#include "look.h"

#include "ui.h"

namespace look {

void SetDimmed(int panel, int control, bool dimmed) {
    ui::SetCtrlAttribute(panel, control, ui::kAttrDimmed, dimmed ? 1 : 0);
}

void SetVisible(int panel, int control, bool visible) {
    ui::SetCtrlAttribute(panel, control, ui::kAttrVisible, visible ? 1 : 0);
}

// Goes through the single-control overload one id at a time, so an empty list changes nothing.
void SetDimmed(int panel, std::initializer_list<int> controls, bool dimmed) {
    for (int c : controls) SetDimmed(panel, c, dimmed);
}

void SetVisible(int panel, std::initializer_list<int> controls, bool visible) {
    for (int c : controls) SetVisible(panel, c, visible);
}

}  // namespace look
