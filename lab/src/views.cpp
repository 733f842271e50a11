/*
 * Turns saws, runs and counters into the JSON and CSV text the lab serves. sawJson builds a
 * library object, whose keys come out sorted; sawText writes the same fields by hand through
 * JsonText, in that sorted order. runsCsvLine fills a JournalRow so the journal's csvLine does the
 * quoting and column layout, and adds the machine as a first column. Text that came from the
 * broker passes through inert() before it reaches a CSV cell, while numbers are written by
 * numberText.
 */
#include "views.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "progress/journal_row.h"

namespace korva::lab {

using nlohmann::json;

namespace {

// An empty optional becomes JSON null, so an unknown value reads as null rather than 0.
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

// Text matching none of the four outcomes maps to Finished.
RunOutcome outcomeOf(const std::string& text) {
    for (const auto o :
         {RunOutcome::Finished, RunOutcome::Stopped, RunOutcome::LineLost, RunOutcome::ProgramExit})
        if (outcomeText(o) == text) return o;
    return RunOutcome::Finished;
}

// The same quoting as the journal's own fields.
std::string csvField(const std::string& value) {
    // Only a comma, quote or line break forces quoting: he"llo becomes "he""llo", with each inner
    // quote doubled.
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
    // "-3" becomes "'-3"; numbers written by numberText do not pass through here, so a negative
    // length stays a number.
    if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string::npos)
        return "'" + value;
    return value;
}

// JSON text as the library writes it (dump()), for the few kinds of value
// in a saw.
class JsonText {
  public:
    explicit JsonText(std::string& out) : out_(out) {}
    JsonText& raw(std::string_view text) {
        out_ += text;
        return *this;
    }
    JsonText& key(std::string_view name) {
        // Needs out_ to be non-empty (back() on an empty string is undefined): a key follows
        // either the opening brace, taking no comma, or a finished value, taking one.
        out_ += out_.back() == '{' ? "\"" : ",\"";
        out_ += name;
        out_ += "\":";
        return *this;
    }
    JsonText& text(std::string_view value) {
        // Only ASCII is escaped here; other text goes through the library,
        // whose handling of broken UTF-8 is then kept to the byte.
        for (const char c : value)
            if (static_cast<unsigned char>(c) >= 0x80) return raw(dump(json(std::string(value))));
        out_ += '"';
        for (const char c : value) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        char escaped[8];
                        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                        out_ += escaped;
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
        return *this;
    }
    JsonText& number(long long value) {
        // 24 chars hold any long long, whose longest form is 20 chars with its sign.
        char digits[24];
        return raw(
            std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr));
    }
    // Fractions as the library writes them ("1.0", "1e+21"): rare enough
    // per saw to leave to it.
    JsonText& number(double value) { return raw(json(value).dump()); }
    template <typename Number>
    JsonText& number(const std::optional<Number>& value) {
        // An empty optional of any number type writes null, matching orNull in sawJson.
        return value ? number(*value) : raw("null");
    }
    // A time of 0 is not known.
    JsonText& time(std::int64_t ms) {
        return ms ? number(static_cast<long long>(ms)) : raw("null");
    }

  private:
    std::string& out_;
};

}  // namespace

// Writes into one string reserved at 512 bytes; the attention object is written inline as the
// first key, since "attention" sorts first.
std::string sawText(const Saw& saw, const Attention& attention) {
    const SawStatus& s = saw.status;
    std::string out;
    out.reserve(512);
    JsonText text(out);
    // The keys in the library's order (sorted), as sawJson() has them.
    text.raw("{").key("attention").raw("{");
    text.key("key").text(attention.reasonKey);
    text.key("level").text(attentionLevelKey(attention.level));
    text.key("reason").text(attention.reason);
    text.key("since_ms").number(static_cast<long long>(attention.sinceMs)).raw("}");
    text.key("clock_off").raw(saw.clockOff ? "true" : "false");
    text.key("controller");
    // An empty controller is written as null, as sawJson does.
    s.controller.empty() ? text.raw("null") : text.text(s.controller);
    text.key("heard_ms").number(static_cast<long long>(saw.heardMs));
    text.key("last_heard_ms").time(saw.lastHeardMs);
    text.key("last_run");
    if (saw.lastRun) {
        // ended_ms comes before outcome, the sorted order the library would give.
        text.raw("{").key("ended_ms").number(static_cast<long long>(saw.lastRun->endedMs));
        text.key("outcome").text(saw.lastRun->outcome).raw("}");
    } else {
        text.raw("null");
    }
    text.key("machine").text(saw.machine);
    text.key("seconds_left").number(s.secondsLeft);
    text.key("slice").number(s.slice);
    text.key("slices").number(s.slices);
    text.key("state").text(s.state);
    text.key("state_since_ms").time(saw.stateSinceMs);
    text.key("time").text(s.time);
    text.key("x").number(s.x);
    text.key("y").number(s.y);
    text.key("z").number(s.z).raw("}");
    return out;
}

