// durax-tb-gateway --config FILE: serves the sensors of FILE and streams their
// measurements, statistics and status to an MQTT broker until SIGTERM or SIGINT.
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "build_info.h"
#include "config.h"
#include "gateway.h"

namespace {

constexpr const char kUsage[] =
    "usage: durax-tb-gateway --config FILE\n"
    "       durax-tb-gateway --help\n"
    "       durax-tb-gateway --version\n";

constexpr const char kHelp[] =
    "\n"
    "Serves the DURAX-TB sensors listed in the configuration file and streams\n"
    "every measurement, statistics once a second and each sensor's status to an\n"
    "MQTT broker, through an on-disk store per sensor so that a broker outage or a\n"
    "restart loses nothing that fits in the store. Topics, per sensor:\n"
    "  <prefix>/<sensor>/measurement   batches of samples (QoS 1)\n"
    "  <prefix>/<sensor>/statistics    once a second while acquiring (QoS 1)\n"
    "  <prefix>/<sensor>/status        on every change, retained (QoS 1)\n"
    "Logs go to stderr, one line per change of state. SIGTERM or SIGINT stop it\n"
    "cleanly: every sensor's status becomes \"offline\" (\"gateway stopped\").\n"
    "\n"
    "Exit status:\n"
    "  0  stopped on SIGTERM or SIGINT\n"
    "  1  usage error\n"
    "  2  bad configuration (file, syntax, key, value, no sensor, password file)\n"
    "  3  a store cannot be opened or written\n"
    "An unreachable broker, or one that refuses the credentials, is no reason to\n"
    "stop: messages are kept in the store and the connection is tried again.\n";

// Joins prefix, text and newline before the single fwrite, so a line reaches stderr in one piece.
// The gateway logs through this too, once main() has set it as gateway.log.
void Line(const std::string& text) {
    std::string line = "durax-tb-gateway: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    std::string configPath;
    bool help = false, version = false, haveConfig = false;
    // --help and --version are only noted here and acted on after the loop, so a wrong argument
    // anywhere still wins: "--help --bogus" ends with a usage error, not with the help text.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--config" && i + 1 < argc && !haveConfig) {
            // The test of i + 1 keeps ++i inside argv. The next argument is taken as the path
            // whatever it looks like, so "--config --help" names a file called "--help".
            configPath = argv[++i];
            haveConfig = true;
        } else if (arg.compare(0, 9, "--config=") == 0 && !haveConfig) {
            // "--config=" is 9 characters long, so substr(9) is what follows it. A bare
            // "--config=" leaves an empty path, which the check after the loop turns into a usage
            // error.
            configPath = arg.substr(9);
            haveConfig = true;
        } else {
            // A plain "--config" gets here either as the last argument, with no FILE behind it, or
            // as a repeat. haveConfig tells the two apart.
            if (arg == "--config" && !haveConfig) Line("--config needs a FILE");
            else if (arg == "--config" || arg.compare(0, 9, "--config=") == 0) Line("--config given twice");
            else Line("unknown argument '" + arg + "'");
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
    }
    // Help goes before version when both are given, and both go before the check for a
    // configuration, so neither needs --config.
    if (help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (version) {
        std::printf("durax-tb-gateway %s\n", build_info::kBuildText);
        return 0;
    }
    if (!haveConfig || configPath.empty()) {
        Line("no configuration file: --config FILE");
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    GatewayConfig config;
    std::string error;
    if (!LoadGatewayConfig(configPath, config, error)) {
        Line(error);
        return kExitConfig;
    }

    // The signals come through a descriptor the event loop watches: blocked
    // here, before any thread is made, so no thread takes them the old way.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A peer gone under a write is the write's error, not the process's end.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    // Made after the application object and so destroyed before it: the gateway holds Qt timers
    // and a socket notifier, which belong to a living application.
    Gateway gateway(std::move(config));
    gateway.log = Line;
    int code = kExitStopped;
    // Captures code by reference, so the exit code outlives the event loop: exit() ends exec(),
    // and main() then returns the value stored here.
    gateway.finished = [&](int c) {
        code = c;
        QCoreApplication::exit(c);
    };
    // Comes before start(), so the descriptor is in place when the stores are opened. A signal
    // that arrives meanwhile stays pending, because it is blocked, until the event loop runs.
    if (!gateway.watchSignals(error)) {
        Line(error);
        return kExitStore;
    }
    Line(std::string("started (") + build_info::kBuildText + ")");
    if (!gateway.start(error)) {
        Line(error);
        return kExitStore;
    }
    app.exec();
    Line("stopped");
    return code;
}
