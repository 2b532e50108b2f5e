// Multi-line text boxes, line by line.

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "ui_core_p.h"

namespace ui {
namespace detail {

namespace {

// A newline at the end closes the last line and does not open another: "a\nb\n" splits into "a",
// "b" and "", the last is dropped, and 2 lines remain with *trailing true. An empty text has no
// lines, but "\n" alone is one empty line.
QStringList Lines(const QString& text, bool* trailing) {
    *trailing = text.endsWith('\n');
    if (text.isEmpty()) return {};
    QStringList l = text.split('\n');
    if (*trailing) l.removeLast();
    return l;
}

QPlainTextEdit* TextBox(int panel, int control, int* st) {
    QWidget* w = Control(panel, control, st);
    if (!w) return nullptr;
    auto* e = qobject_cast<QPlainTextEdit*>(w);
    if (!e) *st = WrongKind(w, "is no text box");
    return e;
}

}  // namespace

// Adds no line break of its own; the caller's text must contain it. The separate cursor puts the
// text at the end of the document, wherever the user's cursor stands.
void AppendText(QPlainTextEdit* e, const QString& t) {
    QString text = t;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QTextCursor c(e->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    // The maximum is read after the insertion, so that the view moves down to the new text.
    if (QScrollBar* sb = e->verticalScrollBar()) sb->setValue(sb->maximum());
}

}  // namespace detail

using namespace detail;

// ---- text boxes ----

int ResetTextBox(int panel, int control, const char* text) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    Quiet q;
    e->setPlainText(FromBytes(text));
    return kOk;
}

// Counts lines as Lines() splits them, so wrapping on the screen has no influence.
int GetNumTextBoxLines(int panel, int control, int* count) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    if (!count) return Fail(kErrArgument, QStringLiteral("no place for the count"));
    bool trailing = false;
    *count = int(Lines(e->toPlainText(), &trailing).size());
    return kOk;
}

int GetTextBoxLine(int panel, int control, int line, char* buffer, int size) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    bool trailing = false;
    const QStringList lines = Lines(e->toPlainText(), &trailing);
    if (line < 0 || line >= lines.size()) {
        if (buffer && size > 0) buffer[0] = '\0';
        return Fail(kErrIndex, QStringLiteral("%1 has no line %2").arg(Describe(e)).arg(line));
    }
    return ToBuffer(lines[line], buffer, size);
}

int ReplaceTextBoxLine(int panel, int control, int line, const char* text) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    if (line < 0) return Fail(kErrIndex, QStringLiteral("%1 has no line %2").arg(Describe(e)).arg(line));
    bool trailing = false;
    QStringList lines = Lines(e->toPlainText(), &trailing);
    while (lines.size() <= line) lines.append(QString());
    lines[line] = FromBytes(text);
    Quiet q;
    // Lines() took the final newline off, so it is put back here and the text keeps its ending.
    // Setting the whole text also resets the box's undo history.
    e->setPlainText(lines.join('\n') + (trailing ? QStringLiteral("\n") : QString()));
    return kOk;
}

int InsertTextBoxLine(int panel, int control, int line, const char* text) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    bool trailing = false;
    QStringList lines = Lines(e->toPlainText(), &trailing);
    // Here -1 means after the last line. There is no padding as in ReplaceTextBoxLine: with 2
    // lines, 3 is already refused.
    if (line == -1) line = int(lines.size());
    if (line < 0 || line > lines.size())
        return Fail(kErrIndex, QStringLiteral("%1: cannot insert at line %2").arg(Describe(e)).arg(line));
    lines.insert(line, FromBytes(text));
    Quiet q;
    // Appending "c" to "a\nb\n" gives "a\nb\nc\n": the new line goes before the final newline, not
    // after it.
    e->setPlainText(lines.join('\n') + (trailing ? QStringLiteral("\n") : QString()));
    return kOk;
}

}  // namespace ui
