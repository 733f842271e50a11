#pragma once
// A scripted saw controller on a pseudo-terminal, in the test's own process:
// it echoes the greeting, answers each Query with a report of the count it is
// given (or not at all), puts any bytes the test wants into the line, and
// stamps every frame the program sends with the time it arrived.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "link/serial_port.h"

namespace korva::testing {

class PtyPeer {
  public:
    using Clock = std::chrono::steady_clock;
    struct Frame {
        Clock::time_point at;
        Bytes bytes;
    };

    // Opens the terminal with a symlink at `link`; ok() tells if it worked.
    explicit PtyPeer(std::filesystem::path link);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;
    bool ok() const { return master_ >= 0; }

    // The count each Query is answered with; nullopt: Queries go unanswered.
    void answerQueries(std::optional<int> count);
    // Puts bytes into the line towards the program.
    void send(const Bytes& bytes);
    // Every frame received so far, oldest first.
    std::vector<Frame> frames() const;
    // The first command frame `code` at or after `from`.
    std::optional<Clock::time_point> commandAt(std::uint8_t code, Clock::time_point from) const;

  private:
    void serve();
    void take(Clock::time_point at);

    std::filesystem::path link_;
    int master_ = -1;
    int slaveKeepAlive_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> answer_{-1};  // -1: no answer
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
    Bytes pending_;
    std::thread thread_;
};

}  // namespace korva::testing
