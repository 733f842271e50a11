#pragma once
// The history as the page and the exports read it: a range from the query,
// the runs newest first one page at a time, the CSV, the tallies and the
// holes in the saws' numbering. Every answer is made piece by piece or from
// the database's own sums: its memory never grows with the history.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "http_server.h"
#include "run_store.h"

namespace korva::lab {

inline constexpr std::size_t kRunsDefaultLimit = 500;
inline constexpr std::size_t kRunsMaxLimit = 5000;

struct RunsQuery {
    RunRange range;
    std::optional<RunCursor> after;
    std::size_t limit = kRunsDefaultLimit;
    int tzMinutes = 0;
};

// from/to (seconds since 1970) or days (default 30, 1..3660), machine,
// limit, cursor, tz; the reason when one of them cannot be read.
std::variant<RunsQuery, std::string> runsQuery(const HttpRequest& request, std::int64_t nowS);

nlohmann::json gapsJson(const std::vector<RunGap>& gaps);
// {"from","to","saws":[...],"totals":{...},"days":[...],"gaps":[...]}
nlohmann::json summaryJson(const RunStore& store, const RunsQuery& query);

// The pieces of {"runs":[...],"next":...,"gaps":[...]}; the last is empty.
std::function<std::string()> runsPieces(const RunStore& store, RunsQuery query);
// The pieces of the CSV of every run in `range`, in the order they arrived.
std::function<std::string()> csvPieces(const RunStore& store, RunRange range);

}  // namespace korva::lab
