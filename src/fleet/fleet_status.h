#pragma once
// What one saw tells the lab: its activity, how its controller answers, the
// run's progress and the travel displays, as the JSON the dashboards read.
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "link/line_health.h"

namespace korva::fleet {

enum class MachineState { Idle, Jogging, Running, Paused, Offline };
enum class ControllerHealth { Answering, Silent, Lost, NotConnected };

ControllerHealth controllerHealth(LineHealth line);
const char* stateName(MachineState state);
const char* controllerName(ControllerHealth health);

struct FleetStatus {
    MachineState state = MachineState::Idle;
    ControllerHealth controller = ControllerHealth::NotConnected;
    // During a run (running or paused) only.
    std::optional<int> slice;
    std::optional<int> slices;
    std::optional<int> secondsLeft;
    // The travel displays, in mm.
    double x = 0;
    double y = 0;
    double z = 0;

    bool operator==(const FleetStatus&) const = default;
    // Everything but the travel displays and the time left: a change here is
    // published at once.
    bool sameActivity(const FleetStatus& other) const {
        return state == other.state && controller == other.controller && slice == other.slice &&
               slices == other.slices;
    }
};

// One finished run, as the run journal keeps it. Entries that are not numbers
// (an empty field) are sent as null.
struct FleetRun {
    std::string started;  // ISO 8601
    std::string ended;    // ISO 8601
    std::string outcome;  // "finished", "stopped", ...
    std::string shape;    // "round" or "block"
    std::optional<double> length;
    std::optional<double> width;
    std::optional<double> cutWidth;
    std::optional<double> kerf;
    std::optional<double> liftHeight;
    std::optional<double> cutDepth;
    // mm/min, in the order X moving, X cutting, Y moving, Y cutting, Z moving,
    // Z cutting.
    std::array<std::optional<double>, 6> speeds{};
    int slicesPlanned = 0;
    int slicesDone = 0;
    std::string port;
    std::optional<long long> seq;  // the saw's number for the run, from 1
};

// "2024-05-01T12:30:05.250Z"
std::string isoUtc(std::chrono::system_clock::time_point at);

std::string statusJson(const FleetStatus& status, std::chrono::system_clock::time_point at);
std::string runJson(const FleetRun& run);
// The retained payload of a saw that is gone: the broker's last will and the
// last word of a normal exit.
inline constexpr char kOfflinePayload[] = R"({"state":"offline"})";

}  // namespace korva::fleet
