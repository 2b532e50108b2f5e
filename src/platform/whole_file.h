// Files written whole: a new file appears complete or not at all, and an old
// one is replaced only by a complete new one. Paths are local 8-bit bytes (ui.h).
#pragma once

#include <cstddef>
#include <string>

#include "uistatus.h"

namespace ui {

// Writes `size` bytes to `path` through a temporary file beside it that
// replaces the target only once it is complete. kOk, or kErrArgument /
// kErrFile with the reason in LastErrorText().
int SaveWholeFile(const char* path, const char* data, std::size_t size);

// True when `path` names an existing file (not a folder).
bool FileExists(const char* path);

// A path as a text for the window (Windows-1252 bytes): characters that the
// text cannot hold become '?'.
std::string PathText(const char* path);

}  // namespace ui
