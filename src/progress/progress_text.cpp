/*
 * Builds the operator-facing strings from numbers and a RunStatus: clock times, the window title
 * and the end-of-run notices, each joined from literal pieces.
 */
#include "progress/progress_text.h"

#include <algorithm>
#include <string>

namespace korva {

namespace {
// Built from the characters of std::to_string, so a negative value keeps its minus sign.
Text number(int value) {
    const std::string digits = std::to_string(value);
    return Text(digits.begin(), digits.end());
}
// Pads only values below 10, so 7 gives "07" and 42 stays "42".
Text twoDigits(int value) {
    return value < 10 ? u"0" + number(value) : number(value);
}
constexpr char16_t kDash[] = u" \u2014 ";
}  // namespace

// Negative input counts as zero. For example, 4360 seconds is 1 h 12 min 40 s, giving 1:12:40,
// while 75 gives 1:15.
Text clockText(int seconds) {
    seconds = std::max(0, seconds);
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 % 60;
    const int secs = seconds % 60;
    if (hours > 0) return number(hours) + u":" + twoDigits(minutes) + u":" + twoDigits(secs);
    return number(minutes) + u":" + twoDigits(secs);
}

Text titleText(const RunStatus& status) {
    Text title = u"Korva";
    const Text slice = u"slice " + number(status.slice) + u" of " + number(status.slices);
    // Indexed by the Axis enumerator, so X, Y and Z pick the letters in that order.
    constexpr char16_t kNames[] = u"XYZ";
    const Text jog =
        status.jogAxis ? Text(u"jog ") + kNames[static_cast<int>(*status.jogAxis)] : Text();
    switch (status.activity) {
        case Activity::Idle:
            break;
        case Activity::Jogging:
            // A jog whose axis is unknown leaves the bare name.
            if (status.jogAxis) title += kDash + jog;
            break;
        case Activity::Running:
            title += kDash + slice;
            // The time left is shown only while the status carries an estimate.
            if (status.secondsLeft) title += kDash + clockText(*status.secondsLeft) + u" left";
            break;
        case Activity::Paused:
            // A jog held by the exit question, or a run.
            title += kDash + Text(u"paused") + kDash + (status.jogAxis ? jog : slice);
            break;
    }
    return title;
}

Text finishedNotice(int slices, int seconds) {
    return u"Run finished: " + number(slices) + (slices == 1 ? u" slice in " : u" slices in ") +
           clockText(seconds);
}

Text stoppedNotice(int done, int slices) {
    return u"Run stopped after " + number(done) + u" of " + number(slices) +
           (slices == 1 ? u" slice" : u" slices");
}

}  // namespace korva
