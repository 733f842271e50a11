#pragma once
// What the saw is doing as the operator and the lab's status feed see it.
#include <optional>

namespace korva {

enum class Activity { Idle, Jogging, Running, Paused };

enum class Axis { X, Y, Z };

// How a run ended.
enum class RunOutcome { Finished, Stopped, LineLost, ProgramExit };

struct RunStatus {
    Activity activity = Activity::Idle;
    std::optional<Axis> jogAxis;     // during a jog
    int slice = 0;                   // slice under way, 1..slices, during a run
    int slices = 0;                  // slices of the run
    std::optional<int> secondsLeft;  // during a run, running or paused

    bool operator==(const RunStatus&) const = default;
};

}  // namespace korva
