/*
 * Turns the HTTP parameters of the runs pages into a RunsQuery and renders a RunStore's history
 * from it. runsQuery returns either the query or a message for the client; summaryJson joins
 * per-machine, per-day and gap results; runsPieces and csvPieces return generators that yield the
 * body at most kPiece rows per call and then empty text. The generators hold the store by
 * reference, so it must outlive them.
 */
#include "run_views.h"

#include <algorithm>
#include <charconv>

#include "views.h"

namespace korva::lab {

using nlohmann::json;

namespace {

constexpr std::size_t kPiece = 250;  // rows read and written at a time

// The whole text must be one base-10 integer: "", "12x" and values beyond int64 give nullopt.
std::optional<std::int64_t> integer(const std::string& text) {
    std::int64_t value = 0;
    const auto end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != end) return std::nullopt;
    return value;
}

json tallyJson(const RunTally& t, bool withMachine) {
    json out{{"runs", t.runs},
             {"finished", t.finished},
             {"stopped", t.stopped},
             {"line_lost", t.lineLost},
             {"program_exit", t.programExit},
             {"slices", t.slices},
             {"cutting_s", t.cuttingSeconds}};
    if (withMachine) out["machine"] = t.machine;
    return out;
}

}  // namespace

std::variant<RunsQuery, std::string> runsQuery(const HttpRequest& request, std::int64_t nowS) {
    RunsQuery query;
    int days = 30;
    if (const auto text = request.param("days")) {
        const auto n = integer(*text);
        // Kept from the first version of the page: a wrong number of days is 30.
        if (n) days = static_cast<int>(std::clamp<std::int64_t>(*n, 1, 3660));
    }
    // days=7 with nowS 1000000 gives from 395200; explicit from and to below then replace the
    // computed bounds.
    query.range.from = nowS - std::int64_t{days} * 86400;
    for (const auto& [name, target] :
         {std::pair{"from", &query.range.from}, std::pair{"to", &query.range.to}}) {
        if (const auto text = request.param(name)) {
            const auto n = integer(*text);
            if (!n) return std::string(name) + " wants seconds since 1970";
            *target = *n;
        }
    }
    if (const auto text = request.param("machine")) query.range.machine = *text;
    if (const auto text = request.param("limit")) {
        const auto n = integer(*text);
        if (!n || *n < 1) return std::string("limit wants a number from 1");
        // A limit above kRunsMaxLimit is cut down to it rather than refused.
        query.limit = static_cast<std::size_t>(std::min<std::int64_t>(*n, kRunsMaxLimit));
    }
    if (const auto text = request.param("cursor"); text && !text->empty()) {
        query.after = RunCursor::parse(*text);
        if (!query.after) return std::string("cursor is not one this server gave");
    }
    if (const auto text = request.param("tz")) {
        const auto n = integer(*text);
        if (!n || *n < -14 * 60 || *n > 14 * 60)
            return std::string("tz wants minutes east of UTC, -840 to 840");
        query.tzMinutes = static_cast<int>(*n);
    }
    return query;
}

json gapsJson(const std::vector<RunGap>& gaps) {
    json out = json::array();
    for (const auto& g : gaps)
        out.push_back(json{{"machine", g.machine},
                           {"missing", g.last - g.first + 1},
                           {"first", g.first},
                           {"last", g.last}});
    return out;
}

// Totals are summed from the per-machine tallies. The three parts come from separate queries, so a
// run arriving between them can show in one and not another.
json summaryJson(const RunStore& store, const RunsQuery& query) {
    json saws = json::array();
    RunTally totals;
    for (const auto& t : store.perMachine(query.range)) {
        saws.push_back(tallyJson(t, true));
        totals.runs += t.runs;
        totals.finished += t.finished;
        totals.stopped += t.stopped;
        totals.lineLost += t.lineLost;
        totals.programExit += t.programExit;
        totals.slices += t.slices;
        totals.cuttingSeconds += t.cuttingSeconds;
    }
    json days = json::array();
    for (const auto& t : store.perDay(query.range, query.tzMinutes))
        days.push_back(json{{"day", t.day},
                            {"machine", t.machine},
                            {"runs", t.runs},
                            {"finished", t.finished},
                            {"slices", t.slices}});
    return json{{"from", query.range.from},
                {"to", query.range.to},
                {"saws", saws},
                {"totals", tallyJson(totals, false)},
                {"days", days},
                {"gaps", gapsJson(store.gaps(query.range))}};
}

std::function<std::string()> runsPieces(const RunStore& store, RunsQuery query) {
    enum class Step { Rows, Tail, Done };
    // Each call yields the next piece. A page asks for at most kPiece and never more than is left
    // of the limit, and the cursor moves to its last row; a short page means the range is
    // exhausted. With limit 300 over 1000 runs the calls yield 250 rows, then 50 reaching the
    // limit, then the tail, whose one-row probe finds more and so emits the cursor.
    return [&store, query, step = Step::Rows, sent = std::size_t{0},
            first = true]() mutable -> std::string {
        std::string text;
        if (step == Step::Done) return text;
        if (first) text = "{\"runs\":[";
        if (step == Step::Rows) {
            const auto want = std::min(kPiece, query.limit - sent);
            const auto rows = store.newest(query.range, query.after, want);
            for (const auto& row : rows) {
                // Only the first row of the whole array goes without a leading comma.
                if (!first || &row != &rows.front()) text += ',';
                text += dump(runJson(row.machine, row.run));
            }
            first = false;
            sent += rows.size();
            if (!rows.empty()) query.after = RunCursor{rows.back().run.startedUtc, rows.back().id};
            if (rows.size() < want) query.after.reset();  // the range is done
            if (rows.size() < want || sent == query.limit) step = Step::Tail;
            // A later call that finds no rows has empty text and goes straight on to the tail.
            if (!text.empty()) return text;
        }
        // The cursor only when a run is left after this page.
        json next = nullptr;
        if (query.after && !store.newest(query.range, query.after, 1).empty())
            next = query.after->text();
        text += "],\"next\":" + dump(next) +
                ",\"gaps\":" + dump(gapsJson(store.gaps(query.range))) + "}";
        step = Step::Done;
        return text;
    };
}

std::function<std::string()> csvPieces(const RunStore& store, RunRange range) {
    // after -1 means the header is not yet written; pages then follow in id order. A short page
    // ends it, so 500 runs give 250, 250 and a last call that finds none and returns empty text.
    return [&store, range, after = std::int64_t{-1}, done = false]() mutable {
        std::string text;
        if (done) return text;
        if (after < 0) {
            text = runsCsvHeader();
            after = 0;
        }
        const auto rows = store.page(after, kPiece, range);
        for (const auto& row : rows) text += runsCsvLine(row.machine, row.run);
        if (!rows.empty()) after = rows.back().id;
        done = rows.size() < kPiece;
        return text;
    };
}

}  // namespace korva::lab
