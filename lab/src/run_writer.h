#pragma once
// Runs from the broker go into the history from a thread of their own, many
// in one transaction, so the broker's thread never waits on the disk. A run
// that cannot be stored (disk full, database locked) is kept and tried again
// until it is; only past `maxWaiting` runs in memory is one dropped, and
// that is counted and told.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_store.h"

namespace korva::lab {

struct WriterCounters {
    std::size_t waiting = 0;     // received, not yet stored
    std::uint64_t failures = 0;  // attempts the history refused
    std::uint64_t dropped = 0;   // lost beyond the limit of waiting runs
    std::string problem;         // why the last attempt failed; empty once one succeeds
};

class RunWriter {
  public:
    // `stored` is told of each run that was new to the history.
    using Stored = std::function<void(const NewRun&)>;
    RunWriter(RunStore& store, Stored stored, std::size_t maxWaiting = 50000,
              std::chrono::milliseconds retry = std::chrono::seconds(1));
    ~RunWriter();  // stops the thread; what still waits is told on stderr
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    // Storing moves to a thread of its own; until then add() stores at once.
    void start();
    void add(NewRun run);
    // Tries to store what waits; false when the history refused it (kept).
    bool flush();
    WriterCounters counters() const;

  private:
    void loop();

    RunStore& store_;
    Stored stored_;
    const std::size_t maxWaiting_;
    const std::chrono::milliseconds retry_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<NewRun> waiting_;
    std::mutex flushing_;  // one flush at a time keeps the runs in order
    WriterCounters counters_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace korva::lab
