/*
 * Holds an INI text as sections of key/value items in memory, reads it from a file and writes it
 * back. Lookups ignore case and outer blanks: names and keys are reduced to a canonical form,
 * which the hash indexes map to positions in the vectors, so whatever changes a vector must keep
 * its index in step. Reading cuts the file into lines and feeds them to parseLine; the put
 * functions meet in put(), which splits long texts over numbered "Line" items that lookUp() joins
 * again. Writing serializes everything first, then replaces the target through a temporary file in
 * the same directory. Failures come back as negative codes, and the getters return 1 for found and
 * 0 for not found.
 */
#include "ini.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One "key = value" line. The flag `quoted` decides how serialize() writes the value: escaped
// between quotes, or as it stands.
struct Item {
    std::string key;    // as put or as read (trimmed)
    std::string canon;  // lookup form, see canonicalKey()
    std::string value;  // unescaped
    bool quoted = false;
};

// Items stay in the order they were added or read; `index` must hold the position of each one
// under its canonical key.
struct Section {
    std::string name;
    std::vector<Item> items;
    std::unordered_map<std::string, std::size_t> index;  // canon -> items[]

    // Needed after an insert or erase in the middle of `items`, since that shifts the positions of
    // the items behind it. A plain append can add its single index entry instead.
    void reindex()
    {
        index.clear();
        for (std::size_t i = 0; i < items.size(); ++i)
            index.emplace(items[i].canon, i);
    }
};

}  // namespace

// Sections are only appended or cleared all together, so the positions in `index` stay right
// without a rebuild. Pointers and references to a Section do not: adding a section may move the
// vector's storage.
struct IniObject {
    bool sorted = false;
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> index;  // lower-case name -> sections[]

    // Leaves `sorted` alone, so an object keeps its setting when another file is read into it.
    void clear()
    {
        sections.clear();
        index.clear();
    }
};

