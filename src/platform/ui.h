// Panels, controls, callbacks and the run loop, on Qt Widgets.
//
// Panels come from the Designer form (docs/form.md) and are addressed by
// integer handles; controls by the integer ids of the form's id table, found
// by object name inside the panel handle given. Texts cross this interface as
// Windows-1252 bytes and are shown as Unicode (Latin-1 conversion), so the
// micro sign is byte 0xB5 here and U+00B5 on screen. File paths are not
// texts: they are the file system's bytes in the local 8-bit encoding (UTF-8
// on Linux), as QFile::encodeName() gives them, so a folder named "prüf"
// arrives as the bytes "pr\xC3\xBCf".
//
// Every operation returns kOk (0) or a negative Status; LastErrorText() says
// what went wrong. Nothing here throws.
#pragma once

#include <cstddef>

#include "events.h"
#include "uistatus.h"

namespace ui {

// ---- events and callbacks ----

enum Event : int {
    kEventCommit = 1,
    kEventValueChanged = 2,
    kEventLeftClick = 3,          // mouse press; comes before the commit of a button
    kEventLeftDoubleClick = 4,
    kEventRightClick = 5,
    kEventRightDoubleClick = 6,
    kEventKeyPress = 7,           // eventData1 = Qt::Key, eventData2 = Qt::KeyboardModifiers
    kEventLostFocus = 9,
    kEventClose = 11,             // panel only: the window's close button; the window stays open
    kEventPanelSize = 12,         // panel only: the shown window was resized (also after a
                                  // size set from code, as the window system reports it later)
};

// Control callbacks get the panel handle the callback was installed with and
// the control id; panel callbacks get control 0. A non-zero return from a
// mouse press, double click or key press swallows that input event; every
// other return value is ignored.
//
// What a user gesture delivers, by kind of control:
//   command button            left click (press), then commit on release
//   toggle, switch, radio     left click, value changed, commit; eventData1 = new value 0/1
//   drop-down ring            value changed (new index) when the selection changes, then
//                             commit (index) on every selection, also of the same item
//   spin box                  value changed on every change (typing, arrows); commit on an
//                             arrow step, on Enter, and on leaving the field after a change
//   slider                    value changed while dragging, commit on release; a keyboard
//                             or wheel change gives value changed and commit at once
//   string field              commit on Enter or on leaving the field after a change
//   editable combo box        commit when an item is picked, or on Enter / leaving the
//                             field when the text differs from the last committed text
//   any control               right click, double clicks, key press, lost focus
// Clicks that land on no control go to the panel's callback (panel background).
// Setting values, items or pages from code never calls a callback.
// Dimmed controls deliver nothing. Callbacks may run nested in other callbacks
// (waits process events); the layer keeps no per-dispatch state.
using CtrlCallback = int (*)(int panel, int control, int event, void* callbackData,
                             int eventData1, int eventData2);
using PanelCallback = CtrlCallback;

// ---- control ids ----

// One row of the form's id table: `page` is the form's page number of the
// control, kept for the program's use; the lookup goes by objectName inside
// the panel handle passed to each call.
struct ControlEntry {
    int id;
    int page;
    const char* objectName;
};

// Adds (or replaces by id) rows of the id table. The strings must stay valid
// for the program's life (they are the generated table's literals).
void RegisterControls(const ControlEntry* table, std::size_t n);

// ---- panels ----

// Resource ids of the form's panels.
enum PanelResource : int {
    kResourceMainPanel = 1,   // the form's root widget, a top-level window
    kResourceHelpPanel = 2,   // the child frame "HelpPanel"
};

// Loads a panel from a form file (formPath: local 8-bit bytes) and returns its
// handle (> 0), hidden, or a negative Status with the reason in
// LastLoadError(). parentPanel 0 makes a top-level window. A child panel asked
// for with the panel that was loaded from the same file as parent is taken
// from that panel's widget tree, so the file is read once for both.
int LoadPanel(int parentPanel, const char* formPath, int resourceId);
// The reason in the local 8-bit encoding, like the path it names.
const char* LastLoadError();

// Handle of page `pageIndex` of a tab control; the same page gives the same handle.
int GetPanelHandleFromTabPage(int panel, int tabControl, int pageIndex, int* pageHandle);
int SetActiveTabPage(int panel, int tabControl, int pageIndex);
int GetActiveTabPage(int panel, int tabControl, int* pageIndex);

int DisplayPanel(int panel);      // show and bring to the front (a tab page: make it current)
int HidePanel(int panel);
// Deletes a loaded panel with its children and forgets their handles and the
// handles of its pages. Safe to call from one of its own callbacks.
int DiscardPanel(int panel);
int SetActivePanel(int panel);
int SetActiveCtrl(int panel, int control);
int CenterPanel(int panel);       // top-level: on its screen; child panel: in its parent

enum PanelAttribute : int {
    kPanelTitle,      // text
    kPanelLeft,       // int: top-level windows in screen pixels (frame position),
    kPanelTop,        //      child panels relative to the parent's client area
    kPanelWidth,      // int, client area
    kPanelHeight,
    kPanelVisible,    // int 0/1
    kPanelZoom,       // int, PanelZoom
};
enum PanelZoom : int { kZoomNormal = 0, kZoomMaximized = 1, kZoomMinimized = 2 };

int SetPanelAttribute(int panel, int attribute, int value);
int SetPanelAttribute(int panel, int attribute, const char* value);
int GetPanelAttribute(int panel, int attribute, int* value);
int GetPanelAttribute(int panel, int attribute, char* buffer, int size);

int InstallPanelCallback(int panel, PanelCallback callback, void* callbackData);

// ---- controls ----

int InstallCtrlCallback(int panel, int control, CtrlCallback callback, void* callbackData);

// Values by kind of control:
//   numeric indicator      number, shown with its precision attribute
//   text indicator, label  text (numbers are shown as text)
//   LED                    0/1, shown in its offColor / onColor
//   toggle, switch, radio  0/1
//   drop-down ring         the value of the selected item (SetCtrlVal selects by value;
//                          a text selects by label); the text form is the label
//   editable combo box     its edit text
//   spin box, slider       number
//   string field           text
//   text box               SetCtrlVal APPENDS the text as given; a line ends with '\n'
//   tab control            index of the current page
// GetCtrlVal into a text buffer always terminates it, cutting what does not fit.
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char* value);
// The same for a text in UTF-8, for the few texts beyond Latin-1 (such as a dash).
int SetCtrlValUtf8(int panel, int control, const char* value);
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, char* buffer, int size);

