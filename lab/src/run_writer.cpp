/*
 * Queues runs from add() and stores them through RunStore::addAll in batches of at most kBatch, on
 * the thread start() launches or, before that, on the caller's thread. Runs wait in a deque under
 * mutex_; flush() copies a batch from its front, stores it without that lock and only erases it
 * afterwards, so a refused batch stays first and is tried again. loop() sleeps on wake_ until runs
 * wait or a stop is asked, and pauses retry_ after a refusal.
 */
#include "run_writer.h"

#include <cstdio>

namespace korva::lab {

namespace {
constexpr std::size_t kBatch = 500;  // runs per transaction
}

RunWriter::RunWriter(RunStore& store, Stored stored, std::size_t maxWaiting,
                     std::chrono::milliseconds retry)
    : store_(store), stored_(std::move(stored)), maxWaiting_(maxWaiting), retry_(retry) {}

// stopping_ is set under mutex_ so loop()'s wait predicate cannot miss it; the count of runs left
// is taken after the join, once the final flush has run.
RunWriter::~RunWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    const auto left = counters().waiting;
    if (left > 0)
        std::fprintf(stderr,
                     "korva-lab: %zu runs were not stored; the saws' numbers show them as a gap\n",
                     left);
}

void RunWriter::start() {
    thread_ = std::thread([this] { loop(); });
}

void RunWriter::add(NewRun run) {
    {
        std::lock_guard lock(mutex_);
        if (waiting_.size() >= maxWaiting_) {
            // Only the first drop is told; the message carries the last refusal's reason, which is
            // empty if none was seen.
            if (counters_.dropped++ == 0)
                std::fprintf(stderr,
                             "korva-lab: %zu runs wait to be stored; further runs are dropped "
                             "until the history takes them (%s)\n",
                             waiting_.size(), counters_.problem.c_str());
            return;
        }
        waiting_.push_back(std::move(run));
    }
    // Before start() there is no thread to wake, so the run is stored at once; a refusal leaves it
    // waiting for a later flush.
    if (thread_.joinable())
        wake_.notify_one();
    else
        flush();
}

bool RunWriter::flush() {
    std::lock_guard order(flushing_);
    for (;;) {
        std::vector<NewRun> batch;
        {
            std::lock_guard lock(mutex_);
            const auto n = std::min(kBatch, waiting_.size());
            // Copied, not moved, so a throwing addAll leaves the runs in place; 1200 waiting runs
            // go as 500, 500 and 200, then an empty batch returns true.
            batch.assign(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
        }
        if (batch.empty()) return true;
        std::vector<bool> isNew;
        try {
            store_.addAll(batch, isNew);
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex_);
            ++counters_.failures;
            // Only the first refusal of a streak is told, since problem is cleared by the next
            // success.
            if (counters_.problem.empty())
                std::fprintf(stderr,
                             "korva-lab: cannot store runs (%s); %zu kept, tried again every %lld "
                             "ms\n",
                             e.what(), waiting_.size(), static_cast<long long>(retry_.count()));
            counters_.problem = e.what();
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            // add() only appends at the back and flushing_ keeps other flushes out, so the front
            // still holds exactly this batch.
            waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(batch.size()));
            if (!counters_.problem.empty()) {
                std::fprintf(stderr, "korva-lab: the history takes runs again\n");
                counters_.problem.clear();
            }
        }
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (isNew[i] && stored_) stored_(batch[i]);
    }
}

void RunWriter::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        lock.unlock();
        const bool ok = flush();
        lock.lock();
        // After a refusal, wait before the next try; a stop ends the wait.
        if (!ok) wake_.wait_for(lock, retry_, [&] { return stopping_; });
    }
    lock.unlock();
    flush();  // a last try on the way out
}

WriterCounters RunWriter::counters() const {
    std::lock_guard lock(mutex_);
    auto out = counters_;
    out.waiting = waiting_.size();
    return out;
}

}  // namespace korva::lab
