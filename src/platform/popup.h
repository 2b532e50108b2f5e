// Modal pop-ups: message, yes/no confirmation, file selection. Texts are
// Windows-1252 bytes like everywhere in the widget layer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "uistatus.h"

namespace ui {

int MessagePopup(const char* title, const char* text);  // 0 once closed
int ConfirmPopup(const char* title, const char* text);  // 1 yes, 0 no

enum FileSelectResult : int { kFileCancelled = 0, kFileExisting = 1, kFileNewName = 2 };

// filter: a pattern such as "*.ini". restrictExtension adds the filter's
// extension to a chosen name that lacks it. Returns a FileSelectResult with the
// full path in pathOut (kErrArgument without a buffer; the path is cut to fit).
int FileSelectPopup(const char* defaultDirectory, const char* defaultName, const char* filter,
                    const char* title, const char* buttonLabel, bool restrictExtension, bool allowCancel,
                    bool allowMakeDirectory, char* pathOut, int size);

namespace testing {

enum class PopupKind { Message, Confirm, FileSelect };

struct PopupShown {
    PopupKind kind;
    std::string title;
    std::string text;         // message and confirmation
    std::string directory;    // file selection settings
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
    void AnswerFile(const std::string& path);  // relative paths are taken in the dialog's directory
    void AnswerCancel();

    const std::vector<PopupShown>& Shown() const { return shown_; }
    std::size_t PendingAnswers() const { return answers_.size(); }

    struct Answer {
        PopupKind kind;
        int result;
        std::string path;
    };
    // Used by the pop-ups.
    bool Take(PopupKind kind, Answer* out);
    void Record(PopupShown shown) { shown_.push_back(std::move(shown)); }

private:
    std::vector<Answer> answers_;
    std::vector<PopupShown> shown_;
    ScriptedPopups* previous_;
};

}  // namespace testing
}  // namespace ui
