#include "views.h"

#include <charconv>
#include <string_view>

#include "progress/journal_row.h"

namespace korva::lab {

using nlohmann::json;

namespace {

json orNull(const std::optional<double>& n) {
    return n ? json(*n) : json(nullptr);
}
json orNull(const std::optional<long long>& n) {
    return n ? json(*n) : json(nullptr);
}

std::string numberText(const std::optional<double>& n) {
    if (!n) return {};
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, *n);
    return std::string(text, result.ptr);
}

RunOutcome outcomeOf(const std::string& text) {
    for (const auto o :
         {RunOutcome::Finished, RunOutcome::Stopped, RunOutcome::LineLost, RunOutcome::ProgramExit})
        if (outcomeText(o) == text) return o;
    return RunOutcome::Finished;
}

// The same quoting as the journal's own fields.
std::string csvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Text from the broker that a spreadsheet would take for a formula
// ("=HYPERLINK(...)", "+1", "@SUM(1)") is kept as text: a leading quote.
std::string inert(const std::string& value) {
    if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string::npos)
        return "'" + value;
    return value;
}

}  // namespace

json attentionJson(const Attention& a) {
    return json{{"level", attentionLevelKey(a.level)},
                {"key", a.reasonKey},
                {"reason", a.reason},
                {"since_ms", a.sinceMs}};
}

json sawJson(const Saw& saw, std::int64_t nowMs) {
    return sawJson(saw, attentionOf(saw, nowMs));
}

json sawJson(const Saw& saw, const Attention& attention) {
    const SawStatus& s = saw.status;
    json lastRun = nullptr;
    if (saw.lastRun)
        lastRun = json{{"outcome", saw.lastRun->outcome}, {"ended_ms", saw.lastRun->endedMs}};
    return json{{"machine", saw.machine},
                {"state", s.state},
                {"controller", s.controller.empty() ? json(nullptr) : json(s.controller)},
                {"slice", orNull(s.slice)},
                {"slices", orNull(s.slices)},
                {"seconds_left", orNull(s.secondsLeft)},
                {"x", orNull(s.x)},
                {"y", orNull(s.y)},
                {"z", orNull(s.z)},
                {"time", s.time},
                {"heard_ms", saw.heardMs},
                {"last_heard_ms", saw.lastHeardMs ? json(saw.lastHeardMs) : json(nullptr)},
                {"clock_off", saw.clockOff},
                {"state_since_ms", saw.stateSinceMs ? json(saw.stateSinceMs) : json(nullptr)},
                {"last_run", lastRun},
                {"attention", attentionJson(attention)}};
}

json runJson(const std::string& machine, const RunRecord& r) {
    json out{{"machine", machine},
             {"started", r.started},
             {"ended", r.ended},
             {"outcome", r.outcome},
             {"shape", r.shape},
             {"length", orNull(r.length)},
             {"width", orNull(r.width)},
             {"cut_width", orNull(r.cutWidth)},
             {"kerf", orNull(r.kerf)},
             {"lift_height", orNull(r.liftHeight)},
             {"cut_depth", orNull(r.cutDepth)},
             {"slices_planned", r.slicesPlanned},
             {"slices_done", r.slicesDone},
             {"port", r.port},
             {"duration_s", r.endedUtc - r.startedUtc}};
    for (std::size_t i = 0; i < r.speeds.size(); ++i) out[kSpeedKeys[i]] = orNull(r.speeds[i]);
    if (r.seq) out["seq"] = *r.seq;
    return out;
}

json countersJson(const Counters& c) {
    json ignored = json::object();
    for (std::size_t i = 0; i < kIgnoredKinds; ++i)
        ignored[ignoredName(static_cast<Ignored>(i))] = c.ignored[i];
    return json{{"received", c.received}, {"ignored", ignored}};
}

std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string runsCsvHeader() {
    return "Machine," + csvHeader();
}

std::string runsCsvLine(const std::string& machine, const RunRecord& r) {
    JournalRow row;
    row.start = inert(r.started);
    row.end = inert(r.ended);
    row.outcome = outcomeOf(r.outcome);
    row.shape = inert(r.shape);
    row.length = numberText(r.length);
    row.width = numberText(r.width);
    row.cutWidth = numberText(r.cutWidth);
    row.kerf = numberText(r.kerf);
    row.liftHeight = numberText(r.liftHeight);
    row.cutDepth = numberText(r.cutDepth);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        row.movingSpeeds[axis] = numberText(r.speeds[2 * axis]);
        row.cuttingSpeeds[axis] = numberText(r.speeds[2 * axis + 1]);
    }
    row.slicesPlanned = static_cast<int>(r.slicesPlanned);
    row.slicesDone = static_cast<int>(r.slicesDone);
    row.port = inert(r.port);
    return csvField(inert(machine)) + "," + csvLine(row);
}

}  // namespace korva::lab
