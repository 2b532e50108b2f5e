/*
 * Turns the INI text of the gateway's configuration into a checked GatewayConfig, or into one
 * error text with file and line. Loading reads the file whole, then the text is split into
 * sections of raw key and value strings, where syntax errors, unknown names and duplicates are
 * refused. Only after that do the section checks convert values, [gateway] first, then [broker],
 * then the sensors in file order, all filling one local configuration. The first problem ends the
 * work through a shared Failure, and the caller's configuration is assigned only when everything
 * passed.
 */
#include "config.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

const char* AcquisitionModeName(AcquisitionMode mode) {
    switch (mode) {
    case AcquisitionMode::Run: return "run";
    case AcquisitionMode::Trigger: return "trigger";
    case AcquisitionMode::Timed: return "timed";
    }
    return "run";
}

namespace {

// A configuration or password file larger than this is no such file.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

struct Failure {
    int line;
    std::string what;
};

// Strips spaces, tabs and carriage returns at both ends, so files with CR LF line ends read like
// those with LF. A text of nothing but blanks gives an empty one.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// The line without a comment: one starts at the line's first non-blank '#'
// or ';', or at a '#' or ';' after a blank.
std::string StripComment(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '#' && line[i] != ';') continue;
        bool start = true;
        for (std::size_t j = 0; j < i; ++j)
            if (line[j] != ' ' && line[j] != '\t') start = false;
        // For i = 0 the inner loop does not run and start stays true, so line[i - 1] is not
        // evaluated there. A mark inside a word stays: 'a#b' is kept whole, while 'a #b' is cut to
        // 'a ' and the caller trims the rest.
        if (start || line[i - 1] == ' ' || line[i - 1] == '\t') return line.substr(0, i);
    }
    return line;
}

// A value shown in an error: cut, and with bytes that are not printable ASCII
// as '?', so a stray binary file shows as one readable line.
std::string Shown(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size() && i < 60; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    if (value.size() > 60) out += "...";
    return out;
}

// A decimal whole number with an optional sign, from low to high inclusive. Anything else, blanks
// included, gives false and leaves out untouched. Callers that want no sign have to refuse it
// themselves, as ParseWord and the tcp port do.
bool ParseInteger(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty() || text.size() > 20) return false;
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') i = 1;
    if (i >= text.size()) return false;
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
    // strtoll reports overflow through errno, so it is cleared first. The length limit lets
    // 99999999999999999999 through, twenty digits and beyond long long; without the errno test it
    // would count as the largest value.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

// Decimal or 0x hexadecimal, 0 .. 65535.
bool ParseWord(const std::string& text, std::uint16_t& out) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string digits = text.substr(2);
        if (digits.empty() || digits.size() > 4) return false;
        unsigned v = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            // For 0x1F the value goes 1, then 1 * 16 + 15 = 31. Four digits reach 65535 at most,
            // so the cast below loses nothing.
            v = v * 16 + static_cast<unsigned>(d);
        }
        out = static_cast<std::uint16_t>(v);
        return true;
    }
    long long v;
    // The sign tests are needed because ParseInteger would take '+5' or '-0'. A leading zero does
    // not mean octal: '010' is ten.
    if (text.empty() || text[0] == '-' || text[0] == '+' || !ParseInteger(text, 0, 65535, v)) return false;
    out = static_cast<std::uint16_t>(v);
    return true;
}

