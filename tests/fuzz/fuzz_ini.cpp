// The INI reader: the fuzzer's bytes are a file the kit reads.
//
// What it read must survive the kit's own writer: the file written from it
// reads back to the same values under every key the panel uses, and writing
// that again gives the same bytes. A text put under one of the panel's keys
// (the input itself, as a typed address or a firmware text would be) comes
// back unchanged, before and after the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_files.h"
#include "ini.h"

namespace {

struct Key {
    std::string section, key;
};

// The sections and keys of the settings, parameter and hardware info files.
std::vector<Key> panelKeys() {
    std::vector<Key> k = {
        {"CONNECTION", "COMM TYPE"},        {"CONNECTION", "RS232 PORT"},
        {"CONNECTION", "RS232 BAUDRATE"},   {"CONNECTION", "IP ADDRESS"},
        {"CONNECTION", "PORT NUMBER"},      {"IP ADDRESSES", "LIST ITEMS"},
        {"APPLICATION", "Panel max"},       {"APPLICATION", "Panel pos. x"},
        {"APPLICATION", "Panel width "},    {"APPLICATION", "GUI mmButtonState"},
        {"APPLICATION", "MAX/MIN State"},   {"SERVICE", "SERVICE CODE"},
        {"PARAMETER", "Power"},             {"PARAMETER", "Ext.IN0-Trigg-Mode"},
        {"PARAMETER", "Para26"},            {"CALIBDATA", "HW-TYPE:"},
        {"CALIBDATA", "XF-SIZE: "},         {"CALIBDATA", "UMSLOPE_x16384"},
        {"GENERAL INFO", "FILE TYPE:    "}, {"GENERAL INFO", "FIRMWARE VERSION:"},
        {"HARDWARE INFO", "DATA"},
    };
    for (int i = 1; i <= 10; ++i) k.push_back({"IP ADDRESSES", "IP ADDR " + std::to_string(i)});
    for (int i = 1; i <= 8; ++i) k.push_back({"COM PORTS", "COM" + std::to_string(i)});
    return k;
}

const std::vector<Key> kKeys = panelKeys();

struct Lookup {
    int intResult = 0, intValue = 0, textResult = 0;
    std::string text;
    bool operator==(const Lookup&) const = default;
};

Lookup lookUp(IniText ini, const Key& k) {
    Lookup l;
    l.intResult = Ini_GetInt(ini, k.section.c_str(), k.key.c_str(), &l.intValue);
    static char buffer[8192];
    l.textResult = Ini_GetStringIntoBuffer(ini, k.section.c_str(), k.key.c_str(), buffer, sizeof buffer);
    l.text = buffer;
    return l;
}

struct Ini {
    IniText ini = Ini_New(0);
    ~Ini() { Ini_Dispose(ini); }
};

std::string text(IniText ini, const char* section, const char* key) {
    static char buffer[8192];
    FUZZ_CHECK(Ini_GetStringIntoBuffer(ini, section, key, buffer, sizeof buffer) == 1);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string input = fuzz::ScratchPath("input.ini");
    static const std::string first = fuzz::ScratchPath("first.ini");
    static const std::string second = fuzz::ScratchPath("second.ini");
    fuzz::WriteFile(input, data, size);

    Ini a, b;
    FUZZ_CHECK(a.ini && b.ini);
    if (Ini_ReadFromFile(a.ini, input.c_str()) != 0) return 0;
    FUZZ_CHECK(Ini_WriteToFile(a.ini, first.c_str()) == 0);
    FUZZ_CHECK(Ini_ReadFromFile(b.ini, first.c_str()) == 0);
    for (const Key& k : kKeys) FUZZ_CHECK(lookUp(a.ini, k) == lookUp(b.ini, k));
    FUZZ_CHECK(Ini_WriteToFile(b.ini, second.c_str()) == 0);
    FUZZ_CHECK(fuzz::ReadFile(first) == fuzz::ReadFile(second));

    // The input as a text of the panel's own, cut at a NUL as a C string is,
    // and to a few lines of the file (longer adds time, not cases).
    const std::string value(reinterpret_cast<const char*>(data),
                            strnlen(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 300)));
    const Key puts[] = {{"COM PORTS", "COM3"},
                        {"GENERAL INFO", "FILE TYPE:    "},
                        {"GENERAL INFO", "FIRMWARE VERSION:"},
                        {"NEW SECTION", "IP ADDR 1"}};
    for (const Key& k : puts) {
        FUZZ_CHECK(Ini_PutString(a.ini, k.section.c_str(), k.key.c_str(), value.c_str()) == 0);
        FUZZ_CHECK(text(a.ini, k.section.c_str(), k.key.c_str()) == value);
    }
    const int number = int(size * 2654435761u);
    FUZZ_CHECK(Ini_PutInt(a.ini, "SERVICE", "SERVICE CODE", number) == 0);
    FUZZ_CHECK(Ini_WriteToFile(a.ini, first.c_str()) == 0);
    FUZZ_CHECK(Ini_ReadFromFile(b.ini, first.c_str()) == 0);
    for (const Key& k : puts) FUZZ_CHECK(text(b.ini, k.section.c_str(), k.key.c_str()) == value);
    int back = 0;
    FUZZ_CHECK(Ini_GetInt(b.ini, "SERVICE", "SERVICE CODE", &back) == 1 && back == number);
    return 0;
}
