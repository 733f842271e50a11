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

struct Saw {
    std::string machine;
    SawStatus status;
    std::int64_t heardMs = 0;  // when korva-lab received its last status (ms since 1970)
    bool operator==(const Saw&) const = default;
};

struct Counters {
    std::uint64_t received = 0;
    std::array<std::uint64_t, kIgnoredKinds> ignored{};
    std::uint64_t of(Ignored reason) const { return ignored[static_cast<std::size_t>(reason)]; }
};

// What one accepted message changes.
struct Update {
    std::optional<Saw> saw;  // a status: the saw's whole new entry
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
    std::optional<Update> apply(std::string_view topic, std::string_view payload,
                                std::int64_t nowMs);
    std::vector<Saw> saws() const;  // sorted by name
    const Counters& counters() const { return counters_; }
    std::size_t machines() const { return saws_.size() + unproven_.size(); }

  private:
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
