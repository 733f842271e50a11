#pragma once
// What the saws publish, read from the broker: `korva/<machine>/status` and
// `korva/<machine>/runs`. Everything here is data from the network; a
// message that does not fit is refused with its reason, never trusted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korva::lab {

inline constexpr std::size_t kMaxPayload = 16 * 1024;
inline constexpr std::size_t kMaxMachineName = 128;

// Why a message was ignored; each reason is counted and shown.
enum class Ignored { Oversize, Malformed, UnknownState, TooManyMachines, BadTopic };
inline constexpr std::size_t kIgnoredKinds = 5;
const char* ignoredName(Ignored reason);

enum class TopicKind { Status, Runs };
struct Topic {
    std::string machine;
    TopicKind kind;
};
std::optional<Topic> parseTopic(std::string_view topic);

// The retained status of one saw. `state` is one of "idle", "jogging",
// "running", "paused", "offline"; `controller` one of "answering", "silent",
// "lost", "not connected" or empty (the offline will says nothing of it).
struct SawStatus {
    std::string state;
    std::string controller;
    std::optional<long long> slice;
    std::optional<long long> slices;
    std::optional<long long> secondsLeft;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> z;
    std::string time;  // when the saw sent it, as it wrote it
    bool operator==(const SawStatus&) const = default;
};

// One finished run, in the journal's fields. Entries the operator left
// empty are no number.
struct RunRecord {
    std::string started;  // ISO 8601 with the saw's offset
    std::string ended;
    std::string outcome;  // "finished", "stopped", "line lost", "program exit"
    std::string shape;
    std::optional<double> length;
    std::optional<double> width;
    std::optional<double> cutWidth;
    std::optional<double> kerf;
    std::optional<double> liftHeight;
    std::optional<double> cutDepth;
    // X moving, X cutting, Y moving, Y cutting, Z moving, Z cutting (mm/min).
    std::array<std::optional<double>, 6> speeds;
    long long slicesPlanned = 0;
    long long slicesDone = 0;
    std::string port;
    long long startedUtc = 0;  // seconds since 1970, from `started`
    long long endedUtc = 0;
    // The saw's number for the run, from 1: a hole in a saw's numbers is a
    // run that never arrived. None from saws that do not number their runs.
    std::optional<long long> seq;
    bool operator==(const RunRecord&) const = default;
};
inline constexpr const char* kSpeedKeys[6] = {"x_moving_speed", "x_cutting_speed",
                                              "y_moving_speed", "y_cutting_speed",
                                              "z_moving_speed", "z_cutting_speed"};

std::variant<SawStatus, Ignored> parseStatus(std::string_view payload);
std::variant<RunRecord, Ignored> parseRun(std::string_view payload);

// "2025-03-14T09:12:05+01:00" or "...Z" (fractions allowed) as seconds since 1970.
std::optional<long long> isoSeconds(std::string_view text);

}  // namespace korva::lab
