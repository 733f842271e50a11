#pragma once
// How much a saw needs a person, decided once here for the page, the wall
// screen, the tab title, /api/saws and the alerts: nothing downstream
// decides it again.
#include <cstdint>
#include <string>

namespace korva::lab {

// Most urgent first; the page sorts by this order, then by name.
enum class AttentionLevel { NeedsPerson, Soon, Working, AtRest, Away };

// A stable word for each level ("needs-person", "soon", "working", "at-rest",
// "away"): JSON, addresses (?show=needs-person) and the alerts' rules.
const char* attentionLevelKey(AttentionLevel level);

struct Attention {
    AttentionLevel level = AttentionLevel::AtRest;
    // A stable key for the cause, the same however long it lasts:
    // "controller-silent", "controller-lost", "offline-in-motion",
    // "run-line-lost", "run-stopped-unasked", "run-ending", "paused-long",
    // "sample-waiting", "running", "jogging", "paused", "idle", "offline".
    // Alerts count repeats per saw and key.
    std::string reasonKey;
    // The cause in English words, with its duration where it has one
    // ("controller silent for 2 min", "paused 12 min", "finished 8 min ago").
    std::string reason;
    // Since when the cause holds (ms since 1970, the lab's clock).
    std::int64_t sinceMs = 0;
    bool operator==(const Attention&) const = default;
};

struct Saw;

// The thresholds of "soon".
inline constexpr std::int64_t kRunEndingMs = 5 * 60'000;
inline constexpr std::int64_t kPauseLongMs = 5 * 60'000;

// What the lab knows of one saw (its status, since when, its last run) read
// at `nowMs` on the lab's clock.
Attention attentionOf(const Saw& saw, std::int64_t nowMs);

// A duration as the reasons say it: "under 1 min", "12 min", "3 h", "2 d".
std::string durationWords(std::int64_t ms);

}  // namespace korva::lab
