// The program's own texts and places: product, build, its directory and files.
#pragma once

#include <cstddef>

inline constexpr std::size_t kPathSize = 4096;

struct ApplicationTexts {
    const char* productName = "DURAX-TB-Ridad";
    const char* buildText = nullptr;  // "Build: V<version>  <date>", from the build
    char programDirectory[kPathSize] = "";
    char settingsFilePath[kPathSize] = "";  // where the settings are written
    char filesDirectory[kPathSize] = "";    // first folder of the record, parameter and info files
    char recordFilePath[kPathSize] = "";
};

inline constexpr const char* kSettingsFileName = "TB-Ridad.ini";
inline constexpr const char* kRecordFileName = "RECORD.DAT";

// The build text of this program.
const char* BuildText();

// dir + "/" + name into dst; a path that does not fit is left empty rather
// than cut into another path.
void JoinPath(char* dst, std::size_t size, const char* dir, const char* name);

// Where the settings and the user's files go. Run from a folder it may write
// (a build folder), the program keeps everything beside itself. Installed
// (its folder read-only) it writes the settings to
// $XDG_CONFIG_HOME/durax-tb-ridad/ (else ~/.config/durax-tb-ridad/) and
// offers the home folder for files; it reads the settings from there, or,
// while there are none yet, from a file beside the program.
struct FilePlaces {
    char settingsRead[kPathSize] = "";
    char settingsWrite[kPathSize] = "";
    char files[kPathSize] = "";
};
inline constexpr const char* kConfigFolderName = "durax-tb-ridad";
FilePlaces ChooseFilePlaces(const char* programDir, bool programDirWritable, const char* home, const char* xdgConfigHome,
                            bool (*exists)(const char* path));
