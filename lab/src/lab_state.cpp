#include "lab_state.h"

namespace korva::lab {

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

std::optional<Update> LabState::apply(std::string_view topicText, std::string_view payload,
                                      std::int64_t nowMs) {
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
        auto status = std::get<SawStatus>(std::move(parsed));
        Saw& saw = saws_[topic->machine];
        saw.machine = topic->machine;
        if (status.state == "offline") {
            // The will says only that the saw is gone: keep where its axes
            // and controller were last seen, drop the run's progress.
            saw.status.state = "offline";
            saw.status.slice.reset();
            saw.status.slices.reset();
            saw.status.secondsLeft.reset();
            if (!status.time.empty()) saw.status.time = status.time;
        } else {
            saw.status = std::move(status);
        }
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
    return update;
}

std::vector<Saw> LabState::saws() const {
    std::vector<Saw> list;
    list.reserve(saws_.size());
    for (const auto& [name, saw] : saws_) list.push_back(saw);
    return list;
}

}  // namespace korva::lab
