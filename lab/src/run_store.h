#pragma once
// The history of runs, in SQLite in the data folder. A run is its machine
// and its start: the same run delivered twice is kept once.
#include <cstdint>
#include <filesystem>
#include <mutex>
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

class RunStore {
  public:
    // Opens or creates the database; throws std::runtime_error when it cannot.
    explicit RunStore(const std::filesystem::path& file);
    ~RunStore();
    RunStore(const RunStore&) = delete;
    RunStore& operator=(const RunStore&) = delete;

    // True when the run was new.
    bool add(const std::string& machine, const RunRecord& run, std::int64_t receivedMs);
    // Runs that started at or after `fromUtc`, newest first, at most `limit`.
    std::vector<StoredRun> since(std::int64_t fromUtc, std::size_t limit) const;
    // Runs in the order they arrived, after the one with id `afterId`.
    std::vector<StoredRun> page(std::int64_t afterId, std::size_t limit) const;
    std::int64_t count() const;

  private:
    void exec(const char* sql);
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace korva::lab
