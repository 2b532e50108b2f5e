// A control's value read for a rule: the fallback when it holds none (an
// empty drop-down, a control the form lacks).
#pragma once

#include "ui.h"

inline int IntValue(int panel, int control, int fallback = 0) {
    int v = fallback;
    return ui::GetCtrlVal(panel, control, &v) == ui::kOk ? v : fallback;
}

inline double RealValue(int panel, int control, double fallback = 0) {
    double v = fallback;
    return ui::GetCtrlVal(panel, control, &v) == ui::kOk ? v : fallback;
}
