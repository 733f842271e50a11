#pragma once
// Appends finished rows to the run journal from a thread of its own, so that
// the window never waits on the disk. Each row is one append to the file,
// flushed to the disk before the next; the file is never rewritten, so the
// rows already there survive a crash or a power cut. The queue is drained and
// the thread joined when the writer closes.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korva {

class JournalWriter {
  public:
    // `header` starts a file that is new or empty.
    JournalWriter(std::filesystem::path path, std::string header);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Queues one line; returns at once.
    void append(std::string line);
    // Writes everything queued, then ends the thread. Later appends are lost.
    void close();

    struct Progress {
        bool idle = true;                    // nothing queued or being written
        std::optional<std::string> failure;  // the first failure, reported once
    };
    Progress poll();
    // Blocks until the queue is empty (at exit, and in tests).
    void waitIdle();

    const std::filesystem::path& path() const { return path_; }

  private:
    void run();
    // Empty on success, else why it failed.
    std::string write(const std::string& line);

    const std::filesystem::path path_;
    const std::string header_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    bool closing_ = false;
    std::optional<std::string> failure_;
    bool failureTaken_ = false;
    std::thread thread_;
};

}  // namespace korva
