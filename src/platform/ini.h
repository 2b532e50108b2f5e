// INI file kit: the one text form shared by the settings, parameter and
// hardware info files. Standard library only.
//
// File form (written, and accepted on reading):
//   [SECTION]<CR><LF>
//   key = value<CR><LF>
//   ...
//   <CR><LF>                      (a blank line after each section)
// Integers are signed decimal. Texts are written between double quotes with
// these escapes: \" \\ \r \n \t, and \xHH (two upper-case hex digits) for the
// other bytes below 0x20 and for 0x7F. Every other byte, 0x80..0xFF included,
// is written as it is: no code page conversion, so 0xB5 (micro sign in
// Windows-1252) stays 0xB5.
// A text whose quoted form is longer than 80 characters is written as the
// items "<key> Line0001", "<key> Line0002", ... each holding at most 80
// characters between its own quotes (an escape is never cut), and joined
// again when the text is read under <key>.
//
// Reading accepts CR LF, LF and CR line ends alike (mixed too), skips blank
// lines, comment lines (first non-blank character ';') and malformed lines,
// and ignores items before the first section. Section names and keys are looked up without
// regard to ASCII letter case and to blanks around them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct IniObject;
using IniText = IniObject*;

enum IniError : int {
    kIniErrArgument = -1,      // null object, name or buffer; empty name
    kIniErrBadName = -2,       // name holds a byte the file form cannot carry
    kIniErrNoMemory = -3,
    kIniErrOpen = -4,          // file cannot be opened for reading
    kIniErrRead = -5,
    kIniErrTooLarge = -6,      // over kIniMaxFileSize
    kIniErrNulByte = -7,       // not a text file
    kIniErrCreateTemp = -8,    // no temporary file beside the target
    kIniErrWrite = -9,         // e.g. disk full
    kIniErrSync = -10,
    kIniErrReplace = -11,      // temporary could not be renamed over the target
    kIniErrNotInteger = -12,
    kIniErrOutOfRange = -13,
};

inline constexpr std::size_t kIniMaxFileSize = 4u * 1024u * 1024u;
inline constexpr std::size_t kIniMaxLineText = 80;

// automaticSorting 0 keeps sections and keys in insertion order; otherwise
// they are written sorted by name (ignoring case). Null when out of memory.
IniText Ini_New(int automaticSorting);
void Ini_Dispose(IniText ini);

// Replaces the whole content of `ini` with the file. 0 ok, negative error;
// on error the object is left empty.
int Ini_ReadFromFile(IniText ini, const char* path);

// Writes a temporary file beside `path`, flushes it to disk and renames it
// over `path`, keeping the permissions of an existing target. On error the
// old file stays untouched, no temporary is left behind. 0 ok, negative error.
int Ini_WriteToFile(IniText ini, const char* path);

// Put on an existing key replaces its value where it stands; a new section or
// key is appended. 0 ok, negative error.
int Ini_PutInt(IniText ini, const char* section, const char* key, int value);
int Ini_PutString(IniText ini, const char* section, const char* key, const char* value);

// 1 found, 0 missing, negative: present but not an integer (kIniErrNotInteger)
// or outside the range of int (kIniErrOutOfRange); *value is only set on 1.
// Blanks and a sign before the digits are accepted, nothing after them.
int Ini_GetInt(IniText ini, const char* section, const char* key, int* value);

// 1 found, 0 missing, negative on a bad argument. The text is cut to fit and
// always terminated; quoted texts come back unescaped, others as they stand.
int Ini_GetStringIntoBuffer(IniText ini, const char* section, const char* key,
                            char* buffer, std::size_t bufferSize);

// A short English text for a negative result of the functions above.
const char* Ini_ErrorText(int errorCode);

// A text as the file holds it between its quotes (the quotes left out): the
// escapes above for control bytes, every other byte as it is. For showing a
// text that came from a sensor or a file where raw control bytes would act.
std::string Ini_EscapedText(std::string_view text);
