// Files written whole: a new file appears complete or not at all, and an old
// one is replaced only by a complete new one. Paths are local 8-bit bytes (ui.h).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "uistatus.h"

namespace ui {

inline constexpr const char* kNotRegularFileText = "not a regular file";

// Why a file written at `path` must not take the place of what is there, or
// null when it may: nothing is there yet, a regular file, or a folder (whose
// own error the write then tells). A device, a FIFO or a socket is never
// replaced, emptied or removed to make way for a file: as root a save would
// otherwise put a file in the place of /dev/null. A symbolic link counts as
// what it points to (its target is written). Standard library and POSIX only,
// for every writer of the panel and the command-line tool.
inline const char* ReplaceRefusal(const char* path) {
    struct stat st {};
    if (!path || !*path || ::stat(path, &st) != 0) return nullptr;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? nullptr : kNotRegularFileText;
}

// Writes `size` bytes to `path` through a temporary file beside it that
// replaces the target only once it is complete; a target ReplaceRefusal()
// refuses is left alone. kOk, or kErrArgument /
// kErrFile with the reason in LastErrorText().
int SaveWholeFile(const char* path, const char* data, std::size_t size);

// True when `path` names an existing file (not a folder).
bool FileExists(const char* path);

// A path as a text for the window (Windows-1252 bytes): characters that the
// text cannot hold become '?'.
std::string PathText(const char* path);

}  // namespace ui
