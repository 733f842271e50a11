#pragma once
// korva-lab's command line.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "alerts/alert_config.h"
#include "subscriber.h"

namespace korva::lab {

struct Options {
    BrokerOptions broker;
    std::string listenAddress = "127.0.0.1";
    int listenPort = 8088;
    std::filesystem::path data;
    std::string passwordFile;
    std::filesystem::path alertsFile;
    std::optional<alerts::AlertConfig> alerts;  // read at start; a faulty file is refused
    int keepDays = 3 * 365 + 1;                 // runs older than this leave the history
    bool repair = false;                        // a damaged history is set aside, a new one begun
    std::size_t maxConnections = 4096;
    std::size_t maxPerClient = 512;
    std::vector<std::string> allowHosts;
};

struct ShowText {  // --help, --version: print and exit 0
    std::string text;
};
struct BadOptions {  // print to stderr and exit 2
    std::string message;
};
using ParsedOptions = std::variant<Options, ShowText, BadOptions>;

// `environment` looks up HOME and XDG_STATE_HOME for the default data folder.
ParsedOptions parseOptions(const std::vector<std::string>& args,
                           std::string (*environment)(const char*));
// "host", "host:port", "[v6]:port"; false when the port is not 1..65535 (or 0 with `anyPort`).
bool splitHostPort(const std::string& text, std::string& host, int& port, bool anyPort);
// The session's name at the broker: the same data folder on the same host
// is the same subscriber, so the broker keeps its queued runs for it.
std::string clientIdFor(const std::filesystem::path& data, const std::string& host);

std::string helpText();

}  // namespace korva::lab