// Plain decimal seconds such as '0.5'. Only digits and points get to strtod, so signs, exponents,
// hexadecimal and words like 'inf', which strtod would accept, are refused. The range is left to
// the caller.
bool ParseSeconds(const std::string& text, double& out) {
    if (text.empty() || text.size() > 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use: '1.2.3' leaves '.3' and a lone '.' is
    // left whole, so both are refused here.
    if (*end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// True for a space, an ASCII control character or DEL. The unsigned char matters: where char is
// signed, bytes from 0x80 up would be negative and count as blanks, refusing UTF-8 text.
bool HasControlOrBlank(const std::string& s) {
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return true;
    }
    return false;
}

std::string FolderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return "";
    return file.substr(0, slash + 1);
}

// An empty path stays empty instead of becoming the folder. With the file '/etc/gw/main.conf',
// 'data' becomes '/etc/gw/data'; with a bare file name it stays 'data', relative to the working
// directory.
std::string Resolve(const std::string& file, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return FolderOf(file) + path;
}

// Reads a whole regular file of at most kMaxFileBytes; errno's text on failure.
bool ReadSmallFile(const std::string& path, std::string& out, std::string& why) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. A directory opens without
    // error, and then the read fails and gives the reason.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxFileBytes) {
            why = "larger than 1 MiB";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

struct Entry {
    std::string value;
    int line;
};

struct Section {
    std::string kind;  // "gateway", "broker", "sensor"
    std::string name;  // sensor only
    int line = 0;
    std::map<std::string, Entry> keys;
};

// A new key must be added here and read in the matching Check function: without the entry
// ReadSections refuses it, without the reading it would be accepted and ignored.
const char* const kGatewayKeys[] = {"prefix", "store", "store_max_bytes"};
const char* const kBrokerKeys[] = {"host", "port", "client_id", "keepalive", "tls_ca_file", "username",
                                   "password_file"};
const char* const kSensorKeys[] = {"tcp", "serial", "baud", "acquisition", "interval", "service_code"};

template <std::size_t N>
bool Known(const char* const (&keys)[N], const std::string& key) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

bool KnownKey(const std::string& kind, const std::string& key) {
    if (kind == "gateway") return Known(kGatewayKeys, key);
    if (kind == "broker") return Known(kBrokerKeys, key);
    return Known(kSensorKeys, key);
}

// The lines into sections; syntax, unknown sections and keys, keys given twice.
bool ReadSections(const std::string& text, std::vector<Section>& sections, int& lastLine, Failure& fail) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    // Points into the vector, whose growth may move the sections; this holds because it is set
    // anew after each push_back.
    Section* current = nullptr;
    bool haveGateway = false, haveBroker = false;
    while (std::getline(in, raw)) {
        ++number;
        // getline keeps zero bytes in the text. Further on, C string functions such as strtoll or
        // open would see a value cut short at one.
        if (raw.find('\0') != std::string::npos) {
            fail = {number, "a zero byte: this is no text file"};
            return false;
        }
        const std::string line = Trim(StripComment(raw));
        if (line.empty()) continue;
        if (line[0] == '[') {
            // A lone '[' fails here too, since its last character is itself, so the line has at
            // least two characters when size() - 2 is computed.
            if (line.back() != ']') {
                fail = {number, "a section header ends with ']'"};
                return false;
            }
            const std::string inside = Trim(line.substr(1, line.size() - 2));
            Section s;
            s.line = number;
            if (inside == "gateway" || inside == "broker") {
                bool& seen = inside == "gateway" ? haveGateway : haveBroker;
                if (seen) {
                    fail = {number, "section [" + inside + "] is given twice"};
                    return false;
                }
                seen = true;
                s.kind = inside;
            } else if (inside.compare(0, 7, "sensor ") == 0 || inside.compare(0, 7, "sensor\t") == 0) {
                s.kind = "sensor";
                s.name = Trim(inside.substr(7));
                bool good = !s.name.empty() && s.name.size() <= kMaxSensorNameLength;
                for (char c : s.name) good = good && IsNameChar(c);
                if (!good) {
                    fail = {number, "sensor name '" + Shown(s.name) +
                                        "': use 1 to 64 letters, digits, '-' or '_' (it is a topic level)"};
                    return false;
                }
                // The name becomes part of the topics, the client id and the store folder in
                // Gateway::start, so two sensors with one name would share all three.
                for (const Section& other : sections)
                    if (other.kind == "sensor" && other.name == s.name) {
                        fail = {number, "sensor '" + s.name + "' is given twice (first on line " +
                                            std::to_string(other.line) + ")"};
                        return false;
                    }
            } else if (inside == "sensor") {
                fail = {number, "a sensor section needs a name: [sensor NAME]"};
                return false;
            } else {
                fail = {number, "unknown section [" + Shown(inside) + "] (expected [gateway], [broker] or [sensor NAME])"};
                return false;
            }
            sections.push_back(std::move(s));
            current = &sections.back();
            continue;
        }
        // The first '=' separates, so a value may contain more of them: 'a = b=c' gives the value
        // 'b=c'.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            fail = {number, "expected 'key = value' or a [section]"};
            return false;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (!current) {
            fail = {number, "'" + Shown(key) + "' comes before any [section]"};
            return false;
        }
        if (key.empty()) {
            fail = {number, "a key is missing before '='"};
            return false;
        }
        if (!KnownKey(current->kind, key)) {
            fail = {number, "unknown key '" + Shown(key) + "' in [" +
                                (current->kind == "sensor" ? "sensor " + current->name : current->kind) + "]"};
            return false;
        }
        const auto seen = current->keys.find(key);
        if (seen != current->keys.end()) {
            fail = {number, "'" + key + "' is given twice (first on line " + std::to_string(seen->second.line) + ")"};
            return false;
        }
        current->keys[key] = Entry{value, number};
    }
    // At least 1, so the errors about a missing section name a valid line even for an empty text.
    lastLine = number > 0 ? number : 1;
    return true;
}

