/*
 * Turns the command line and environment into Options, text to show, or a bad-options message for
 * main to print. Arguments are read left to right, and the first unknown or malformed one ends the
 * parse; --help and --version return as soon as they are reached, even after other options. Once
 * all are read, the data folder's default is resolved, then the CA file is checked, the alert
 * config is read, the password file is read, and the broker client id is derived from the host and
 * data folder unless one was given. The environment is read only through the function passed in.
 */
#include "options.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "fleet/fleet_config.h"

#ifndef KORVA_VERSION
// Without a version from the build, --version prints korva-lab 0.
#define KORVA_VERSION "0"
#endif

namespace korva::lab {

std::string helpText() {
    return "Usage: korva-lab [OPTION]...\n"
           "Shows every saw of the lab live in a browser, with the history of their runs,\n"
           "from the statuses and runs the saws publish to the lab's MQTT broker.\n"
           "\n"
           "  --broker HOST[:PORT]    the broker (default localhost:1883)\n"
           "  --listen ADDR:PORT      where the page is served (default 127.0.0.1:8088;\n"
           "                          0.0.0.0:8088 opens it to the lab's network)\n"
           "  --data DIR              the history's folder (default\n"
           "                          $XDG_STATE_HOME/korva-lab or ~/.local/state/korva-lab)\n"
           "  --tls                   connect to the broker with TLS\n"
           "  --cafile FILE           the CA certificate for TLS (default: the system's)\n"
           "  --username NAME         log in to the broker as NAME\n"
           "  --password-file FILE    the password: the file's first line; only its owner\n"
           "                          may read it (chmod 600)\n"
           "  --client-id ID          the session's name at the broker (default: derived\n"
           "                          from the host and the data folder)\n"
           "  --keep-days N           keep runs for N days (default 1096, three years)\n"
           "  --max-connections N     open connections at most (default 4096)\n"
           "  --max-per-client N      open connections from one address at most\n"
           "                          (default 512); more are answered 503\n"
           "  --allow-host NAME       also answer requests for NAME (a name this host has\n"
           "                          in the lab's DNS); others are refused with 421\n"
           "  --repair                set a damaged history aside and begin a new one\n"
           "  --alerts FILE           send alerts by webhook and e-mail as FILE says\n"
           "                          (the service reads /etc/korva-lab/alerts.conf)\n"
           "  --help                  show this help and exit\n"
           "  --version               show the version and exit\n";
}

// Accepts [::1]:8088, [::1], lab:1883 and lab; a bare ::1 is refused because its host would keep a
// colon. With no port text the port is left as it was, so the caller's default stays, but lab: (a
// colon with nothing after it) is refused. anyPort lets 0 through; otherwise the port must be 1 to
// 65535. host may already be overwritten when false is returned.
bool splitHostPort(const std::string& text, std::string& host, int& port, bool anyPort) {
    std::string portText;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string::npos) return false;
        // [] yields an empty host, which is refused below.
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            portText = text.substr(close + 2);
        }
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) return false;  // a bare IPv6 needs [ ]
    } else {
        host = text;
    }
    if (host.empty()) return false;
    if (portText.empty()) return text.find(':') == std::string::npos || text.ends_with(']');
    int number = 0;
    const auto end = portText.data() + portText.size();
    const auto result = std::from_chars(portText.data(), end, number);
    // from_chars must consume the whole text, so 80x, a leading + or a leading space is refused.
    if (result.ec != std::errc{} || result.ptr != end) return false;
    if (number < (anyPort ? 0 : 1) || number > 65535) return false;
    port = number;
    return true;
}

