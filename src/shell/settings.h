// The panel's own settings file, "TB-Ridad.ini" beside the program.
#pragma once

#include <string>

class PanelApp;

// The settings file that existed at start-up but could not be read: its
// path (empty when there is none) and the system's reason.
struct UnreadSettingsFile {
    std::string path;
    std::string reason;
};

// Applies the file to the link settings, the ConnectPage and the main window.
// A missing or unreadable file gives the link defaults; one that exists but
// cannot be read is said on stderr and in the ConnectionLog. A window place
// or size that no screen can hold is not applied.
void ReadSettingsFile(PanelApp& app, const char* path);
// Takes the current values from the ConnectPage and the main window (they
// become the link settings) and replaces the file safely (temporary file,
// then rename). Returns 0, or the INI kit's negative code.
int WriteSettingsFile(PanelApp& app, const char* path);
// True when `path` is the settings file that existed at start-up but could
// not be read (and has not been written since): closing the window leaves it
// as it is. *reason, if given, gets the system's reason.
bool SettingsFileKept(const UnreadSettingsFile& unread, const char* path, const char** reason = nullptr);