const Entry* Find(const Section& s, const char* key) {
    const auto it = s.keys.find(key);
    return it == s.keys.end() ? nullptr : &it->second;
}

// Takes the values of [gateway] into c. The store folder must be given; prefix and store_max_bytes
// keep the defaults of GatewayConfig when absent.
bool CheckGateway(const Section& s, const std::string& file, GatewayConfig& c, Failure& fail) {
    if (const Entry* e = Find(s, "prefix")) {
        const std::string& p = e->value;
        // The test for empty has to stay first, because front() and back() need at least one
        // character. '+' and '#' are the wildcards of MQTT subscriptions and not allowed in a
        // topic to publish to.
        if (p.empty() || p.find_first_of("+#") != std::string::npos || p.front() == '/' || p.back() == '/' ||
            p.find("//") != std::string::npos || HasControlOrBlank(p) || p.size() > 200) {
            fail = {e->line, "prefix '" + Shown(p) +
                                 "': topic levels separated by '/', without '+', '#', blanks, empty levels or a leading or trailing '/'"};
            return false;
        }
        c.prefix = p;
    }
    const Entry* store = Find(s, "store");
    if (!store || store->value.empty()) {
        fail = {store ? store->line : s.line, "store: the folder of the on-disk store is missing"};
        return false;
    }
    c.store = Resolve(file, store->value);
    if (const Entry* e = Find(s, "store_max_bytes")) {
        long long v;
        if (!ParseInteger(e->value, kMinStoreBytes, 1LL << 50, v)) {
            fail = {e->line, "store_max_bytes '" + Shown(e->value) + "': a whole number of bytes, at least 1048576 (1 MiB)"};
            return false;
        }
        c.storeMaxBytes = v;
    }
    return true;
}