json attentionJson(const Attention& a) {
    return json{{"level", attentionLevelKey(a.level)},
                {"key", a.reasonKey},
                {"reason", a.reason},
                {"since_ms", a.sinceMs}};
}

// The attention is worked out for nowMs, then the overload below builds the JSON.
json sawJson(const Saw& saw, std::int64_t nowMs) {
    return sawJson(saw, attentionOf(saw, nowMs));
}

json sawJson(const Saw& saw, const Attention& attention) {
    const SawStatus& s = saw.status;
    json lastRun = nullptr;
    if (saw.lastRun)
        lastRun = json{{"outcome", saw.lastRun->outcome}, {"ended_ms", saw.lastRun->endedMs}};
    // The library keeps object keys sorted, so the listing order here does not decide the output
    // order.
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

// duration_s is the difference of the UTC seconds; started and ended are passed on as the text
// they were stored as.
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
    // Each speed goes under the key of kSpeedKeys at the same index, null when unknown.
    for (std::size_t i = 0; i < r.speeds.size(); ++i) out[kSpeedKeys[i]] = orNull(r.speeds[i]);
    // seq is left out entirely when unknown rather than written as null.
    if (r.seq) out["seq"] = *r.seq;
    return out;
}

json countersJson(const Counters& c) {
    json ignored = json::object();
    // One entry for each Ignored kind from 0 to kIgnoredKinds - 1, named by ignoredName.
    for (std::size_t i = 0; i < kIgnoredKinds; ++i)
        ignored[ignoredName(static_cast<Ignored>(i))] = c.ignored[i];
    return json{{"received", c.received}, {"ignored", ignored}};
}

std::string dump(const json& value) {
    // Compact output (indent -1), non-ASCII kept as UTF-8, and invalid UTF-8 replaced instead of
    // making dump throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string runsCsvHeader() {
    return "Machine," + csvHeader();
}

std::string runsCsvLine(const std::string& machine, const RunRecord& r) {
    JournalRow row;
    row.start = inert(r.started);
    row.end = inert(r.ended);
    // Parsed back to the enum so csvLine writes the outcome in the journal's own words.
    row.outcome = outcomeOf(r.outcome);
    row.shape = inert(r.shape);
    row.length = numberText(r.length);
    row.width = numberText(r.width);
    row.cutWidth = numberText(r.cutWidth);
    row.kerf = numberText(r.kerf);
    row.liftHeight = numberText(r.liftHeight);
    row.cutDepth = numberText(r.cutDepth);
    // Speeds alternate moving and cutting per axis: axis 0 reads speeds[0] and speeds[1], axis 2
    // reads speeds[4] and speeds[5].
    for (std::size_t axis = 0; axis < 3; ++axis) {
        row.movingSpeeds[axis] = numberText(r.speeds[2 * axis]);
        row.cuttingSpeeds[axis] = numberText(r.speeds[2 * axis + 1]);
    }
    row.slicesPlanned = static_cast<int>(r.slicesPlanned);
    row.slicesDone = static_cast<int>(r.slicesDone);
    row.port = inert(r.port);
    // The machine column is quoted here because csvLine only covers the row's own fields; inert()
    // runs first, so its leading quote sits inside any CSV quoting.
    return csvField(inert(machine)) + "," + csvLine(row);
}

}  // namespace korva::lab