enum CtrlAttribute : int {
    kAttrDimmed,        // int 0/1; dims the caption label too
    kAttrVisible,       // int 0/1; shows or hides the caption label too
    kAttrLabelText,     // text: buddy label, else button text / group title, else accessible name
    kAttrTextColor,     // int 0xRRGGBB
    kAttrTextBgColor,   // int 0xRRGGBB
    kAttrFrameColor,    // int 0xRRGGBB: face of a decoration, frame of a combo box
    kAttrPrecision,     // int: decimals of a numeric indicator or real spin box
    kAttrHoverText,     // text (tooltip)
    kAttrMinValue,      // number: spin box, slider
    kAttrMaxValue,
    kAttrLeft,          // int, pixels relative to the panel handle given
    kAttrTop,
    kAttrWidth,
    kAttrHeight,
    kAttrFontName,      // text; kDialogFont names the desktop's dialog font
    kAttrFontSize,      // int, the panel's points: one point is one pixel, so that
                        // texts placed in pixels keep their proportions
};

inline constexpr const char* kDialogFont = "NIDialog";

int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, double value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* value);
int GetCtrlAttribute(int panel, int control, int attribute, int* value);
int GetCtrlAttribute(int panel, int control, int attribute, double* value);
int GetCtrlAttribute(int panel, int control, int attribute, char* buffer, int size);

// A key (Qt key-sequence text such as "F5" or "Esc") that works anywhere in
// the control's window as a click on it: left click, then commit, delivered
// only while the control is shown and not dimmed. A control may have several.
int SetCtrlShortcut(int panel, int control, const char* keySequence);

// A key (as above) that works anywhere in the panel's window while the panel
// is shown and enabled: calls `callback` with the panel, control 0 and
// kEventCommit. For actions of the window as a whole rather than of one control.
int SetPanelShortcut(int panel, const char* keySequence, PanelCallback callback, void* callbackData);

// Rectangle of the control itself (without its caption label), in pixels
// relative to the panel handle given.
int GetCtrlBoundingRect(int panel, int control, int* top, int* left, int* height, int* width);

// ---- drop-down rings ----
// Items put in by the form carry no value of their own: their value is their index.

int ClearListCtrl(int panel, int control);
int InsertListItem(int panel, int control, int index, const char* label, int value);  // index -1: end
int DeleteListItem(int panel, int control, int index, int count);                   // count -1: to the end
int GetNumListItems(int panel, int control, int* count);
int GetLabelFromIndex(int panel, int control, int index, char* buffer, int size);
int GetValueFromIndex(int panel, int control, int index, int* value);
int GetIndexFromValue(int panel, int control, int* index, int value);  // kErrValue and -1 if absent
int SetCtrlIndex(int panel, int control, int index);
int GetCtrlIndex(int panel, int control, int* index);   // -1 when nothing is selected

// ---- multi-line text boxes ----
// Lines are the '\n'-separated parts of the text; a final '\n' opens no new line.

int ResetTextBox(int panel, int control, const char* text = "");
int GetNumTextBoxLines(int panel, int control, int* count);
int GetTextBoxLine(int panel, int control, int line, char* buffer, int size);
// Replaces line `line`; past the end, empty lines are added up to it.
int ReplaceTextBoxLine(int panel, int control, int line, const char* text);
int InsertTextBoxLine(int panel, int control, int line, const char* text);  // line -1: end

// ---- run-time controls and pictures ----

// Creates a text message without caption at (top, left) of the panel and
// returns its control id (> 0), or a negative Status.
int NewTextMessage(int panel, const char* text, int top, int left);
// Loads an image (path in local 8-bit bytes) into a picture control; a missing
// file leaves it empty (kErrFile).
int DisplayImageFile(int panel, int control, const char* imagePath);

// ---- run loop ----

// Runs the event loop until QuitUserInterface and returns its code (-1 without
// an application). May be entered from inside a callback or a wait; a quit
// asked while no loop runs makes the next RunUserInterface return at once.
int RunUserInterface();
void QuitUserInterface(int code);

void SetWaitCursor(bool on);

}  // namespace ui
