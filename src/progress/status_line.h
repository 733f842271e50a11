#pragma once
// The status line at the foot of the main window: what the saw is doing in
// words the operator takes in at a glance, how far a run has come and when it
// will end, how the last run ended, and whether the controller answers. The
// texts are English, as all of the logic's; the window translates them.
#include <chrono>
#include <optional>

#include "control/controller_state.h"
#include "control/text.h"
#include "link/line_health.h"
#include "progress/run_status.h"

namespace korva {

// A time of day on the operator's clock.
struct ClockTime {
    int hour = 0;
    int minute = 0;
    bool operator==(const ClockTime&) const = default;
};
ClockTime localClockTime(std::chrono::system_clock::time_point at);

// How the last run ended; shown until the saw moves again.
struct RunResult {
    RunOutcome outcome = RunOutcome::Finished;
    int slice = 0;    // the slice under way when it ended
    int slices = 0;   // slices of the run
    int seconds = 0;  // from "Run" to the end, pauses included
    ClockTime endedAt;
    bool operator==(const RunResult&) const = default;
};

// What the status line is made from.
struct StatusFacts {
    RunStatus status;
    MotionKind motion = MotionKind::None;  // names the jog's direction
    LineHealth health = LineHealth::NotConnected;
    std::optional<RunResult> lastRun;
    std::optional<ClockTime> endsAt;  // a run under way, not paused
    std::optional<int> percent;       // a run under way, 0..100
};

enum class StatusTone { Plain, Paused, Warning };

struct StatusLine {
    Text state;
    StatusTone stateTone = StatusTone::Plain;
    Text health;
    StatusTone healthTone = StatusTone::Plain;
    std::optional<int> percent;  // the progress bar, shown during a run
    bool operator==(const StatusLine&) const = default;
};

// "At rest", "Jogging X left", "Running: slice 1 of 2 — 1:19 left — ends 14:32",
// "Paused: slice 3 of 5, 12:40 left — Continue or Stop",
// "Finished 14:32: 12 slices in 1:10:59", "Stopped 14:32 at slice 5 of 8, after 41:07";
// and beside it "Controller answering", "Controller silent" ...
StatusLine statusLine(const StatusFacts& facts);

}  // namespace korva