namespace {

// The blank belongs to the word: put() adds these five characters to a key when it splits a text
// and takes the same five off to get the key back.
constexpr std::string_view kLineWord = " Line";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// ASCII only and independent of the locale. Bytes from 0x80 up pass unchanged, so accented letters
// in names must match in case.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowerTrimmed(std::string_view s)
{
    s = trim(s);
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// False for empty text, which keeps "key line" without a number from counting as a split line and
// a lone "-" from counting as an integer.
bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Lower case, trimmed, and for the items of a split text exactly one blank
// before "line": a key written with trailing blanks, such as "FILE TYPE:    ",
// gives "FILE TYPE:     Line0001", which must still belong to "file type:".
std::string canonicalKey(std::string_view key)
{
    std::string k = lowerTrimmed(key);
    std::size_t digits = 0;
    while (digits < k.size() && k[k.size() - 1 - digits] >= '0' && k[k.size() - 1 - digits] <= '9')
        ++digits;
    // The writer pads line numbers to four digits, so a shorter run is an ordinary key. The size
    // test leaves room for "line" and at least one character before it, which makes k[word - 1]
    // below a valid index.
    if (digits < 4 || k.size() < digits + 5)
        return k;
    // Index of the "l" of "line". For "file type:     line0001" (23 characters, 4 digits) it is
    // 15; the text before it trims to "file type:" and the result is "file type: line0001".
    const std::size_t word = k.size() - digits - 4;
    if (k.compare(word, 4, "line") != 0 || !isBlank(k[word - 1]))
        return k;
    std::string_view base = trim(std::string_view(k).substr(0, word));
    if (base.empty())
        return k;
    return std::string(base) + " line" + k.substr(k.size() - digits);
}

// Must give the same form that canonicalKey() gives for a split line's key, because lookUp() finds
// the lines by it. Number 7 gives "line0007"; from 10000 on the number simply gets longer.
std::string lineKeyCanon(const std::string& baseCanon, int number)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return baseCanon + " line" + digits;
}

// For the base "file type:" (n = 10) the canon "file type: line0001" matches: " line" stands at 10
// and only digits follow from 15.
bool isLineOf(const std::string& canon, const std::string& baseCanon)
{
    const std::size_t n = baseCanon.size();
    return canon.size() > n + 5 && canon.compare(0, n, baseCanon) == 0 &&
           canon.compare(n, 5, " line") == 0 && allDigits(std::string_view(canon).substr(n + 5));
}

// A line break inside the name would split the header into two lines when the file is read back.
int checkSection(const char* section)
{
    if (!section)
        return kIniErrArgument;
    std::string_view s = trim(section);
    if (s.empty())
        return kIniErrArgument;
    if (s.find_first_of("\r\n") != std::string_view::npos)
        return kIniErrBadName;
    return 0;
}

// A key must come back as the same key: no line breaks, no '=' (the first one
// ends the key), and nothing a reader would take for a section or a comment.
int checkKey(const char* key)
{
    if (!key)
        return kIniErrArgument;
    std::string_view k = trim(key);
    if (k.empty())
        return kIniErrArgument;
    if (k.find_first_of("\r\n=") != std::string_view::npos || k.front() == '[' || k.front() == ';')
        return kIniErrBadName;
    return 0;
}

// Null when there is no such section. The pointer holds only until a section is added.
Section* findSection(IniObject* ini, std::string_view name)
{
    auto it = ini->index.find(lowerTrimmed(name));
    return it == ini->index.end() ? nullptr : &ini->sections[it->second];
}

// Finds or creates. A header that occurs twice in a file therefore continues the first section of
// that name, and the first spelling is kept. The returned reference is subject to the same limit
// as the pointer from findSection().
Section& sectionFor(IniObject* ini, std::string_view name)
{
    std::string lower = lowerTrimmed(name);
    auto it = ini->index.find(lower);
    if (it != ini->index.end())
        return ini->sections[it->second];
    ini->sections.push_back(Section{std::string(name), {}, {}});
    ini->index.emplace(std::move(lower), ini->sections.size() - 1);
    return ini->sections.back();
}

const Item* findItem(const Section& s, const std::string& canon)
{
    auto it = s.index.find(canon);
    return it == s.index.end() ? nullptr : &s.items[it->second];
}

// Takes an unsigned char so that bytes from 0x80 up are not negative and do not fall under the
// control character test; they are written raw. Other control characters become four characters,
// for example 0x1B gives \x1B. unquote() must understand each form produced here.
void appendEscaped(std::string& out, unsigned char c)
{
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (c < 0x20 || c == 0x7F) {
        static const char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
        return;
    }
    out += char(c);
}

std::string escaped(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 2);
    for (char c : value)
        appendEscaped(out, static_cast<unsigned char>(c));
    return out;
}

