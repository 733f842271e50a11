/*
 * Checks the saws' broker messages and turns each one into typed values or a reason for refusal.
 * parseTopic splits a topic into machine name and kind. parseStatus and parseRun first refuse
 * oversize payloads, then anything that is not a JSON object, and only then read the fields. The
 * field readers throw Bad on a wrong type or range, and both parsers catch it as Malformed, so one
 * bad field refuses the whole message. isoSeconds turns a run's times into seconds since 1970,
 * UTC.
 */
#include "message.h"

#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

namespace korva::lab {

namespace {

using nlohmann::json;

// Every string field is held to 64 bytes; a longer one makes the message Malformed.
constexpr std::size_t kMaxText = 64;  // a time, an outcome, a port name

constexpr std::string_view kStates[] = {"idle", "jogging", "running", "paused", "offline"};
constexpr std::string_view kControllers[] = {"answering", "silent", "lost", "not connected"};
constexpr std::string_view kOutcomes[] = {"finished", "stopped", "line lost", "program exit"};

template <std::size_t N>
bool oneOf(const std::string& text, const std::string_view (&names)[N]) {
    for (const auto name : names)
        if (text == name) return true;
    return false;
}

struct Bad {};  // thrown inside the readers: the message does not fit

// Parsed with no callback and exceptions off, so invalid JSON comes back discarded instead of
// throwing. Valid JSON that is not an object, such as an array or a bare number, is refused too.
std::optional<json> parseObject(std::string_view payload) {
    json value = json::parse(payload.begin(), payload.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// A missing or null key gives the empty string, or throws when required. A present empty string is
// accepted even when required, so an empty state passes here and is caught later as UnknownState.
std::string text(const json& object, const char* key, bool required) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if (required) throw Bad{};
        return {};
    }
    if (!it->is_string()) throw Bad{};
    auto value = it->get<std::string>();
    if (value.size() > kMaxText) throw Bad{};
    return value;
}

// nlohmann/json stores a non-negative integer as unsigned and a negative one as signed, hence both
// branches. The accepted range is 0 to 1,000,000,000: -1 and 1000000001 throw, and so does 3.0,
// which is a float.
std::optional<long long> whole(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto n = it->get<std::uint64_t>();
        if (n > 1'000'000'000ULL) throw Bad{};
        return static_cast<long long>(n);
    }
    if (!it->is_number_integer()) throw Bad{};
    const auto n = it->get<std::int64_t>();
    if (n < 0 || n > 1'000'000'000LL) throw Bad{};
    return n;
}

// Takes any JSON number, integer or float, as a double; a non-number or a non-finite value throws.
std::optional<double> number(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw Bad{};
    const double n = it->get<double>();
    if (!std::isfinite(n)) throw Bad{};
    return n;
}

// Returns -1 at the first non-digit. It does no bounds check: each caller has already checked the
// length that covers at + count.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// BadTopic, and any value outside the enum, fall through to bad_topic.
const char* ignoredName(Ignored reason) {
    switch (reason) {
        case Ignored::Oversize:
            return "oversize";
        case Ignored::Malformed:
            return "malformed";
        case Ignored::UnknownState:
            return "unknown_state";
        case Ignored::TooManyMachines:
            return "too_many_machines";
        case Ignored::BadTopic:
            break;
    }
    return "bad_topic";
}

// korva/saw-3/status gives machine saw-3 with kind Status. The name must be 1 to 128 bytes, with
// no control character or DEL. Everything after its slash must be exactly status or runs, so
// korva/a/b/status and korva//status are refused.
std::optional<Topic> parseTopic(std::string_view topic) {
    constexpr std::string_view prefix = "korva/";
    if (!topic.starts_with(prefix)) return std::nullopt;
    topic.remove_prefix(prefix.size());
    const auto slash = topic.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash > kMaxMachineName)
        return std::nullopt;
    const auto machine = topic.substr(0, slash);
    for (const char c : machine)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    const auto rest = topic.substr(slash + 1);
    if (rest == "status") return Topic{std::string(machine), TopicKind::Status};
    if (rest == "runs") return Topic{std::string(machine), TopicKind::Runs};
    return std::nullopt;
}

// A length of 20 to 40 makes sure every fixed index up to 19 exists. The date and time may be
// separated by T or a space, and the second may be 60 for a leap second.
std::optional<long long> isoSeconds(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SS[.fff](Z|+HH:MM|-HH:MM)
    if (t.size() < 20 || t.size() > 40) return std::nullopt;
    if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':' ||
        t[16] != ':')
        return std::nullopt;
    const int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    const int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    std::size_t at = 19;
    // Fraction digits are skipped and do not change the result, but at least one must follow the
    // dot.
    if (t[at] == '.') {
        ++at;
        const std::size_t first = at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        if (at == first) return std::nullopt;
    }
    long long offset = 0;
    const auto zone = t.substr(at);
    // Z means offset 0; anything other than Z or ±HH:MM, including nothing at all, is refused.
    if (zone == "Z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const int oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        if (oh < 0 || oh > 23 || om < 0 || om > 59) return std::nullopt;
        // The offset is in seconds east of UTC: -05:30 gives -19800, and subtracting it adds 5.5
        // hours, so 09:00-05:30 becomes 14:30 UTC.
        offset = (oh * 3600LL + om * 60LL) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the zeroed tm as UTC, whereas mktime would apply the local zone.
    return static_cast<long long>(::timegm(&utc)) - offset;
}

// Fields are read before state and controller are checked, so a message with both an unknown state
// and a mistyped x counts as Malformed, not UnknownState. An empty controller is allowed.
std::variant<SawStatus, Ignored> parseStatus(std::string_view payload) {
    if (payload.size() > kMaxPayload) return Ignored::Oversize;
    const auto object = parseObject(payload);
    if (!object) return Ignored::Malformed;
    try {
        SawStatus status;
        status.state = text(*object, "state", true);
        status.controller = text(*object, "controller", false);
        status.slice = whole(*object, "slice");
        status.slices = whole(*object, "slices");
        status.secondsLeft = whole(*object, "seconds_left");
        status.x = number(*object, "x");
        status.y = number(*object, "y");
        status.z = number(*object, "z");
        status.time = text(*object, "time", false);
        if (!oneOf(status.state, kStates)) return Ignored::UnknownState;
        if (!status.controller.empty() && !oneOf(status.controller, kControllers))
            return Ignored::UnknownState;
        return status;
    } catch (const Bad&) {
        return Ignored::Malformed;
    }
}

// Only started, ended and outcome are required; missing sizes and speeds stay empty, and missing
// slice counts become 0. An unknown outcome, an unreadable time or an end before the start is
// Malformed, never UnknownState.
std::variant<RunRecord, Ignored> parseRun(std::string_view payload) {
    if (payload.size() > kMaxPayload) return Ignored::Oversize;
    const auto object = parseObject(payload);
    if (!object) return Ignored::Malformed;
    try {
        RunRecord run;
        run.started = text(*object, "started", true);
        run.ended = text(*object, "ended", true);
        run.outcome = text(*object, "outcome", true);
        run.shape = text(*object, "shape", false);
        run.length = number(*object, "length");
        run.width = number(*object, "width");
        run.cutWidth = number(*object, "cut_width");
        run.kerf = number(*object, "kerf");
        run.liftHeight = number(*object, "lift_height");
        run.cutDepth = number(*object, "cut_depth");
        for (std::size_t i = 0; i < run.speeds.size(); ++i)
            run.speeds[i] = number(*object, kSpeedKeys[i]);
        run.slicesPlanned = whole(*object, "slices_planned").value_or(0);
        run.slicesDone = whole(*object, "slices_done").value_or(0);
        run.port = text(*object, "port", false);
        run.seq = whole(*object, "seq");
        // whole already refuses negatives, so this refuses only a seq of 0.
        if (run.seq && *run.seq < 1) return Ignored::Malformed;
        const auto started = isoSeconds(run.started);
        const auto ended = isoSeconds(run.ended);
        if (!started || !ended || !oneOf(run.outcome, kOutcomes)) return Ignored::Malformed;
        if (*ended < *started) return Ignored::Malformed;  // it cannot end before it began
        run.startedUtc = *started;
        run.endedUtc = *ended;
        return run;
    } catch (const Bad&) {
        return Ignored::Malformed;
    }
}

}  // namespace korva::lab
