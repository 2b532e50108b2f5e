// Internals shared by the parts of the widget layer (not for the program).
#pragma once

#include <QColor>
#include <QFile>
#include <QString>

#include "uistatus.h"

class QWidget;

namespace ui::detail {

// Records the failure text and returns `code`.
int Fail(int code, const QString& text);

// The widget of a panel handle, or null after Fail(kErrPanel).
QWidget* PanelWidget(int panel, int* status);
// The widget of a control, or null after Fail(); *status gets the code.
QWidget* Control(int panel, int control, int* status);

// Code that changes widgets on the program's behalf runs inside a Quiet scope,
// so the widgets' signals do not reach the callbacks.
struct Quiet {
    Quiet();
    ~Quiet();
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

// Tells the callback of `w` (if any) about `event`; 0 when there is none.
int Fire(QWidget* w, int event, int data1 = 0, int data2 = 0);
// Hooks the widget's signals to Fire() (once per widget; again after a change of mode).
void ConnectSignals(QWidget* w);

// Texts shown to the user are Windows-1252 bytes (Latin-1 conversion).
inline QString FromBytes(const char* s) { return s ? QString::fromLatin1(s) : QString(); }
// Copies `text` as Latin-1 bytes, cut to size - 1 and terminated.
int ToBuffer(const QString& text, char* buffer, int size);

// File names are bytes as the file system holds them, in the local 8-bit
// encoding; they are never taken for display texts.
inline QString FromPath(const char* s) { return s ? QFile::decodeName(s) : QString(); }
// Copies `path` as local 8-bit bytes, cut to size - 1 and terminated.
int PathToBuffer(const QString& path, char* buffer, int size);

inline QColor ToColor(int rgb) { return QColor::fromRgb(QRgb(unsigned(rgb) & 0xFFFFFFu)); }
inline int FromColor(const QColor& c) { return int(c.rgb() & 0xFFFFFFu); }

}  // namespace ui::detail