// Value 0 to 15 for a hex digit in either case, -1 for anything else.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// `text` starts at the opening quote. Anything after the closing quote is
// ignored; an escape the writer never produces is kept as it stands. False
// when the closing quote is missing (a truncated line).
bool unquote(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            return true;
        // A backslash as the very last character has nothing to escape and is taken literally; the
        // loop then ends without a closing quote.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text[i + 1];
        switch (e) {
        case '"': out += '"'; ++i; continue;
        case '\\': out += '\\'; ++i; continue;
        case 'r': out += '\r'; ++i; continue;
        case 'n': out += '\n'; ++i; continue;
        case 't': out += '\t'; ++i; continue;
        default: break;
        }
        // Both digits must be present: \x41 gives 4 * 16 + 1 = 65, the letter A.
        if (e == 'x' && i + 3 < text.size()) {
            const int hi = hexValue(text[i + 2]);
            const int lo = hexValue(text[i + 3]);
            // A NUL would cut the text short for every C caller.
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                out += char(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        // Not a known escape: only the backslash is added here, and the next turns of the loop add
        // the characters after it as plain text.
        out += c;
    }
    return false;
}

// The quoted text cut into pieces of at most kIniMaxLineText characters,
// never inside an escape, so each piece unquotes on its own.
std::vector<std::string> splitEscaped(std::string_view value)
{
    std::vector<std::string> pieces(1);
    std::string token;
    for (char c : value) {
        token.clear();
        appendEscaped(token, static_cast<unsigned char>(c));
        // A token is one, two or four characters long and moves to the next piece whole. With one
        // character left in a piece, an escaped line feed (two characters) opens a new piece. The
        // limit counts escaped characters, not those of the value.
        if (pieces.back().size() + token.size() > kIniMaxLineText)
            pieces.emplace_back();
        pieces.back() += token;
    }
    return pieces;
}

// Replaces the key's item, or the items of its split text, by `fresh` at the
// place of the first old one; appends when the key is new.
void putItems(Section& s, const std::string& baseCanon, std::vector<Item>&& fresh)
{
    std::size_t at = s.items.size();
    bool erased = false;
    // The index does not advance after an erase, because the next item has moved into the same
    // place.
    for (std::size_t i = 0; i < s.items.size();) {
        const std::string& c = s.items[i].canon;
        if (c == baseCanon || isLineOf(c, baseCanon)) {
            at = std::min(at, i);
            s.items.erase(s.items.begin() + std::ptrdiff_t(i));
            erased = true;
        } else {
            ++i;
        }
    }
    // A new key in a single item goes to the end and shifts nothing, so one index entry is enough
    // and the rebuild is saved.
    if (!erased && fresh.size() == 1) {
        s.items.push_back(std::move(fresh.front()));
        s.index.emplace(s.items.back().canon, s.items.size() - 1);
        return;
    }
    // When nothing was erased, `at` is still the size of the list, so the lines of a new split
    // text are appended.
    s.items.insert(s.items.begin() + std::ptrdiff_t(at), std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
    s.reindex();
}

// Checks the names, settles the spelling of the key, builds the one item or the several lines of a
// split text, and hands them to putItems(). The section is created only after the items are built.
// Unquoted values are not split.
int put(IniText ini, const char* section, const char* key, std::string_view value, bool quoted)
{
    if (!ini)
        return kIniErrArgument;
    if (int rc = checkSection(section); rc < 0)
        return rc;
    if (int rc = checkKey(key); rc < 0)
        return rc;
    try {
        const std::string baseCanon = canonicalKey(key);
        // A replaced item keeps the spelling it was first written with.
        std::string keyText = key;
        // The spelling is copied into keyText, so it stays valid when sectionFor() and putItems()
        // later move or erase the items it came from.
        if (const Section* s = findSection(ini, section)) {
            if (const Item* old = findItem(*s, baseCanon)) {
                keyText = old->key;
            } else if (const Item* first = findItem(*s, lineKeyCanon(baseCanon, 1))) {
                // "<key> Line0001": drop the digits, "Line" and its one blank.
                std::string_view k = first->key;
                while (!k.empty() && k.back() >= '0' && k.back() <= '9')
                    k.remove_suffix(1);
                // A first line with the key "FILE TYPE:     Line0001" loses the digits and then "
                // Line", which leaves "FILE TYPE:" with four of its five blanks. Adding " Line"
                // again for the new lines gives the old spelling.
                keyText = k.substr(0, k.size() - kLineWord.size());
            }
        }
        std::vector<Item> fresh;
        std::vector<std::string> pieces;
        // The length that counts is the escaped one, as that is what stands in the file: a text of
        // quotes or tabs doubles in size and is split at half the length.
        if (quoted && escaped(value).size() > kIniMaxLineText)
            pieces = splitEscaped(value);
        if (pieces.empty()) {
            fresh.push_back(Item{keyText, baseCanon, std::string(value), quoted});
        } else {
            std::string rest;
            for (std::size_t n = 0; n < pieces.size(); ++n) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%04d", int(n + 1));
                std::string lineKey = keyText + std::string(kLineWord) + digits;
                std::string canon = canonicalKey(lineKey);
                // The items in memory hold unescaped text, so each piece is turned back;
                // serialize() escapes it again.
                unquote("\"" + pieces[n] + "\"", rest);
                fresh.push_back(Item{std::move(lineKey), std::move(canon), rest, true});
            }
        }
        putItems(sectionFor(ini, section), baseCanon, std::move(fresh));
    } catch (const std::bad_alloc&) {
        return kIniErrNoMemory;
    }
    return 0;
}

// The item's text, or the joined texts of its split lines; false if neither.
bool lookUp(IniText ini, const char* section, const char* key, std::string& out)
{
    Section* s = findSection(ini, section);
    if (!s)
        return false;
    const std::string baseCanon = canonicalKey(key);
    if (const Item* item = findItem(*s, baseCanon)) {
        out = item->value;
        return true;
    }
    out.clear();
    int n = 1;
    // Counts up from 1 and stops at the first missing number, so the order of the lines in the
    // file does not matter, but lines after a gap are not joined.
    for (const Item* line; (line = findItem(*s, lineKeyCanon(baseCanon, n))) != nullptr; ++n)
        out += line->value;
    return n > 1;
}

// Handles one line without its line end. `current` is the section that items go to, null before
// the first header; `scratch` is only a buffer that the caller keeps between lines to save
// allocations. Comments and lines that cannot be understood are skipped without an error.
void parseLine(IniObject* ini, std::string_view line, Section*& current, std::string& scratch)
{
    line = trim(line);
    if (line.empty() || line.front() == ';')
        return;
    if (line.front() == '[') {
        std::string_view name = line.size() >= 2 && line.back() == ']'
                                    ? trim(line.substr(1, line.size() - 2))
                                    : std::string_view();
        // A broken header: its items cannot be told apart from the section before.
        current = name.empty() ? nullptr : &sectionFor(ini, name);
        return;
    }
    if (!current)
        return;
    // The first '=' ends the key; later ones belong to the value, so "a = b=c" gives the key "a"
    // and the value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view text = trim(line.substr(eq + 1));
    if (key.empty())
        return;
    bool quoted = false;
    if (!text.empty() && text.front() == '"') {
        // A line without its closing quote is dropped whole, so an earlier item with the same key
        // keeps its value.
        if (!unquote(text, scratch))
            return;
        quoted = true;
    } else {
        scratch.assign(text);
    }
    std::string canon = canonicalKey(key);
    auto it = current->index.find(canon);
    // For a repeated key the last value wins, while the place and the spelling of the first one
    // stay.
    if (it != current->index.end()) {
        Item& old = current->items[it->second];
        old.value = scratch;
        old.quoted = quoted;
        return;
    }
    current->items.push_back(Item{std::string(key), canon, scratch, quoted});
    current->index.emplace(std::move(canon), current->items.size() - 1);
}

// Returns 0 with the whole file in `data`, or a negative code, in which case `data` may hold a
// part of the file.
int readWhole(const char* path, std::string& data)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return kIniErrOpen;
    int rc = 0;
    char chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        data.append(chunk, got);
        // Tested after each chunk, so a huge file costs at most one chunk more than the limit.
        if (data.size() > kIniMaxFileSize) {
            rc = kIniErrTooLarge;
            break;
        }
        // A short count means either the end of the file or a read error; only ferror() tells them
        // apart.
        if (got < sizeof chunk) {
            if (std::ferror(f))
                rc = kIniErrRead;
            break;
        }
    }
    std::fclose(f);
    if (rc == 0 && std::memchr(data.data(), '\0', data.size()))
        rc = kIniErrNulByte;
    return rc;
}