// The section and each of its keys are optional, and what is absent keeps its default. The keys
// are read in the order written here, not that of the file, so password_file may stand before
// username.
bool CheckBroker(const Section& s, const std::string& file, GatewayConfig& c, Failure& fail) {
    if (const Entry* e = Find(s, "host")) {
        if (e->value.empty() || HasControlOrBlank(e->value) || e->value.size() > 253) {
            fail = {e->line, "host '" + Shown(e->value) + "': a host name or address"};
            return false;
        }
        c.brokerHost = e->value;
    }
    if (const Entry* e = Find(s, "port")) {
        long long v;
        if (!ParseInteger(e->value, 1, 65535, v)) {
            fail = {e->line, "port '" + Shown(e->value) + "': a number 1 .. 65535"};
            return false;
        }
        c.brokerPort = static_cast<int>(v);
    }
    if (const Entry* e = Find(s, "client_id")) {
        if (e->value.empty() || HasControlOrBlank(e->value) || e->value.size() > 100 ||
            e->value.find_first_of("+#/") != std::string::npos) {
            fail = {e->line, "client_id '" + Shown(e->value) + "': printable characters without blanks, '/', '+' or '#'"};
            return false;
        }
        c.clientId = e->value;
    }
    if (const Entry* e = Find(s, "keepalive")) {
        long long v;
        // The broker library takes nothing below 5 s.
        if (!ParseInteger(e->value, 5, 65535, v)) {
            fail = {e->line, "keepalive '" + Shown(e->value) + "': seconds, 5 .. 65535"};
            return false;
        }
        c.keepalive = static_cast<int>(v);
    }
    if (const Entry* e = Find(s, "tls_ca_file")) {
        std::string content, why;
        const std::string path = Resolve(file, e->value);
        // The content is read only to report an unreadable file now, with its line; what is stored
        // is the path.
        if (e->value.empty() || !ReadSmallFile(path, content, why)) {
            fail = {e->line, "tls_ca_file '" + Shown(e->value) + "' cannot be read: " + (e->value.empty() ? "no path" : why)};
            return false;
        }
        c.tlsCaFile = path;
    }
    if (const Entry* e = Find(s, "username")) {
        if (e->value.empty() || e->value.size() > 200) {
            fail = {e->line, "username: 1 to 200 characters"};
            return false;
        }
        c.username = e->value;
    }
    if (const Entry* e = Find(s, "password_file")) {
        if (c.username.empty()) {
            fail = {e->line, "password_file needs a username"};
            return false;
        }
        std::string content, why;
        const std::string path = Resolve(file, e->value);
        if (e->value.empty() || !ReadSmallFile(path, content, why)) {
            // The reason only: the file's bytes never go into a text.
            fail = {e->line, "password_file '" + Shown(e->value) + "' cannot be read: " + (e->value.empty() ? "no path" : why)};
            return false;
        }
        const std::size_t end = content.find_first_of("\r\n");
        // Blanks in the first line are kept, and the line end an editor adds does not become part
        // of the password. An empty first line gives an empty password with hasPassword set, which
        // differs from having none.
        c.password = end == std::string::npos ? content : content.substr(0, end);
        c.hasPassword = true;
    }
    return true;
}

