// Files of the file-reader harnesses: a scratch folder of this process, in
// /dev/shm where there is one so the runs do not wear the disk, removed at exit.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzz {

// The folder's name for the exit handler, which may run after the string is gone.
inline char g_scratchName[4096];

inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        std::string base = "/dev/shm";
        if (::access(base.c_str(), W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp && *tmp ? tmp : "/tmp";
        }
        std::string pattern = base + "/durax-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::snprintf(g_scratchName, sizeof g_scratchName, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_scratchName, ec);
        });
        return pattern;
    }();
    return dir;
}

inline std::string ScratchPath(const char* name) { return ScratchDir() + "/" + name; }

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
