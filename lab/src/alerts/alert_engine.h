#pragma once
// Decides which alerts the lab sends, from the attention of each saw as it is
// evaluated and from the runs and departures the broker reports. No clock of
// its own: every call carries the time, so the rules can be followed in tests
// minute by minute without waiting.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "attention.h"

namespace korva::lab::alerts {

enum class EventKind { NeedsPerson, AllClear, RunFinished, WentAway };
// "needs-person", "all-clear", "run-finished", "went-away": the rules' and the
// webhook body's word for each kind.
const char* eventKindKey(EventKind kind);
std::optional<EventKind> eventKindFromKey(const std::string& key);

struct AlertEvent {
    EventKind kind = EventKind::NeedsPerson;
    std::string machine;
    std::string level;      // the attention level's key when the event was made
    std::string reasonKey;  // the attention's cause, or the run's outcome
    std::string reason;     // in English words
    std::string state;      // the saw's state word ("running", "offline", ...)
    std::optional<long long> slice;
    std::optional<long long> slices;
    std::int64_t timeMs = 0;
    // Times the same cause came back since the alert before, not alerted on
    // their own (flapping). For an all-clear: repeats since its alert.
    int repeats = 0;
    bool operator==(const AlertEvent&) const = default;
};

// One evaluation of one saw.
struct SawView {
    std::string machine;
    Attention attention;
    std::string state;
    std::optional<long long> slice;
    std::optional<long long> slices;
};

struct EngineTiming {
    // At most one alert per saw and cause in this window; repeats are counted.
    std::int64_t windowMs = 10 * 60 * 1000;
    // The cause must stay away this long before its all-clear.
    std::int64_t settleMs = 2 * 60 * 1000;
};

class AlertEngine {
  public:
    explicit AlertEngine(EngineTiming timing = {}) : timing_(timing) {}

    // Each call may return events to deliver, in order. A state that turns
    // "offline" is a went-away event as well.
    std::vector<AlertEvent> evaluate(const SawView& saw, std::int64_t nowMs);
    std::vector<AlertEvent> runFinished(const std::string& machine, const std::string& outcome,
                                        long long slicesDone, long long slicesPlanned,
                                        std::int64_t nowMs);
    std::vector<AlertEvent> wentAway(const std::string& machine, std::int64_t nowMs);
    // All-clears that came due; called about once a second.
    std::vector<AlertEvent> tick(std::int64_t nowMs);

  private:
    // One saw and one cause of needing a person.
    struct Episode {
        bool active = false;
        bool open = false;  // alerted, all-clear not yet sent
        std::int64_t lastAlertMs = 0;
        std::int64_t lastLeftMs = 0;
        int unalerted = 0;  // entries since the last alert
        int repeats = 0;    // entries after the episode's first
        AlertEvent last;    // the saw as it was at the last entry
    };
    void leaveOthers(const std::string& machine, const std::string& keepKey, std::int64_t nowMs);

    EngineTiming timing_;
    std::map<std::pair<std::string, std::string>, Episode> episodes_;
    std::map<std::string, SawView> lastSeen_;
};

}  // namespace korva::lab::alerts
