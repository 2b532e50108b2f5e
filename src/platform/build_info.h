// The product's name and build text, the same for the panel and the
// command-line tool. DURAX_VERSION and DURAX_BUILD_DATE come from the build
// (the target durax_build_info).
#pragma once

#if !defined(DURAX_VERSION) || !defined(DURAX_BUILD_DATE)
#error "build_info.h needs the target durax_build_info"
#endif

namespace build_info {

inline constexpr const char kProductName[] = "DURAX-TB-Ridad";
// "Build: V<version>  <date>", two blanks before the date.
inline constexpr const char kBuildText[] = "Build: V" DURAX_VERSION "  " DURAX_BUILD_DATE;
// The version line of the hardware info file: the name, one blank, the build text.
inline constexpr const char kVersionLine[] = "DURAX-TB-Ridad Build: V" DURAX_VERSION "  " DURAX_BUILD_DATE;

}  // namespace build_info