// Sorting works on lists of pointers, so the object keeps its own order and only the written text
// is sorted. Items are compared by canonical key, which places the zero-padded lines of a split
// text one after another in number order.
std::string serialize(const IniObject* ini)
{
    std::vector<const Section*> sections;
    for (const Section& s : ini->sections)
        sections.push_back(&s);
    auto byName = [](std::string_view a, std::string_view b) { return lowerTrimmed(a) < lowerTrimmed(b); };
    if (ini->sorted)
        std::stable_sort(sections.begin(), sections.end(),
                         [&](const Section* a, const Section* b) { return byName(a->name, b->name); });
    std::string out;
    for (const Section* s : sections) {
        out += '[';
        out += s->name;
        out += "]\r\n";
        std::vector<const Item*> items;
        for (const Item& i : s->items)
            items.push_back(&i);
        if (ini->sorted)
            std::stable_sort(items.begin(), items.end(),
                             [](const Item* a, const Item* b) { return a->canon < b->canon; });
        for (const Item* i : items) {
            out += i->key;
            out += " = ";
            if (i->quoted) {
                out += '"';
                out += escaped(i->value);
                out += '"';
            } else {
                out += i->value;
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

// write() may take only part of the data or be interrupted by a signal, so the loop goes on from
// where it stopped. A result of 0 counts as a failure, as the loop might otherwise not end.
bool writeAll(int fd, const std::string& data)
{
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// A link is replaced through what it points to, so the link itself survives.
std::string resolvedTarget(const char* path)
{
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path, nullptr)) {
            std::string out(real);
            std::free(real);
            return out;
        }
    }
    return path;
}

// A rename is a change to the directory, so the directory has to be synced too for the new file to
// survive a power failure. Failures are ignored: by then the file is already replaced. The
// directory is "/a" for "/a/b", "/" for "/b" and "." for a bare name.
void syncDirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// Returns null when memory runs out. The sorting flag takes effect only when the text is written.
IniText Ini_New(int automaticSorting)
{
    IniText ini = new (std::nothrow) IniObject;
    if (ini)
        ini->sorted = automaticSorting != 0;
    return ini;
}

void Ini_Dispose(IniText ini) { delete ini; }

// The old content is dropped before the file is opened, so after a failed read the object is
// empty. Only a null argument leaves it untouched.
int Ini_ReadFromFile(IniText ini, const char* path)
{
    if (!ini || !path)
        return kIniErrArgument;
    ini->clear();
    try {
        std::string data;
        if (int rc = readWhole(path, data); rc < 0)
            return rc;
        std::string_view rest(data);
        // A UTF-8 byte order mark would hide the '[' of a first header, and the items below it
        // would be dropped for want of a section.
        if (rest.substr(0, 3) == "\xEF\xBB\xBF")
            rest.remove_prefix(3);
        Section* current = nullptr;
        std::string scratch;
        // CR LF, LF and a lone CR (files from older Macs and some editors) all
        // end a line; a text value never holds a raw CR or LF (the writer
        // escapes them), so no value is cut.
        while (!rest.empty()) {
            const std::size_t end = rest.find_first_of("\r\n");
            const std::string_view line = rest.substr(0, end);
            std::size_t next = rest.size();
            if (end != std::string_view::npos)
                next = rest.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
            rest.remove_prefix(next);
            parseLine(ini, line, current, scratch);
        }
    } catch (const std::bad_alloc&) {
        ini->clear();
        return kIniErrNoMemory;
    }
    return 0;
}

// The target is either replaced as a whole or left as it was. The temporary file lies beside it
// because rename() can replace a file in one step only within one file system.
int Ini_WriteToFile(IniText ini, const char* path)
{
    if (!ini || !path || !*path)
        return kIniErrArgument;
    std::string data;
    std::string target;
    std::vector<char> temp;
    try {
        data = serialize(ini);
        target = resolvedTarget(path);
        const std::string pattern = target + ".XXXXXX";
        temp.assign(pattern.begin(), pattern.end());
        temp.push_back('\0');
    } catch (const std::bad_alloc&) {
        return kIniErrNoMemory;
    }

    // mkstemp() creates files that only the owner can use, so the mode is worked out here: that of
    // the file being replaced, or for a new file what a plain create would give, for example 0644
    // with a umask of 022.
    mode_t mode;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so the second call puts the old value back.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return kIniErrCreateTemp;
    ::fchmod(fd, mode);  // a file we may not chmod is still a good file

    // The data must be on the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file. The first error is the one reported, and a failed close()
    // counts too, since some file systems report write errors only there.
    int rc = 0;
    if (!writeAll(fd, data))
        rc = kIniErrWrite;
    else if (::fsync(fd) != 0)
        rc = kIniErrSync;
    if (::close(fd) != 0 && rc == 0)
        rc = kIniErrWrite;
    if (rc == 0 && ::rename(temp.data(), target.c_str()) != 0)
        rc = kIniErrReplace;
    if (rc < 0) {
        ::unlink(temp.data());
        return rc;
    }
    syncDirectoryOf(target);
    return 0;
}

// Stored without quotes. to_chars() adds no terminating NUL, so the length comes from res.ptr; the
// longest text, "-2147483648", has 11 characters.
int Ini_PutInt(IniText ini, const char* section, const char* key, int value)
{
    char text[16];
    const auto res = std::to_chars(text, text + sizeof text, value);
    return put(ini, section, key, std::string_view(text, std::size_t(res.ptr - text)), false);
}

int Ini_PutString(IniText ini, const char* section, const char* key, const char* value)
{
    if (!value)
        return kIniErrArgument;
    return put(ini, section, key, value, true);
}

// `*value` is written only when 1 is returned, so a caller can put a default there first. Quoted
// values are accepted as well, because only the text is looked at.
int Ini_GetInt(IniText ini, const char* section, const char* key, int* value)
{
    if (!ini || !section || !key || !value)
        return kIniErrArgument;
    std::string text;
    try {
        if (!lookUp(ini, section, key, text))
            return 0;
    } catch (const std::bad_alloc&) {
        return kIniErrNoMemory;
    }
    std::string_view s = trim(text);
    // from_chars() accepts a minus but no plus, so a plus is taken off by hand. After a plus no
    // other sign is allowed: "+5" gives 5, while "+-5" is not an integer.
    const bool plus = !s.empty() && s.front() == '+';
    if (plus)
        s.remove_prefix(1);
    const std::string_view digits = (!plus && !s.empty() && s.front() == '-') ? s.substr(1) : s;
    if (!allDigits(digits))
        return kIniErrNotInteger;
    int parsed = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), parsed);
    if (res.ec == std::errc::result_out_of_range)
        return kIniErrOutOfRange;
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return kIniErrNotInteger;
    *value = parsed;
    return 1;
}

