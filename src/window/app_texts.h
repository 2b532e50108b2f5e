// The program's own texts and places: product, build, its directory and files.
#pragma once

#include <cstddef>

inline constexpr std::size_t kPathSize = 4096;

struct ApplicationTexts {
    const char* productName = "DURAX-TB-Ridad";
    const char* buildText = nullptr;  // "Build: V<version>  <date>", from the build
    char programDirectory[kPathSize] = "";
    char settingsFilePath[kPathSize] = "";
    char recordFilePath[kPathSize] = "";
};
extern ApplicationTexts App;

inline constexpr const char* kSettingsFileName = "TB-Ridad.ini";
inline constexpr const char* kRecordFileName = "RECORD.DAT";

// The build text of this program.
const char* BuildText();

// dir + "/" + name into dst; a path that does not fit is left empty rather
// than cut into another path.
void JoinPath(char* dst, std::size_t size, const char* dir, const char* name);
