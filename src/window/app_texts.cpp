/*
 * Composes the program's file paths from the strings it is given, asking the caller's `exists`
 * callback where a choice depends on what is on disk. It creates no file or folder itself.
 */
#include "app_texts.h"

#include <cstdio>

#include "build_info.h"
#include "panel_window.h"

const char* BuildText() { return build_info::kBuildText; }

void JoinPath(char* dst, std::size_t size, const char* dir, const char* name) {
    const int n = std::snprintf(dst, size, "%s/%s", dir, name);
    // snprintf returns the length it needed without the terminator, so n equal to size is already
    // cut: "abc/defg" needs 8 and does not fit in 8 bytes.
    if (n < 0 || std::size_t(n) >= size) dst[0] = '\0';
}

FilePlaces ChooseFilePlaces(const char* programDir, bool programDirWritable, const char* home, const char* xdgConfigHome,
                            bool (*exists)(const char* path)) {
    FilePlaces p;
    char beside[kPathSize];
    JoinPath(beside, sizeof beside, programDir, kSettingsFileName);
    if (programDirWritable || !home || !*home) {
        std::snprintf(p.settingsRead, sizeof p.settingsRead, "%s", beside);
        std::snprintf(p.settingsWrite, sizeof p.settingsWrite, "%s", beside);
        std::snprintf(p.files, sizeof p.files, "%s", programDir);
        return p;
    }
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    char config[kPathSize];
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        std::snprintf(config, sizeof config, "%s/%s", xdgConfigHome, kConfigFolderName);
    else
        std::snprintf(config, sizeof config, "%s/.config/%s", home, kConfigFolderName);
    JoinPath(p.settingsWrite, sizeof p.settingsWrite, config, kSettingsFileName);
    // The user's own file wins over the one beside the program. With neither there, the write path
    // is also the read path.
    const bool own = exists && exists(p.settingsWrite);
    std::snprintf(p.settingsRead, sizeof p.settingsRead, "%s",
                  own || !(exists && exists(beside)) ? p.settingsWrite : beside);
    std::snprintf(p.files, sizeof p.files, "%s", home);
    return p;
}