// weakly_canonical resolves the path even when the folder does not exist yet; on error the lexical
// form is used. A trailing separator leaves an empty filename, so the parent is taken, and /data/
// and /data give the same id. The low 48 bits of the hash print as 12 hex digits, so the id is
// always 22 characters long. The same host and folder give the same id on every start.
std::string clientIdFor(const std::filesystem::path& data, const std::string& host) {
    std::error_code ec;
    auto absolute = std::filesystem::weakly_canonical(data, ec);
    if (ec) absolute = data.lexically_normal();
    if (!absolute.has_filename() && absolute.has_parent_path()) absolute = absolute.parent_path();
    // FNV-1a: short and stable across builds.
    std::uint64_t hash = 14695981039346656037ULL;
    // The newline keeps host and path apart, so host ab with path c does not hash like host a with
    // path bc.
    for (const char c : host + "\n" + absolute.string()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char text[32];
    std::snprintf(text, sizeof text, "korva-lab-%012llx",
                  static_cast<unsigned long long>(hash & 0xffffffffffffULL));
    return text;
}

ParsedOptions parseOptions(const std::vector<std::string>& args,
                           std::string (*environment)(const char*)) {
    Options options;
    std::string clientId;
    bool dataGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as this option's value and skips over it; returns false when no
        // argument is left.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--help") return ShowText{helpText()};
        if (arg == "--version") return ShowText{"korva-lab " KORVA_VERSION "\n"};
        if (arg == "--tls") {
            options.broker.tls = true;
        } else if (arg == "--broker") {
            if (!value(text) ||
                !splitHostPort(text, options.broker.host, options.broker.port, false))
                return BadOptions{"--broker wants HOST or HOST:PORT"};
        } else if (arg == "--listen") {
            // A colon is required, so the port is never left to a default, and port 0 is accepted
            // here.
            if (!value(text) || text.find(':') == std::string::npos ||
                !splitHostPort(text, options.listenAddress, options.listenPort, true))
                return BadOptions{"--listen wants ADDR:PORT, e.g. 127.0.0.1:8088"};
        } else if (arg == "--data") {
            if (!value(text) || text.empty()) return BadOptions{"--data wants a folder"};
            options.data = text;
            dataGiven = true;
        } else if (arg == "--cafile") {
            // --cafile and --username accept an empty value; an empty cafile is then treated as
            // none and is not checked below.
            if (!value(options.broker.cafile)) return BadOptions{"--cafile wants a file"};
        } else if (arg == "--username") {
            if (!value(options.broker.username)) return BadOptions{"--username wants a name"};
        } else if (arg == "--alerts") {
            if (!value(text) || text.empty()) return BadOptions{"--alerts wants a file"};
            options.alertsFile = text;
        } else if (arg == "--password-file") {
            if (!value(options.passwordFile)) return BadOptions{"--password-file wants a file"};
        } else if (arg == "--client-id") {
            if (!value(clientId) || clientId.empty() || clientId.size() > 64)
                return BadOptions{"--client-id wants a name of 1 to 64 characters"};
        } else if (arg == "--repair") {
            options.repair = true;
        } else if (arg == "--keep-days" || arg == "--max-connections" ||
                   arg == "--max-per-client") {
            long long n = 0;
            // Allows 1 to 1,000,000, so --keep-days 0 or -5 is refused, and the value fits an int
            // when cast.
            const bool read = value(text) && [&] {
                const auto end = text.data() + text.size();
                const auto result = std::from_chars(text.data(), end, n);
                return result.ec == std::errc{} && result.ptr == end && n >= 1 && n <= 1'000'000;
            }();
            if (!read) return BadOptions{arg + " wants a whole number from 1"};
            if (arg == "--keep-days")
                options.keepDays = static_cast<int>(n);
            else if (arg == "--max-connections")
                options.maxConnections = static_cast<std::size_t>(n);
            else
                options.maxPerClient = static_cast<std::size_t>(n);
        } else if (arg == "--allow-host") {
            if (!value(text) || text.empty()) return BadOptions{"--allow-host wants a name"};
            // Repeats add names rather than replacing earlier ones.
            options.allowHosts.push_back(text);
        } else {
            return BadOptions{"unknown option " + arg + " (see --help)"};
        }
    }
    // The data folder defaults to $XDG_STATE_HOME/korva-lab, else $HOME/.local/state/korva-lab. An
    // unset or empty variable counts as absent, and with neither set the parse fails.
    if (!dataGiven) {
        const std::string state = environment("XDG_STATE_HOME");
        const std::string home = environment("HOME");
        if (!state.empty())
            options.data = std::filesystem::path(state) / "korva-lab";
        else if (!home.empty())
            options.data = std::filesystem::path(home) / ".local/state/korva-lab";
        else
            return BadOptions{"no HOME: name the history's folder with --data"};
    }
    if (!options.broker.cafile.empty()) {
        std::error_code ec;
        // The file must be a regular file and readable by this process; access checks with the
        // real user and group ids.
        if (!std::filesystem::is_regular_file(options.broker.cafile, ec))
            return BadOptions{"--cafile " + options.broker.cafile +
                              ": no such file (the broker's CA certificate, PEM)"};
        if (::access(options.broker.cafile.c_str(), R_OK) != 0)
            return BadOptions{"--cafile " + options.broker.cafile + ": cannot be read"};
    }
    if (!options.alertsFile.empty()) {
        // The alert config is read and checked now, so a faulty file stops korva-lab before it
        // starts.
        auto read = alerts::readAlertConfig(options.alertsFile);
        if (auto* problem = std::get_if<std::string>(&read))
            return BadOptions{"alerts: " + *problem};
        options.alerts = std::get<alerts::AlertConfig>(std::move(read));
    }
    if (!options.passwordFile.empty()) {
        auto read = fleet::readPasswordFile(options.passwordFile);
        // A non-empty problem means the password could not be read; its text becomes the message.
        if (!read.problem.empty()) return BadOptions{read.problem};
        options.broker.password = std::move(read.password);
    }
    // Derived after the data folder is resolved, so the default folder also shapes the id.
    options.broker.clientId =
        clientId.empty() ? clientIdFor(options.data, fleet::systemHostName()) : clientId;
    return options;
}

}  // namespace korva::lab
