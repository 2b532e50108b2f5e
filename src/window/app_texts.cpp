#include "app_texts.h"

#include <cstdio>

ApplicationTexts App{"DURAX-TB-Ridad", BuildText()};

const char* BuildText() { return "Build: V" DURAX_VERSION "  " DURAX_BUILD_DATE; }

void JoinPath(char* dst, std::size_t size, const char* dir, const char* name) {
    const int n = std::snprintf(dst, size, "%s/%s", dir, name);
    if (n < 0 || std::size_t(n) >= size) dst[0] = '\0';
}
