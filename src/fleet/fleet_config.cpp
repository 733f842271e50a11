/*
 * Turns the [mqtt] section into a FleetSetup. No key at all gives FleetOff, and any unusable value
 * gives FleetRefused with its notice text. Otherwise the result is BrokerSettings: the defaults,
 * overridden by the keys given. Values are read raw and converted to UTF-8, ports are parsed
 * strictly, and relative paths count from the settings file's folder. The password file's
 * permissions are checked before it is read.
 */
#include "fleet/fleet_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

namespace korva::fleet {

namespace {

constexpr std::string_view kSection = "mqtt";
constexpr std::string_view kKeys[] = {"host",   "port",     "machine",      "tls",
                                      "cafile", "username", "password_file"};

std::optional<std::string> value(const IniFile& file, std::string_view key) {
    // An absent key gives nullopt, which callers keep apart from an empty value.
    if (auto text = file.readRaw(kSection, key)) return toUtf8(*text);
    return std::nullopt;
}

std::optional<int> wholeNumber(const std::string& text) {
    int number = 0;
    const auto end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, number);
    // The whole text must be the number: "80x" or "8080 " leave ptr short of the end and are
    // refused.
    if (result.ec != std::errc{} || result.ptr != end) return std::nullopt;
    return number;
}

std::filesystem::path besideSettings(const IniFile& file, const std::string& path) {
    std::filesystem::path p(path);
    // A relative "secret.txt" beside dir/Configuration.ini becomes dir/secret.txt; an absolute
    // path is kept.
    if (p.is_relative()) p = file.path().parent_path() / p;
    return p;
}

FleetRefused refused(const std::string& what) {
    return {"The lab status feed is off: " + what};
}

}  // namespace

std::string topicLevel(std::string_view name) {
    std::string level;
    for (const char c : name) {
        const bool unusable =
            c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20;
        // Characters are replaced one for one, never removed: "saw/1#" becomes "saw_1_", and bytes
        // from 0x80 up pass unchanged.
        level += unusable ? '_' : c;
    }
    return level;
}

std::string systemHostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps the final zero in place; a failed or empty name
    // gives "korva".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "korva";
    return name;
}

PasswordFile readPasswordFile(const std::filesystem::path& path) {
    PasswordFile result;
    struct stat info {};
    // A missing path and a non-regular file, such as a folder, get the same message.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.problem = "the password file " + path.string() + " does not exist.";
        return result;
    }
    // Any group or other read bit refuses the file before its content is opened.
    if (info.st_mode & (S_IRGRP | S_IROTH)) {
        result.problem = "other users can read the password file " + path.string() +
                         ". Make it readable by its owner only (chmod 600).";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    if (!in) {
        result.problem = "the password file " + path.string() + " cannot be read.";
        return result;
    }
    result.password = content.str();
    // The first line is the password; an editor's line ending is not part of it.
    if (const auto eol = result.password.find_first_of("\r\n"); eol != std::string::npos)
        result.password.resize(eol);
    return result;
}

FleetSetup readFleetSetup(const IniFile& file, const std::string& hostName) {
    bool any = false;
    // A key that is present but empty still counts, so only a section with none of the seven keys
    // is FleetOff.
    for (const auto key : kKeys) any = any || value(file, key).has_value();
    if (!any) return FleetOff{};

    BrokerSettings broker;
    broker.host = value(file, "host").value_or("");
    if (broker.host.empty()) return refused("[mqtt] names no host.");

    // An absent or empty port keeps the default 1883.
    if (auto port = value(file, "port"); port && !port->empty()) {
        const auto number = wholeNumber(*port);
        if (!number || *number < 1 || *number > 65535)
            return refused("the [mqtt] port \"" + *port + "\" is not a port number.");
        broker.port = *number;
    }

    broker.machine = topicLevel(value(file, "machine").value_or(""));
    // The configured name after cleaning is empty only when the key is absent or empty; then the
    // host name is used.
    if (broker.machine.empty()) broker.machine = topicLevel(hostName);

    const std::string tls = value(file, "tls").value_or("0");
    // An absent or empty tls means off.
    if (tls != "0" && tls != "1" && !tls.empty())
        return refused("the [mqtt] tls value \"" + tls + "\" is neither 0 nor 1.");
    broker.tls = tls == "1";
    if (auto cafile = value(file, "cafile"); cafile && !cafile->empty()) {
        broker.cafile = besideSettings(file, *cafile);
    }

    broker.username = value(file, "username").value_or("");
    if (auto passwordFile = value(file, "password_file"); passwordFile && !passwordFile->empty()) {
        const auto path = besideSettings(file, *passwordFile);
        auto read = readPasswordFile(path);
        // A password-file problem refuses the whole setup, not just the login.
        if (!read.problem.empty()) return refused(read.problem);
        broker.password = std::move(read.password);
    }
    return broker;
}

}  // namespace korva::fleet
