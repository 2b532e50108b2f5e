// Editable combo box: a text field with a drop-down list of earlier entries
// (the IP address list). The control is the form's editable QComboBox;
// GetCtrlVal / SetCtrlVal on it read and write the edit text. Item changes
// never replace the edit text and never call the control's callback.
#pragma once

#include "uistatus.h"

namespace ui {

enum ComboAttribute : int {
    kComboItemCount,   // int, read only
    kComboVisible,     // int 0/1
    kComboDimmed,      // int 0/1
    kComboFrameColor,  // int 0xRRGGBB
};

// Makes the control an editable list that inserts nothing on its own.
int Combo_NewComboBox(int panel, int control);
int Combo_InsertComboItem(int panel, int control, int index, const char* text);  // index -1: end
int Combo_DeleteComboItem(int panel, int control, int index, int count);        // count -1: to the end
// *index = position of the item with exactly this text, -1 if there is none (still kOk).
int Combo_GetIndexFromValue(int panel, int control, int* index, const char* text);
int Combo_GetValueFromIndex(int panel, int control, int index, char* buffer, int size);
int Combo_GetComboAttribute(int panel, int control, int attribute, int* value);
int Combo_SetComboAttribute(int panel, int control, int attribute, int value);
// Empties the list; the control and its edit text stay.
int Combo_DiscardComboBox(int panel, int control);

}  // namespace ui
