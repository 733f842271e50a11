/*
 * Reduces what the lab knows of one saw to a single Attention. attentionOf checks causes in a
 * fixed order (the NeedsPerson causes, then the Soon ones, then the saw's plain state) and returns
 * the first that holds, so an earlier check hides a later one on the same saw. Each result carries
 * a stable key, an English reason built by the lasting and ago helpers from durationWords, and the
 * time the cause began.
 */
#include "attention.h"

#include <algorithm>

#include "lab_state.h"

namespace korva::lab {

namespace {

// Paused counts as motion here, so a silent controller on a paused saw needs a person rather than
// being only soon.
bool inMotion(const std::string& state) {
    return state == "running" || state == "jogging" || state == "paused";
}

Attention make(AttentionLevel level, const char* key, std::string reason, std::int64_t sinceMs) {
    return Attention{level, key, std::move(reason), sinceMs};
}

}  // namespace

// Away, and any value outside the named levels, falls out of the switch to the return below it.
const char* attentionLevelKey(AttentionLevel level) {
    switch (level) {
        case AttentionLevel::NeedsPerson:
            return "needs-person";
        case AttentionLevel::Soon:
            return "soon";
        case AttentionLevel::Working:
            return "working";
        case AttentionLevel::AtRest:
            return "at-rest";
        case AttentionLevel::Away:
            break;
    }
    return "away";
}

// A negative span counts as zero, and each unit is floored: 7,260,000 ms is 121 min, past 120, so
// "2 h"; 2,940 min is 49 h, past 48, so "2 d".
std::string durationWords(std::int64_t ms) {
    const std::int64_t minutes = std::max<std::int64_t>(ms, 0) / 60'000;
    if (minutes < 1) return "under 1 min";
    if (minutes < 120) return std::to_string(minutes) + " min";
    if (minutes < 48 * 60) return std::to_string(minutes / 60) + " h";
    return std::to_string(minutes / (24 * 60)) + " d";
}

Attention attentionOf(const Saw& saw, std::int64_t nowMs) {
    const SawStatus& s = saw.status;
    // "<what> for 3 min", or the bare words when the start is not known.
    const auto lasting = [&](std::string what, std::int64_t since, const char* joint) {
        // A zero start means the start is not known.
        if (since == 0) return what;
        return what + joint + durationWords(nowMs - since);
    };
    const auto ago = [&](std::string what, std::int64_t at) {
        return what + " " + durationWords(nowMs - at) + " ago";
    };
    const bool offline = s.state == "offline";
    const bool motion = inMotion(s.state);
    const bool runOpen = saw.lastRun && !saw.lastRun->followed;

    // Needs a person: the saw may be moving with nobody able to stop it from
    // the program, or a run ended in a way the operator did not choose.
    if (!offline && s.controller == "lost")
        return make(AttentionLevel::NeedsPerson, "controller-lost",
                    lasting("controller lost", saw.controllerSinceMs, " for "),
                    saw.controllerSinceMs);
    // Silent while in motion needs a person; silent at rest is only soon, further down.
    if (motion && s.controller == "silent")
        return make(AttentionLevel::NeedsPerson, "controller-silent",
                    lasting("controller silent", saw.controllerSinceMs, " for "),
                    saw.controllerSinceMs);
    // Offline after last being seen in motion: nobody can tell whether it still moves.
    if (offline && saw.offlineInMotion)
        return make(AttentionLevel::NeedsPerson, "offline-in-motion",
                    lasting("offline in motion", saw.stateSinceMs, " for "), saw.stateSinceMs);
    if (runOpen && saw.lastRun->outcome == "line lost")
        return make(AttentionLevel::NeedsPerson, "run-line-lost",
                    ago("line lost", saw.lastRun->endedMs), saw.lastRun->endedMs);
    if (runOpen && saw.lastRun->outcome == "program exit")
        return make(AttentionLevel::NeedsPerson, "run-stopped-unasked",
                    ago("run cut off by program exit", saw.lastRun->endedMs), saw.lastRun->endedMs);

    // Soon: someone will be needed within minutes, or is already awaited.
    if (s.state == "running" && s.secondsLeft) {
        // secondsLeft was reported at heardMs, so the time since then is taken off: 400 s heard
        // 150 s ago leaves 250,000 ms, under kRunEndingMs, giving "ends in 4 min".
        const std::int64_t left =
            *s.secondsLeft * 1000 - std::max<std::int64_t>(nowMs - saw.heardMs, 0);
        if (left <= kRunEndingMs) {
            // The moment the remaining time reached five minutes, but no earlier than the state
            // began: heard at 1,000,000 with 400 s left gives 1,100,000. sinceMs stays the same
            // from read to read while the report does.
            const std::int64_t crossed = std::max<std::int64_t>(
                saw.heardMs + *s.secondsLeft * 1000 - kRunEndingMs, saw.stateSinceMs);
            return make(AttentionLevel::Soon, "run-ending", "ends in " + durationWords(left),
                        crossed);
        }
    }
    // With an unknown start a pause is never counted as long.
    if (s.state == "paused" && saw.stateSinceMs != 0 && nowMs - saw.stateSinceMs > kPauseLongMs)
        return make(AttentionLevel::Soon, "paused-long", lasting("paused", saw.stateSinceMs, " "),
                    saw.stateSinceMs);
    // A run that finished but has not been followed: the sample waits for someone.
    if (runOpen && saw.lastRun->outcome == "finished")
        return make(AttentionLevel::Soon, "sample-waiting", ago("finished", saw.lastRun->endedMs),
                    saw.lastRun->endedMs);
    if (!offline && s.controller == "silent")
        return make(AttentionLevel::Soon, "controller-silent",
                    lasting("controller silent", saw.controllerSinceMs, " for "),
                    saw.controllerSinceMs);

    // Any motion that reached this point is plain work, keyed by the state itself.
    if (s.state == "running" || s.state == "jogging" || s.state == "paused")
        return make(AttentionLevel::Working, s.state.c_str(),
                    lasting(s.state, saw.stateSinceMs, " "), saw.stateSinceMs);
    if (offline)
        return make(AttentionLevel::Away, "offline", lasting("offline", saw.stateSinceMs, " for "),
                    saw.stateSinceMs);
    return make(AttentionLevel::AtRest, "idle", lasting("idle", saw.stateSinceMs, " "),
                saw.stateSinceMs);
}

}  // namespace korva::lab
