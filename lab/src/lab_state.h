#pragma once
// The lab as last heard: one entry per saw, and the count of every message
// that was ignored. Bounded: at most `maxMachines` names are ever taken in.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "message.h"

namespace korva::lab {

// The newest run a saw reported, and whether a motion has followed it (the
// sample taken out, the next cut begun).
struct LastRun {
    std::string outcome;       // "finished", "stopped", "line lost", "program exit"
    std::int64_t endedMs = 0;  // the saw's own end time
    bool followed = false;
    bool operator==(const LastRun&) const = default;
};

struct Saw {
    std::string machine;
    SawStatus status;
    std::int64_t heardMs = 0;  // when korva-lab received its last status (ms since 1970)
    // When the saw itself last spoke, on the lab's clock: its own `time` when
    // that agrees with the lab's within a minute, else the receive time (and
    // `clockOff`). 0 when not known (a retained will met after a restart).
    std::int64_t lastHeardMs = 0;
    bool clockOff = false;
    std::int64_t clockOffsetMs = 0;      // the lab's clock minus the saw's, when off
    std::int64_t stateSinceMs = 0;       // since when `status.state` holds; 0 unknown
    std::int64_t controllerSinceMs = 0;  // since when `status.controller` holds
    bool offlineInMotion = false;        // its will came while a run or jog was live
    std::optional<LastRun> lastRun;
    bool operator==(const Saw&) const = default;
};

struct Counters {
    std::uint64_t received = 0;
    std::array<std::uint64_t, kIgnoredKinds> ignored{};
    std::uint64_t of(Ignored reason) const { return ignored[static_cast<std::size_t>(reason)]; }
};

// What one accepted message changes.
struct Update {
    // A status: the saw's whole new entry. A run also changes it (its last
    // run), and then both are set.
    std::optional<Saw> saw;
    std::optional<RunRecord> run;
    std::string machine;
};

class LabState {
  public:
    // A name never seen with a valid status (only runs) is forgotten after
    // `forgetAfterMs` without a word from it, when its place is wanted.
    explicit LabState(std::size_t maxMachines = 1000,
                      std::int64_t forgetAfterMs = 30LL * 24 * 3600 * 1000)
        : maxMachines_(maxMachines), forgetAfterMs_(forgetAfterMs) {}

    // Reads one message; nullopt when it was ignored (and counted).
    // `retained` marks a status the broker kept and replays on subscribing:
    // its `time` is when the saw sent it, possibly long ago, never a clock
    // to compare with.
    std::optional<Update> apply(std::string_view topic, std::string_view payload,
                                std::int64_t nowMs, bool retained = false);
    std::vector<Saw> saws() const;  // sorted by name
    const Counters& counters() const { return counters_; }
    std::size_t machines() const { return saws_.size() + unproven_.size(); }

  private:
    void takeStatus(Saw& saw, SawStatus status, std::int64_t nowMs, bool retained);
    bool takeRun(const std::string& machine, const RunRecord& run);
    bool admit(const std::string& machine, bool validStatus, std::int64_t nowMs);
    void ignore(Ignored reason) { ++counters_.ignored[static_cast<std::size_t>(reason)]; }

    std::size_t maxMachines_;
    std::int64_t forgetAfterMs_;
    // Names heard of only by their runs, with when they were last heard.
    std::map<std::string, std::int64_t, std::less<>> unproven_;
    std::map<std::string, Saw, std::less<>> saws_;
    Counters counters_;
};

}  // namespace korva::lab
