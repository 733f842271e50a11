#pragma once
// The history of runs, in SQLite in the data folder. A run is its machine
// and its start: the same run delivered twice is kept once. Writes go through
// one connection and reads through another, so a long read never holds up
// the runs arriving.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "message.h"

struct sqlite3;

namespace korva::lab {

struct StoredRun {
    std::int64_t id = 0;
    std::string machine;
    RunRecord run;
};

// Which runs: started in [from, to), of one machine or all.
struct RunRange {
    std::int64_t from = 0;
    std::int64_t to = std::numeric_limits<std::int64_t>::max();
    std::string machine;  // empty: every machine
};

// Where a newest-first list goes on: after the run with this start and id.
struct RunCursor {
    std::int64_t started = 0;
    std::int64_t id = 0;
    std::string text() const;
    static std::optional<RunCursor> parse(const std::string& text);
};

// Sequence numbers first..last of a saw that never arrived.
struct RunGap {
    std::string machine;
    long long first = 0;
    long long last = 0;
    bool operator==(const RunGap&) const = default;
};

struct RunTally {
    std::string machine;  // or the day's machine
    std::string day;      // "YYYY-MM-DD" for a day's tally
    long long runs = 0, finished = 0, stopped = 0, lineLost = 0, programExit = 0;
    long long slices = 0, cuttingSeconds = 0;
};

struct NewRun {
    std::string machine;
    RunRecord run;
    std::int64_t receivedMs = 0;
};

class RunStore {
  public:
    // Opens or creates the database and checks it; throws std::runtime_error
    // (naming the file and why) when it cannot be used. With `repair` a
    // damaged file is moved aside and a new one begun.
    explicit RunStore(const std::filesystem::path& file, bool repair = false);
    ~RunStore();
    RunStore(const RunStore&) = delete;
    RunStore& operator=(const RunStore&) = delete;

    // True when the run was new.
    bool add(const std::string& machine, const RunRecord& run, std::int64_t receivedMs);
    // Stores all in one transaction, or none (and throws); `isNew[i]` tells
    // which were not stored before.
    void addAll(const std::vector<NewRun>& runs, std::vector<bool>& isNew);
    // Newest first (by start, then arrival), after `after` when given.
    std::vector<StoredRun> newest(const RunRange& range, const std::optional<RunCursor>& after,
                                  std::size_t limit) const;
    // In the order they arrived, after the one with id `afterId`.
    std::vector<StoredRun> page(std::int64_t afterId, std::size_t limit,
                                const RunRange& range = {}) const;
    // Holes in the saws' numbering next to runs in `range` (at most `limit`).
    std::vector<RunGap> gaps(const RunRange& range, std::size_t limit = 1000) const;
    // Per machine, and per day and machine (days in the zone `tzMinutes`
    // east of UTC), counted by the database.
    std::vector<RunTally> perMachine(const RunRange& range) const;
    std::vector<RunTally> perDay(const RunRange& range, int tzMinutes) const;
    // Removes the runs that started before `beforeUtc`, a few at a time;
    // returns how many.
    std::int64_t prune(std::int64_t beforeUtc);
    std::int64_t count() const { return count_.load(); }
    const std::filesystem::path& file() const { return file_; }

  private:
    void open(bool repair);
    std::filesystem::path file_;
    mutable std::mutex writeMutex_;
    mutable std::mutex readMutex_;
    sqlite3* writer_ = nullptr;
    sqlite3* reader_ = nullptr;
    std::atomic<std::int64_t> count_{0};
};

}  // namespace korva::lab
