// The panel's own settings file, "TB-Ridad.ini" beside the program.
#pragma once

// Applies the file to the link settings, the ConnectPage and the main window.
// A missing or unreadable file gives the link defaults.
void ReadSettingsFile(const char* path);
// Takes the current values from the ConnectPage and the main window (they
// become the link settings) and replaces the file safely (temporary file,
// then rename). Returns 0, or the INI kit's negative code.
int WriteSettingsFile(const char* path);
