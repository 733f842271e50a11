#pragma once
// The alerts' settings file (/etc/korva-lab/alerts.conf for the service):
// where alerts go, which events and saws each rule takes, and when it stays
// quiet. Read once at start; a file with a fault is refused with its line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "alerts/alert_engine.h"

namespace korva::lab::alerts {

// "json": the signed JSON body. "text": {"text": "..."} as chat services take
// it. "plain": the message itself as a text/plain body (ntfy and the like).
enum class HookForm { Json, Text, Plain };

struct Hook {
    std::string name;
    std::string url;
    std::string secret;  // from its file; never shown
    HookForm form = HookForm::Json;
};

struct MailServer {
    std::string url;  // smtp://host:587 (STARTTLS required) or smtps://host:465
    std::string username;
    std::string password;  // from its file; never shown
    std::string from;
    std::string cafile;  // empty: the system's
};

struct QuietHours {
    int fromMinute = 0;  // of the day, lab's local time
    int toMinute = 0;    // may be before fromMinute: the night
    bool contains(int minuteOfDay) const;
};

struct Rule {
    std::string name;
    std::vector<EventKind> events;
    std::vector<std::string> saws;  // name patterns with * and ?
    std::vector<std::string> hooks;
    std::vector<std::string> mail;
    std::optional<QuietHours> quiet;
    bool matches(const AlertEvent& event) const;
};

struct DeliveryTiming {
    std::int64_t timeoutMs = 5000;
    std::int64_t retryFirstMs = 5000;  // doubled after each failure
    std::int64_t retryMaxMs = 5 * 60 * 1000;
    std::int64_t giveUpMs = 60 * 60 * 1000;  // after the event
    std::int64_t mailGapMs = 60 * 1000;      // per recipient
};

struct AlertConfig {
    std::string labUrl;  // the page as people reach it, for the saw's link
    std::string language = "en";
    std::vector<Hook> hooks;
    std::optional<MailServer> mail;
    std::vector<Rule> rules;
    EngineTiming engine;
    DeliveryTiming delivery;
    const Hook* hook(const std::string& name) const;
};

// "a*b?" against a saw's name.
bool namePatternMatches(std::string_view pattern, std::string_view name);

// Relative secret files count from `folder`. The error names the line.
struct ConfigError {
    int line = 0;
    std::string reason;
};
std::variant<AlertConfig, ConfigError> parseAlertConfig(std::string_view text,
                                                        const std::filesystem::path& folder);
// "FILE:LINE: reason" when refused.
std::variant<AlertConfig, std::string> readAlertConfig(const std::filesystem::path& file);

}  // namespace korva::lab::alerts
