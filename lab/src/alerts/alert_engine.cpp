/*
 * Turns saw evaluations, run ends and departures into alert events, keeping one episode per saw
 * and cause in a map keyed by (machine, reasonKey) and the latest view of each saw. evaluate opens
 * or re-enters the episode for the current needs-person cause and marks the saw's other causes as
 * left. It emits at most one alert per episode per window and counts the rest. tick later turns
 * episodes left long enough into all-clears and erases them. runFinished and wentAway build one
 * event each, filled in from the latest view when there is one.
 */
#include "alert_engine.h"

namespace korva::lab::alerts {

namespace {

// Indexed by EventKind's value, so the order must follow the enum; eventKindFromKey scans exactly
// these four.
constexpr const char* kKindKeys[] = {"needs-person", "all-clear", "run-finished", "went-away"};

// The level's word as attention.h names it; kept here so the alerts link
// without the page's attention code.
const char* levelWord(AttentionLevel level) {
    // Indexed by AttentionLevel's value, so the order must follow that enum's.
    static constexpr const char* words[] = {"needs-person", "soon", "working", "at-rest", "away"};
    return words[static_cast<int>(level)];
}

}  // namespace

const char* eventKindKey(EventKind kind) {
    return kKindKeys[static_cast<int>(kind)];
}

// Exact, case-sensitive match; an unknown key gives nullopt.
std::optional<EventKind> eventKindFromKey(const std::string& key) {
    for (int i = 0; i < 4; ++i)
        if (key == kKindKeys[i]) return static_cast<EventKind>(i);
    return std::nullopt;
}

std::vector<AlertEvent> AlertEngine::evaluate(const SawView& saw, std::int64_t nowMs) {
    std::vector<AlertEvent> out;
    // A saw seen working or at rest whose state turns offline went away;
    // one first seen offline (a retained will at start) did not just go.
    if (const auto seen = lastSeen_.find(saw.machine);
        seen != lastSeen_.end() && seen->second.state != "offline" && saw.state == "offline")
        out = wentAway(saw.machine, nowMs);
    // Stored after the offline check so that check compares against the previous view, and before
    // the rest so tick, runFinished and wentAway read the newest level, state and progress.
    lastSeen_[saw.machine] = saw;
    if (saw.attention.level != AttentionLevel::NeedsPerson) {
        // No person needed: every active cause of this saw counts as left now, and tick sends its
        // all-clear once it has settled.
        leaveOthers(saw.machine, {}, nowMs);
        return out;
    }
    const std::string& key = saw.attention.reasonKey;
    leaveOthers(saw.machine, key, nowMs);
    // A new cause gets a fresh, closed episode here.
    Episode& episode = episodes_[{saw.machine, key}];
    // Refreshed on every evaluation that needs a person, alerting or not, so an all-clear starts
    // from the latest entry.
    episode.last = AlertEvent{EventKind::NeedsPerson,
                              saw.machine,
                              levelWord(saw.attention.level),
                              key,
                              saw.attention.reason,
                              saw.state,
                              saw.slice,
                              saw.slices,
                              nowMs,
                              0};
    if (episode.active) return out;  // the same cause, still there
    episode.active = true;
    // The episode's first entry is not a repeat; later entries while it stays open are.
    if (episode.open) ++episode.repeats;
    // With a 10-minute window, an alert at 0 and a re-entry at 3 minutes only counts (unalerted
    // 1). A re-entry at 11 minutes, if not yet cleared, alerts with repeats 1.
    if (!episode.open || nowMs - episode.lastAlertMs >= timing_.windowMs) {
        AlertEvent event = episode.last;
        event.repeats = episode.unalerted;
        episode.open = true;
        episode.lastAlertMs = nowMs;
        episode.unalerted = 0;
        out.push_back(std::move(event));
    } else {
        ++episode.unalerted;
    }
    return out;
}

// Ordered keys put a saw's episodes together, so lower_bound on (machine, "") finds its first and
// the loop stops at the next machine. Causes already left keep their first lastLeftMs, so settling
// is timed from the first leave.
void AlertEngine::leaveOthers(const std::string& machine, const std::string& keepKey,
                              std::int64_t nowMs) {
    for (auto it = episodes_.lower_bound({machine, {}});
         it != episodes_.end() && it->first.first == machine; ++it) {
        if (it->first.second == keepKey || !it->second.active) continue;
        it->second.active = false;
        it->second.lastLeftMs = nowMs;
    }
}

// Only left episodes end, and only once settleMs has passed since the leave and windowMs since the
// last alert. With 10 and 2 minutes, alerted at 0 and left at 1 minute, the all-clear comes at the
// first tick at or after 10 minutes.
std::vector<AlertEvent> AlertEngine::tick(std::int64_t nowMs) {
    std::vector<AlertEvent> out;
    for (auto it = episodes_.begin(); it != episodes_.end();) {
        Episode& episode = it->second;
        const bool over = !episode.active && nowMs - episode.lastLeftMs >= timing_.settleMs &&
                          nowMs - episode.lastAlertMs >= timing_.windowMs;
        if (!over) {
            ++it;
            continue;
        }
        AlertEvent event = episode.last;
        event.kind = EventKind::AllClear;
        event.timeMs = nowMs;
        event.repeats = episode.repeats;
        // Level, state and progress come from the saw's latest view; the cause and reason stay
        // those of the last entry.
        if (const auto seen = lastSeen_.find(it->first.first); seen != lastSeen_.end()) {
            event.level = levelWord(seen->second.attention.level);
            event.state = seen->second.state;
            event.slice = seen->second.slice;
            event.slices = seen->second.slices;
        }
        out.push_back(std::move(event));
        // erase returns the next iterator; the cause's next entry opens a new episode and alerts
        // at once.
        it = episodes_.erase(it);
    }
    return out;
}

// No episode or window applies: each call gives exactly one event, with the outcome as reasonKey.
// For "stopped" at 40 of 50, the reason reads "run stopped after 40 of 50 slices".
std::vector<AlertEvent> AlertEngine::runFinished(const std::string& machine,
                                                 const std::string& outcome, long long slicesDone,
                                                 long long slicesPlanned, std::int64_t nowMs) {
    AlertEvent event;
    event.kind = EventKind::RunFinished;
    event.machine = machine;
    event.reasonKey = outcome;
    event.reason = "run " + outcome + " after " + std::to_string(slicesDone) + " of " +
                   std::to_string(slicesPlanned) + " slices";
    event.slice = slicesDone;
    event.slices = slicesPlanned;
    event.timeMs = nowMs;
    if (const auto seen = lastSeen_.find(machine); seen != lastSeen_.end()) {
        event.level = levelWord(seen->second.attention.level);
        event.state = seen->second.state;
    }
    return {event};
}

// Away is only the default level. A saw seen before reports the level of its latest view, which
// from evaluate is still the view before it went offline.
std::vector<AlertEvent> AlertEngine::wentAway(const std::string& machine, std::int64_t nowMs) {
    AlertEvent event;
    event.kind = EventKind::WentAway;
    event.machine = machine;
    event.level = levelWord(AttentionLevel::Away);
    event.reasonKey = "offline";
    event.reason = "went offline";
    event.state = "offline";
    event.timeMs = nowMs;
    if (const auto seen = lastSeen_.find(machine); seen != lastSeen_.end()) {
        event.level = levelWord(seen->second.attention.level);
        event.slice = seen->second.slice;
        event.slices = seen->second.slices;
    }
    return {event};
}

}  // namespace korva::lab::alerts
