#pragma once
// Appends finished rows to the run journal from a thread of its own, so that
// the window never waits on the disk. Each row is one append to the file,
// flushed to the disk before the next; the file is never rewritten, so the
// rows already there survive a crash or a power cut. Only a regular file is
// written: a pipe, a device or a folder at the journal's name is refused, as
// any of them could hold a write for ever.
//
// The writer's thread owns its share of the state, so a thread stuck in a
// file system that stopped answering can be left behind when the program
// ends; it can never hold the program's end for longer than finish allows.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korva {

class JournalWriter {
  public:
    // `header` starts a file that is new or empty.
    JournalWriter(std::filesystem::path path, std::string header);
    // Finishes within kExitLimit if finish has not been called.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // The longest the program's end waits for the journal.
    static constexpr std::chrono::milliseconds kExitLimit{2000};

    // Queues one line; returns at once.
    void append(std::string line);

    struct Progress {
        bool idle = true;                    // nothing queued or being written
        std::optional<std::string> failure;  // why the first of them was not written
        // Every row not written since the last poll: why, and the row itself.
        std::vector<std::string> lostRows;
    };
    Progress poll();
    // Blocks until the queue is empty (tests only: the window never waits).
    void waitIdle();

    // Writes what is queued, waiting at most `limit`, and ends the thread;
    // later appends are lost. Gives one line for each row that was not
    // written and was not told by poll: why, and the row itself.
    std::vector<std::string> finish(std::chrono::milliseconds limit = kExitLimit);

    const std::filesystem::path& path() const { return path_; }

    // How a row goes to the file (the journal's own append unless replaced
    // for a test): empty on success, else why it failed.
    using Append = std::function<std::string(const std::filesystem::path&,
                                             const std::string& header, const std::string& line)>;
    static std::string appendToFile(const std::filesystem::path& path, const std::string& header,
                                    const std::string& line);
    JournalWriter(std::filesystem::path path, std::string header, Append append);

    struct Shared;

  private:
    const std::filesystem::path path_;
    std::shared_ptr<Shared> shared_;
    bool finished_ = false;
};

}  // namespace korva
