/*
 * Turns the facts of a run into the status line's two texts and their tones. statusLine picks the
 * state text by the run's activity, using small helpers that format numbers, times of day, jog
 * directions and how a run ended, then adds the controller's health beside it; localClockTime
 * gives the ClockTime those texts show.
 */
#include "progress/status_line.h"

#include <ctime>

#include "progress/progress_text.h"

namespace korva {

namespace {
// std::to_string gives only ASCII digits and a sign, so widening each char to char16_t is exact.
Text number(int value) {
    const std::string digits = std::to_string(value);
    return Text(digits.begin(), digits.end());
}

// Minutes are padded and hours are not: 9 h 5 min gives "9:05", 14 h 32 min gives "14:32".
Text clockOf(ClockTime at) {
    return number(at.hour) + (at.minute < 10 ? u":0" : u":") + number(at.minute);
}

constexpr char16_t kDash[] = u" \u2014 ";

Text jogText(MotionKind kind) {
    switch (kind) {
        case MotionKind::JogXLeft:
            return u"Jogging X left";
        case MotionKind::JogXRight:
            return u"Jogging X right";
        case MotionKind::JogYUp:
            return u"Jogging Y up";
        case MotionKind::JogYDown:
            return u"Jogging Y down";
        case MotionKind::JogZUpper:
            return u"Jogging Z up";
        case MotionKind::JogZLower:
            return u"Jogging Z down";
        default:
            return u"Jogging";
    }
}

// Finished gives only the count and the duration, with "slice" singular for one; the other
// outcomes add where the run stood through `where`. ProgramExit breaks out to "At rest".
Text resultText(const RunResult& run) {
    const Text at = clockOf(run.endedAt);
    const Text where = u" at slice " + number(run.slice) + u" of " + number(run.slices) +
                       u", after " + clockText(run.seconds);
    switch (run.outcome) {
        case RunOutcome::Finished:
            return u"Finished " + at + u": " + number(run.slices) +
                   (run.slices == 1 ? u" slice in " : u" slices in ") + clockText(run.seconds);
        case RunOutcome::Stopped:
            return u"Stopped " + at + where;
        case RunOutcome::LineLost:
            return u"Line lost " + at + where;
        case RunOutcome::ProgramExit:
            break;
    }
    return u"At rest";
}

Text sliceText(const RunStatus& status) {
    return u"slice " + number(status.slice) + u" of " + number(status.slices);
}
}  // namespace

ClockTime localClockTime(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    // localtime_r is the POSIX reentrant form: it fills `local` instead of a shared static buffer.
    localtime_r(&t, &local);
    return {local.tm_hour, local.tm_min};
}

StatusLine statusLine(const StatusFacts& facts) {
    StatusLine line;
    const RunStatus& status = facts.status;
    switch (status.activity) {
        case Activity::Idle:
            line.state = facts.lastRun ? resultText(*facts.lastRun) : Text(u"At rest");
            break;
        case Activity::Jogging:
            line.state = jogText(facts.motion);
            break;
        case Activity::Running:
            line.state = u"Running: " + sliceText(status);
            // Each part is added only when it is known, so a run with no estimate and no end time
            // shows only its slice.
            if (status.secondsLeft) line.state += kDash + clockText(*status.secondsLeft) + u" left";
            if (facts.endsAt) line.state += kDash + Text(u"ends ") + clockOf(*facts.endsAt);
            line.percent = facts.percent;
            break;
        case Activity::Paused:
            // Paused before a run's first report, or a jog held: nothing to count.
            if (status.slices == 0) {
                line.state = u"Paused";
            } else {
                line.state = u"Paused: " + sliceText(status);
                if (status.secondsLeft)
                    line.state += u", " + clockText(*status.secondsLeft) + u" left";
                line.state += kDash + Text(u"Continue or Stop");
            }
            // The paused tone is set in both branches, so the line looks paused even when it says
            // no more than "Paused".
            line.stateTone = StatusTone::Paused;
            line.percent = facts.percent;
            break;
    }
    // Any activity other than Idle counts as moving, jogs and pauses included; it changes only the
    // wording for an answering controller.
    const bool moving = status.activity != Activity::Idle;
    switch (facts.health) {
        case LineHealth::NotConnected:
            line.health = u"No controller";
            break;
        case LineHealth::Answering:
            // At rest nothing is asked of the controller.
            line.health = moving ? u"Controller answering" : u"Controller connected";
            break;
        // Only a silent or lost line gets the warning tone; the other health states keep
        // StatusLine's plain default.
        case LineHealth::Silent:
            line.health = u"Controller silent";
            line.healthTone = StatusTone::Warning;
            break;
        case LineHealth::Lost:
            line.health = u"Serial line lost";
            line.healthTone = StatusTone::Warning;
            break;
    }
    return line;
}

}  // namespace korva
