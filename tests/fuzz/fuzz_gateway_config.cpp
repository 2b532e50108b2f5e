// The gateway's configuration file: the fuzzer's bytes are its text.
//
// A text it refuses gets one printable line that names the file and a line
// of it; a text it takes gives only values the gateway can use as they are
// (topic-safe, unique sensor names, ports and rates in range).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    GatewayConfig c;
    std::string error;
    // Paths in the text count from a folder that holds nothing to read.
    const bool ok = ParseGatewayConfig(text, "/nonexistent-durax-fuzz/fuzz.ini", c, error);
    if (!ok) {
        const std::string head = "/nonexistent-durax-fuzz/fuzz.ini:";
        FUZZ_CHECK(error.compare(0, head.size(), head) == 0);
        std::size_t i = head.size();
        long line = 0;
        while (i < error.size() && error[i] >= '0' && error[i] <= '9') line = line * 10 + (error[i++] - '0');
        std::size_t lines = 1;
        for (char ch : text) lines += ch == '\n';
        FUZZ_CHECK(line >= 1 && std::size_t(line) <= lines);
        FUZZ_CHECK(error.compare(i, 2, ": ") == 0);
        for (char ch : error) FUZZ_CHECK(ch >= 0x20 && ch < 0x7F);
        return 0;
    }
    FUZZ_CHECK(!c.sensors.empty());
    FUZZ_CHECK(!c.store.empty());
    FUZZ_CHECK(c.storeMaxBytes >= kMinStoreBytes);
    FUZZ_CHECK(!c.prefix.empty() && c.prefix.find_first_of("+#") == std::string::npos);
    FUZZ_CHECK(c.prefix.front() != '/' && c.prefix.back() != '/');
    FUZZ_CHECK(c.brokerPort >= 1 && c.brokerPort <= 65535);
    FUZZ_CHECK(c.keepalive >= 5);
    std::set<std::string> names;
    for (const SensorConfig& s : c.sensors) {
        FUZZ_CHECK(!s.name.empty() && s.name.size() <= kMaxSensorNameLength);
        FUZZ_CHECK(s.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
                   std::string::npos);
        FUZZ_CHECK(names.insert(s.name).second);
        if (s.tcp) FUZZ_CHECK(!s.host.empty() && s.port >= 1);
        else FUZZ_CHECK(!s.device.empty() && s.baudIndex >= 0 && s.baudIndex <= 4);
        FUZZ_CHECK(s.interval >= 0.1 && s.interval <= 3600);
    }
    return 0;
}
