// The gateway's configuration file: an INI text with a [gateway] and a
// [broker] section and one [sensor NAME] section per sensor.
//
//   - a line whose first non-blank character is '#' or ';' is a comment; so is
//     the rest of a line from a '#' or ';' that follows a blank;
//   - `key = value`, keys lower case; blanks around keys and values go;
//   - relative paths count from the folder of the configuration file, so the
//     service finds them whatever its working directory.
//
// Every error names the file and the line: "<file>:<line>: <what is wrong>".
// The password is read from its file here and never appears in any text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class AcquisitionMode { Run, Trigger, Timed };

// "run", "trigger", "timed".
const char* AcquisitionModeName(AcquisitionMode mode);

struct SensorConfig {
    std::string name;  // letters, digits, '-', '_': a topic level
    int line = 0;      // line of its section header
    bool tcp = false;
    std::string host;          // tcp
    std::uint16_t port = 0;    // tcp
    std::string device;        // serial
    int baud = 115200;         // serial
    int baudIndex = 4;         // serial: 0..4 = 9600 .. 115200
    AcquisitionMode acquisition = AcquisitionMode::Run;
    double interval = 1.0;     // seconds, timed only
    bool hasServiceCode = false;
    std::uint16_t serviceCode = 0;
};

struct GatewayConfig {
    std::string file;  // as given

    std::string prefix = "durax";
    std::string store;
    std::int64_t storeMaxBytes = 64LL * 1024 * 1024;

    std::string brokerHost = "localhost";
    int brokerPort = 1883;
    std::string clientId = "durax-tb-gateway";
    int keepalive = 10;
    std::string tlsCaFile;  // empty: no TLS
    std::string username;   // empty: none
    bool hasPassword = false;
    std::string password;   // first line of password_file; never shown

    std::vector<SensorConfig> sensors;
};

inline constexpr std::int64_t kMinStoreBytes = 1024 * 1024;
inline constexpr std::size_t kMaxSensorNameLength = 64;

// Reads and checks the configuration file `path`. false with `error` set to
// "<file>:<line>: <what>" (or "<file>: <what>" when it cannot be read at all).
bool LoadGatewayConfig(const std::string& path, GatewayConfig& config, std::string& error);

// The same for a text already read; `file` names it in errors and relative
// paths count from its folder.
bool ParseGatewayConfig(const std::string& text, const std::string& file, GatewayConfig& config,
                        std::string& error);
