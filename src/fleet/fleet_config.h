#pragma once
// The [mqtt] section of Configuration.ini: where the saw publishes its status.
// Korva reads it and never writes it; its values are taken whole.
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "params/ini_file.h"

namespace korva::fleet {

struct BrokerSettings {
    std::string host;
    int port = 1883;
    std::string machine;  // the topic level: korva/<machine>/status
    bool tls = false;
    std::filesystem::path cafile;  // empty with tls: the system's certificates
    std::string username;
    std::string password;  // from password_file; never shown nor logged
    std::chrono::seconds keepAlive{10};
    // Waiting between connection attempts: doubles from the first to the last.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds lastRetry{30000};
    // An attempt that has not been answered by then is given up.
    std::chrono::milliseconds connectTimeout{10000};

    std::string statusTopic() const { return "korva/" + machine + "/status"; }
    std::string runsTopic() const { return "korva/" + machine + "/runs"; }
};

// No [mqtt] section: nothing is published and no socket is opened.
struct FleetOff {};
// A section Korva cannot use; the text is shown once in a notice box.
struct FleetRefused {
    std::string notice;
};
using FleetSetup = std::variant<FleetOff, BrokerSettings, FleetRefused>;

// `hostName` is the machine's name when the section names none. Relative
// paths count from the folder of the settings file.
FleetSetup readFleetSetup(const IniFile& file, const std::string& hostName);
std::string systemHostName();
// The password file's first line. Refused (with `problem` saying why) when it
// is missing, unreadable, or readable by other users than its owner.
struct PasswordFile {
    std::string password;
    std::string problem;
};
PasswordFile readPasswordFile(const std::filesystem::path& path);
// Keeps a name usable as one topic level: no '/', '+', '#' or control codes.
std::string topicLevel(std::string_view name);

}  // namespace korva::fleet