// A text too long for the buffer is cut to fit and still returns 1: "hello" in a buffer of 4 bytes
// becomes "hel". The buffer is an empty string when the key is missing or memory runs out, and
// untouched after an argument error.
int Ini_GetStringIntoBuffer(IniText ini, const char* section, const char* key, char* buffer,
                            std::size_t bufferSize)
{
    if (!ini || !section || !key || !buffer || bufferSize == 0)
        return kIniErrArgument;
    std::string text;
    try {
        if (!lookUp(ini, section, key, text)) {
            buffer[0] = '\0';
            return 0;
        }
    } catch (const std::bad_alloc&) {
        buffer[0] = '\0';
        return kIniErrNoMemory;
    }
    const std::size_t n = std::min(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 1;
}

// Returns a constant string that the caller must not free, also for codes it does not know.
const char* Ini_ErrorText(int errorCode)
{
    switch (errorCode) {
    case 0: return "no error";
    case kIniErrArgument: return "invalid argument (missing object, name or buffer)";
    case kIniErrBadName: return "section or key name holds a line break, '=' or a leading '[' or ';'";
    case kIniErrNoMemory: return "out of memory";
    case kIniErrOpen: return "the file cannot be opened";
    case kIniErrRead: return "the file cannot be read";
    case kIniErrTooLarge: return "the file is too large for an INI file (over 4 MiB)";
    case kIniErrNulByte: return "the file holds NUL bytes: not a text file";
    case kIniErrCreateTemp: return "cannot create a temporary file in the target directory";
    case kIniErrWrite: return "writing the file failed (disk full?)";
    case kIniErrSync: return "the file could not be flushed to disk";
    case kIniErrReplace: return "the file could not be replaced by the new one";
    case kIniErrNotInteger: return "the value is not an integer";
    case kIniErrOutOfRange: return "the integer value is out of range";
    default: return "unknown INI error";
    }
}

// Gives the text as it would stand between the quotes in a file, without the quotes and without
// splitting it into lines.
std::string Ini_EscapedText(std::string_view text)
{
    return escaped(text);
}
