/*
 * Shows a message, a yes/no question or a file dialog and waits until it is closed, or takes its
 * outcome from a script. Each pop-up asks Script() first: with a ScriptedPopups alive it records
 * what it would show, takes an answer and returns without touching a window, so a QApplication is
 * needed just for the real dialogs. File choices from both routes run through WithExtension and
 * FileResult, which makes them give the same paths and result codes. The pointer behind Script()
 * is the one piece of shared state.
 */
#include "popup.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "ui_p.h"

namespace ui {

namespace {

using namespace detail;

// The script in force, or null for real dialogs. Returned by reference so that the constructor and
// destructor of ScriptedPopups can swap it.
testing::ScriptedPopups*& Script() {
    static testing::ScriptedPopups* s = nullptr;
    return s;
}

std::string Bytes(const char* s) { return s ? std::string(s) : std::string(); }

QWidget* DialogParent() {
    QWidget* w = QApplication::activeWindow();
    return w ? w : nullptr;
}

// "*.ini" -> "ini"; empty when the filter names no single extension.
QString FilterExtension(const QString& filter) {
    // "*.tar.gz" gives "tar.gz", while "*.ini;*.txt" and "*.*" give an empty text, which switches
    // the extension rule off.
    const QString f = filter.trimmed();
    if (!f.startsWith(QLatin1String("*.")) || f.contains(';') || f.contains(' ')) return {};
    const QString ext = f.mid(2);
    return ext.contains('*') || ext.contains('?') ? QString() : ext;
}

// With "ini", "data" becomes "data.ini", "DATA.INI" stays, and "data.txt" becomes "data.txt.ini":
// a different extension is kept as part of the name.
QString WithExtension(const QString& path, const QString& ext) {
    if (ext.isEmpty() || path.endsWith('.' + ext, Qt::CaseInsensitive)) return path;
    return path + '.' + ext;
}

// The file test uses the whole path, not the copy that may have been cut to fit `out`. A path that
// exists but is a folder counts as a new name.
int FileResult(const QString& path, char* out, int size) {
    const int st = PathToBuffer(QDir::toNativeSeparators(path), out, size);
    if (st != kOk) return st;
    return QFileInfo(path).isFile() ? kFileExisting : kFileNewName;
}

}  // namespace

int MessagePopup(const char* title, const char* text) {
    if (auto* s = Script()) {
        s->Record({testing::PopupKind::Message, Bytes(title), Bytes(text), {}, {}, {}, {}});
        testing::ScriptedPopups::Answer a;
        // The result is not needed, but the queued answer must be used up, or it would block the
        // answers behind it.
        s->Take(testing::PopupKind::Message, &a);
        return 0;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Fail(kErrNoApplication, QStringLiteral("no QApplication: cannot show a message"));
    QMessageBox::information(DialogParent(), FromBytes(title), FromBytes(text));
    return 0;
}

int ConfirmPopup(const char* title, const char* text) {
    if (auto* s = Script()) {
        s->Record({testing::PopupKind::Confirm, Bytes(title), Bytes(text), {}, {}, {}, {}});
        testing::ScriptedPopups::Answer a;
        return s->Take(testing::PopupKind::Confirm, &a) ? a.result : 0;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Fail(kErrNoApplication, QStringLiteral("no QApplication: cannot ask for confirmation"));
    const auto b = QMessageBox::question(DialogParent(), FromBytes(title), FromBytes(text),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button, and closing the box without Yes counts as no.
    return b == QMessageBox::Yes ? 1 : 0;
}

// The buffer is emptied before anything else can end the call, so a cancelled selection leaves an
// empty path.
int FileSelectPopup(const char* defaultDirectory, const char* defaultName, const char* filter,
                    const char* title, const char* buttonLabel, bool restrictExtension, bool allowCancel,
                    bool allowMakeDirectory, char* pathOut, int size) {
    if (!pathOut || size <= 0) return Fail(kErrArgument, QStringLiteral("file selection without a path buffer"));
    pathOut[0] = '\0';
    QString dir = FromPath(defaultDirectory);
    if (dir.isEmpty()) dir = QDir::currentPath();
    const QString ext = restrictExtension ? FilterExtension(FromPath(filter)) : QString();

    if (auto* s = Script()) {
        s->Record({testing::PopupKind::FileSelect, Bytes(title), {}, Bytes(defaultDirectory), Bytes(defaultName),
                   Bytes(filter), Bytes(buttonLabel)});
        testing::ScriptedPopups::Answer a;
        if (!s->Take(testing::PopupKind::FileSelect, &a) || a.path.empty()) return kFileCancelled;
        // The scripted answer stands for what the dialog gives: a name from the file system.
        const QString chosen = FromPath(a.path.c_str());
        // A scripted "a.ini" with the dialog directory "/data" becomes "/data/a.ini"; an absolute
        // path ignores the directory.
        const QString full = QFileInfo(chosen).isAbsolute() ? chosen : QDir(dir).filePath(chosen);
        return FileResult(WithExtension(QDir::cleanPath(full), ext), pathOut, size);
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Fail(kErrNoApplication, QStringLiteral("no QApplication: cannot select a file"));

    QFileDialog dlg(DialogParent(), FromBytes(title), dir);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    // The program asks itself before it overwrites a file.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (!allowMakeDirectory) dlg.setOption(QFileDialog::ReadOnly);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    const QString pattern = FromPath(filter).trimmed();
    if (!pattern.isEmpty()) dlg.setNameFilters({pattern, QStringLiteral("*")});
    if (!ext.isEmpty()) dlg.setDefaultSuffix(ext);
    if (buttonLabel && *buttonLabel) dlg.setLabelText(QFileDialog::Accept, FromBytes(buttonLabel));
    if (defaultName && *defaultName) dlg.selectFile(FromPath(defaultName));
    // Without allowCancel a dismissed dialog is opened again until a file is chosen.
    for (;;) {
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            return FileResult(WithExtension(dlg.selectedFiles().constFirst(), ext), pathOut, size);
        if (allowCancel) return kFileCancelled;
    }
}

namespace testing {

// Scripts nest: the newest one answers and its destructor brings back the one before, so they must
// end in the reverse order of their creation.
ScriptedPopups::ScriptedPopups() : previous_(Script()) { Script() = this; }
ScriptedPopups::~ScriptedPopups() { Script() = previous_; }

void ScriptedPopups::AnswerOk() { answers_.push_back({PopupKind::Message, 0, {}}); }
void ScriptedPopups::AnswerYes() { answers_.push_back({PopupKind::Confirm, 1, {}}); }
void ScriptedPopups::AnswerNo() { answers_.push_back({PopupKind::Confirm, 0, {}}); }
void ScriptedPopups::AnswerFile(const std::string& path) { answers_.push_back({PopupKind::FileSelect, 1, path}); }
void ScriptedPopups::AnswerCancel() { answers_.push_back({PopupKind::FileSelect, 0, {}}); }

void ScriptedPopups::Record(PopupShown shown) {
    shown_.push_back(shown);
    // The observer gets its own copy: it may show pop-ups itself.
    if (onShow_) onShow_(shown);
}

// Looks at the front answer alone. If that is of another kind it stays queued, and the caller
// falls back to its default.
bool ScriptedPopups::Take(PopupKind kind, Answer* out) {
    if (answers_.empty() || answers_.front().kind != kind) return false;
    *out = answers_.front();
    answers_.erase(answers_.begin());
    return true;
}

}  // namespace testing
}  // namespace ui
