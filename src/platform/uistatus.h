// Result codes shared by every part of the widget layer. Operations return 0
// on success or one of the negative codes; LastErrorText() then says what was
// wrong in words (which panel, which control, which value).
#pragma once

namespace ui {

enum Status : int {
    kOk = 0,
    kErrNoApplication = -1,   // no QApplication exists yet
    kErrPanel = -2,           // no panel with this handle (or it was discarded)
    kErrControl = -3,         // control id unknown, or not on the given panel
    kErrWidgetType = -4,      // the operation does not apply to this kind of control
    kErrIndex = -5,           // item, line, page, trace or cursor index out of range
    kErrValue = -6,           // no item holds this value; a text that is no number
    kErrAttribute = -7,       // attribute unknown, or of another type than passed
    kErrArgument = -8,        // null pointer, bad count or size
    kErrFile = -9,            // a file is missing or unreadable
    kErrForm = -10,           // a form file is broken or lacks the panel asked for
};

// Text of the most recent failure of any operation of the widget layer.
const char* LastErrorText();

}  // namespace ui
