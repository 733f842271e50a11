#include "lab_state.h"

#include <cstdlib>

namespace korva::lab {

namespace {

// A saw's clock and the lab's agree when they are this close.
constexpr std::int64_t kClockAgreesMs = 60'000;

// A run or a jog under way: the saw may be cutting or about to.
bool inMotion(const std::string& state) {
    return state == "running" || state == "jogging" || state == "paused";
}
// The saw moves by itself: what follows a finished run once the sample is out.
bool moving(const std::string& state) {
    return state == "running" || state == "jogging";
}

// The saw's `time` in ms, its fraction included.
std::optional<std::int64_t> clockMs(const std::string& time) {
    const auto seconds = isoSeconds(time);
    if (!seconds) return std::nullopt;
    std::int64_t ms = *seconds * 1000;
    if (time.size() > 20 && time[19] == '.') {
        std::int64_t scale = 100;
        for (std::size_t i = 20; i < time.size() && time[i] >= '0' && time[i] <= '9'; ++i) {
            ms += (time[i] - '0') * scale;
            scale /= 10;
        }
    }
    return ms;
}

}  // namespace

bool LabState::admit(const std::string& machine, bool validStatus, std::int64_t nowMs) {
    if (saws_.contains(machine)) return true;
    if (const auto it = unproven_.find(machine); it != unproven_.end()) {
        if (validStatus)
            unproven_.erase(it);
        else
            it->second = nowMs;
        return true;
    }
    if (machines() >= maxMachines_) {
        // The places of names that only ever sent runs and fell silent (junk,
        // or retained by the broker) are given back first; a real saw with a
        // valid status may take the place of the longest silent of them.
        std::erase_if(unproven_,
                      [&](const auto& entry) { return nowMs - entry.second > forgetAfterMs_; });
        if (validStatus && machines() >= maxMachines_ && saws_.size() < maxMachines_) {
            auto oldest = unproven_.begin();
            for (auto it = unproven_.begin(); it != unproven_.end(); ++it)
                if (it->second < oldest->second) oldest = it;
            if (oldest != unproven_.end()) unproven_.erase(oldest);
        }
        if (machines() >= maxMachines_) return false;
    }
    if (!validStatus) unproven_.emplace(machine, nowMs);
    return true;
}

void LabState::takeStatus(Saw& saw, SawStatus status, std::int64_t nowMs, bool retained) {
    const bool known = !saw.status.state.empty();
    const std::string before = saw.status.state;
    const std::string controllerBefore = saw.status.controller;
    const bool will = status.state == "offline" && status.time.empty();

    // When the saw itself spoke. A will is the broker speaking for a saw that
    // is gone: the saw was last heard when it last spoke.
    std::int64_t spoke = 0;
    if (const auto sawMs = clockMs(status.time)) {
        if (retained) {
            // Kept by the broker, perhaps for days: its time is the truth
            // unless it lies in the future.
            spoke = *sawMs <= nowMs + kClockAgreesMs ? *sawMs : nowMs;
        } else if (std::llabs(nowMs - *sawMs) <= kClockAgreesMs) {
            spoke = *sawMs;
            saw.clockOff = false;
            saw.clockOffsetMs = 0;
        } else {
            spoke = nowMs;
            saw.clockOff = true;
            saw.clockOffsetMs = nowMs - *sawMs;
        }
    } else if (!will) {
        spoke = nowMs;
    }
    if (spoke != 0) saw.lastHeardMs = spoke;
    // The moment of the change: when the saw said it, or for a will when the
    // broker told us (0, unknown, when it is a will kept from before we started).
    const std::int64_t changedAt = spoke != 0 ? spoke : (retained ? 0 : nowMs);

    if (status.state == "offline") {
        // The will says only that the saw is gone: keep where its axes
        // and controller were last seen, drop the run's progress.
        if (!known || before != "offline") saw.offlineInMotion = inMotion(before);
        saw.status.state = "offline";
        saw.status.slice.reset();
        saw.status.slices.reset();
        saw.status.secondsLeft.reset();
        if (!status.time.empty()) saw.status.time = status.time;
    } else {
        saw.offlineInMotion = false;
        saw.status = std::move(status);
        if (!known || saw.status.controller != controllerBefore) saw.controllerSinceMs = changedAt;
    }
    if (!known || saw.status.state != before) {
        saw.stateSinceMs = changedAt;
        if (saw.lastRun && moving(saw.status.state)) saw.lastRun->followed = true;
    }
}

bool LabState::takeRun(const std::string& machine, const RunRecord& run) {
    const auto it = saws_.find(machine);
    if (it == saws_.end()) return false;
    Saw& saw = it->second;
    std::int64_t ended = run.endedUtc * 1000 + (saw.clockOff ? saw.clockOffsetMs : 0);
    // A run delivered late (the lab was down) does not replace a newer one.
    if (saw.lastRun && saw.lastRun->endedMs > ended) return false;
    // The same run again (QoS 1 delivers at least once) changes nothing.
    if (saw.lastRun && saw.lastRun->endedMs == ended && saw.lastRun->outcome == run.outcome)
        return false;
    // The status may already show the next motion, begun after this run ended.
    const bool followed =
        moving(saw.status.state) && saw.stateSinceMs != 0 && saw.stateSinceMs > ended;
    saw.lastRun = LastRun{run.outcome, ended, followed};
    return true;
}

std::optional<Update> LabState::apply(std::string_view topicText, std::string_view payload,
                                      std::int64_t nowMs, bool retained) {
    ++counters_.received;
    const auto topic = parseTopic(topicText);
    if (!topic) {
        ignore(Ignored::BadTopic);
        return std::nullopt;
    }
    Update update;
    update.machine = topic->machine;
    if (topic->kind == TopicKind::Status) {
        auto parsed = parseStatus(payload);
        if (auto* reason = std::get_if<Ignored>(&parsed)) {
            ignore(*reason);
            return std::nullopt;
        }
        if (!admit(topic->machine, true, nowMs)) {
            ignore(Ignored::TooManyMachines);
            return std::nullopt;
        }
        Saw& saw = saws_[topic->machine];
        saw.machine = topic->machine;
        takeStatus(saw, std::get<SawStatus>(std::move(parsed)), nowMs, retained);
        saw.heardMs = nowMs;
        update.saw = saw;
        return update;
    }
    auto parsed = parseRun(payload);
    if (auto* reason = std::get_if<Ignored>(&parsed)) {
        ignore(*reason);
        return std::nullopt;
    }
    if (!admit(topic->machine, false, nowMs)) {
        ignore(Ignored::TooManyMachines);
        return std::nullopt;
    }
    update.run = std::get<RunRecord>(std::move(parsed));
    if (takeRun(topic->machine, *update.run)) update.saw = saws_[topic->machine];
    return update;
}

std::vector<Saw> LabState::saws() const {
    std::vector<Saw> list;
    list.reserve(saws_.size());
    for (const auto& [name, saw] : saws_) list.push_back(saw);
    return list;
}

}  // namespace korva::lab
