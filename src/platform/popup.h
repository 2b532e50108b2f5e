// Modal pop-ups: message, yes/no confirmation, file selection. Texts are
// Windows-1252 bytes like everywhere in the widget layer; folders, file names
// and the chosen path are the file system's local 8-bit bytes (ui.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "uistatus.h"

namespace ui {

int MessagePopup(const char* title, const char* text);  // 0 once closed
int ConfirmPopup(const char* title, const char* text);  // 1 yes, 0 no

enum FileSelectResult : int { kFileCancelled = 0, kFileExisting = 1, kFileNewName = 2 };

// filter: a pattern of file names such as "*.ini". restrictExtension adds the
// filter's extension to a chosen name that lacks it. defaultDirectory,
// defaultName, filter and pathOut are local 8-bit bytes; title and buttonLabel
// are texts. Returns a FileSelectResult with the full path in pathOut
// (kErrArgument without a buffer; the path is cut to fit).
int FileSelectPopup(const char* defaultDirectory, const char* defaultName, const char* filter,
                    const char* title, const char* buttonLabel, bool restrictExtension, bool allowCancel,
                    bool allowMakeDirectory, char* pathOut, int size);

namespace testing {

enum class PopupKind { Message, Confirm, FileSelect };

struct PopupShown {
    PopupKind kind;
    std::string title;
    std::string text;         // message and confirmation
    std::string directory;    // file selection settings, as the bytes given
    std::string defaultName;
    std::string filter;
    std::string buttonLabel;
};

// While one exists, pop-ups show nothing and do not block: each takes the next
// queued answer of its own kind, or without one the harmless default (OK, no,
// cancel). Every pop-up is recorded.
class ScriptedPopups {
public:
    ScriptedPopups();
    ~ScriptedPopups();
    ScriptedPopups(const ScriptedPopups&) = delete;
    ScriptedPopups& operator=(const ScriptedPopups&) = delete;

    void AnswerOk();
    void AnswerYes();
    void AnswerNo();
    // `path` in local 8-bit bytes, as the user's choice comes from the file
    // system; relative paths are taken in the dialog's directory.
    void AnswerFile(const std::string& path);
    void AnswerCancel();

    // `f` (if any; an empty one removes it) sees every pop-up as it is shown,
    // before it takes its answer, so the program's state at that moment can be
    // checked.
    void OnShow(std::function<void(const PopupShown&)> f) { onShow_ = std::move(f); }

    const std::vector<PopupShown>& Shown() const { return shown_; }
    std::size_t PendingAnswers() const { return answers_.size(); }

    struct Answer {
        PopupKind kind;
        int result;
        std::string path;
    };
    // Used by the pop-ups.
    bool Take(PopupKind kind, Answer* out);
    void Record(PopupShown shown);

private:
    std::vector<Answer> answers_;
    std::vector<PopupShown> shown_;
    std::function<void(const PopupShown&)> onShow_;
    ScriptedPopups* previous_;
};

}  // namespace testing
}  // namespace ui