// Builds one sensor apart from c and appends it only when all its keys passed, so the list holds
// complete sensors in file order.
bool CheckSensor(const Section& s, GatewayConfig& c, Failure& fail) {
    SensorConfig sc;
    sc.name = s.name;
    sc.line = s.line;
    const Entry* tcp = Find(s, "tcp");
    const Entry* serial = Find(s, "serial");
    // Equal means both keys are given or neither. With both, the error points at the serial line;
    // with neither, at the section header.
    if ((tcp != nullptr) == (serial != nullptr)) {
        fail = {tcp && serial ? serial->line : s.line,
                "sensor '" + s.name + "' needs exactly one of 'tcp = HOST:PORT' and 'serial = DEVICE'"};
        return false;
    }
    if (tcp) {
        sc.tcp = true;
        const std::string& v = tcp->value;
        // The last colon splits, so an IPv6 address keeps its own: '[::1]:502' gives port 502 and
        // the host '[::1]', which becomes '::1' once the brackets go. Without a colon both parts
        // are empty and the check below refuses them.
        const std::size_t colon = v.rfind(':');
        std::string host = colon == std::string::npos ? "" : v.substr(0, colon);
        const std::string portText = colon == std::string::npos ? "" : v.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        long long port;
        // ParseInteger refuses an empty port before portText[0] is looked at; the two sign tests
        // are needed because it would take '+502'.
        if (host.empty() || HasControlOrBlank(host) || host.size() > 253 || !ParseInteger(portText, 1, 65535, port) ||
            portText[0] == '+' || portText[0] == '-') {
            fail = {tcp->line, "tcp '" + Shown(v) + "': HOST:PORT with a port 1 .. 65535"};
            return false;
        }
        sc.host = host;
        sc.port = static_cast<std::uint16_t>(port);
        if (const Entry* b = Find(s, "baud")) {
            fail = {b->line, "baud belongs to a serial sensor"};
            return false;
        }
    } else {
        const std::string& v = serial->value;
        if (v.empty() || HasControlOrBlank(v) || v.size() > 250) {
            fail = {serial->line, "serial '" + Shown(v) + "': the device path, e.g. /dev/ttyUSB0"};
            return false;
        }
        sc.device = v;
        if (const Entry* b = Find(s, "baud")) {
            static constexpr int kRates[] = {9600, 19200, 38400, 57600, 115200};
            long long rate = 0;
            int index = -1;
            if (ParseInteger(b->value, 1, 10000000, rate))
                for (int i = 0; i < 5; ++i)
                    if (kRates[i] == rate) index = i;
            // A failed parse leaves index at -1, so the value is not empty when its first
            // character is read. The sign test refuses '+9600', which ParseInteger takes.
            if (index < 0 || b->value[0] == '+') {
                fail = {b->line, "baud '" + Shown(b->value) + "': one of 9600, 19200, 38400, 57600, 115200"};
                return false;
            }
            sc.baud = static_cast<int>(rate);
            sc.baudIndex = index;
        }
    }
    // Must be settled before interval is looked at, whose check depends on the mode; so the two
    // keys may stand in either order.
    if (const Entry* e = Find(s, "acquisition")) {
        if (e->value == "run") sc.acquisition = AcquisitionMode::Run;
        else if (e->value == "trigger") sc.acquisition = AcquisitionMode::Trigger;
        else if (e->value == "timed") sc.acquisition = AcquisitionMode::Timed;
        else {
            fail = {e->line, "acquisition '" + Shown(e->value) + "': run, trigger or timed"};
            return false;
        }
    }
    if (const Entry* e = Find(s, "interval")) {
        double v;
        if (!ParseSeconds(e->value, v) || v < 0.1 || v > 3600) {
            fail = {e->line, "interval '" + Shown(e->value) + "': seconds, 0.1 .. 3600"};
            return false;
        }
        // Also refused when acquisition is absent, as the mode is then Run. A timed sensor without
        // interval keeps the default of one second.
        if (sc.acquisition != AcquisitionMode::Timed) {
            fail = {e->line, "interval is for acquisition = timed only"};
            return false;
        }
        sc.interval = v;
    }
    if (const Entry* e = Find(s, "service_code")) {
        if (!ParseWord(e->value, sc.serviceCode)) {
            fail = {e->line, "service_code '" + Shown(e->value) + "': 0 .. 65535 (0x0000 .. 0xFFFF)"};
            return false;
        }
        // Kept apart from the code, since 0 is a code that can be given.
        sc.hasServiceCode = true;
    }
    c.sensors.push_back(std::move(sc));
    return true;
}

}  // namespace

// Works on a local configuration, so on failure config stays as it was and only error is set.
// After the first failure the later checks are skipped, which keeps the first reason in fail.
bool ParseGatewayConfig(const std::string& text, const std::string& file, GatewayConfig& config, std::string& error) {
    GatewayConfig c;
    c.file = file;
    std::vector<Section> sections;
    Failure fail{0, ""};
    int lastLine = 1;
    bool ok = ReadSections(text, sections, lastLine, fail);
    const Section* gateway = nullptr;
    const Section* broker = nullptr;
    for (const Section& s : sections) {
        if (s.kind == "gateway") gateway = &s;
        if (s.kind == "broker") broker = &s;
    }
    if (ok && !gateway) {
        fail = {lastLine, "no [gateway] section (it names the store folder)"};
        ok = false;
    }
    if (ok) ok = CheckGateway(*gateway, file, c, fail);
    if (ok && broker) ok = CheckBroker(*broker, file, c, fail);
    for (const Section& s : sections) {
        if (!ok) break;
        if (s.kind == "sensor") ok = CheckSensor(s, c, fail);
    }
    if (ok && c.sensors.empty()) {
        fail = {lastLine, "no sensor: add a [sensor NAME] section"};
        ok = false;
    }
    if (!ok) {
        error = file + ":" + std::to_string(fail.line) + ": " + fail.what;
        return false;
    }
    config = std::move(c);
    return true;
}

bool LoadGatewayConfig(const std::string& path, GatewayConfig& config, std::string& error) {
    std::string text, why;
    if (!ReadSmallFile(path, text, why)) {
        error = path + ": cannot be read: " + why;
        return false;
    }
    return ParseGatewayConfig(text, path, config, error);
}
