#pragma once
// A model of the saw's motion controller: it takes the program's frames off
// the line, moves three axes in time and answers queries with position
// reports, as the real controller does. Faults can be switched on to see how
// the program copes with a bad line or a bad controller.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/serial_port.h"

namespace korva::sim {

using Nanos = std::chrono::nanoseconds;

struct SawFaults {
    bool silent = false;          // answers nothing at all
    bool wrongHandshake = false;  // echoes a greeting with its last byte changed
    bool strayBytes = false;      // puts a 0 byte in front of every report
    int dropEveryNthReport = 0;   // 0: none; n: every n-th report is not sent
    bool splitReports = false;    // sends the lead byte and the count apart
    bool skipValues = false;      // counts in steps of 16 while moving
    int stallAfterReports = -1;   // stops answering after this many reports
};

enum class FrameKind { Command, Move, Handshake };

struct FrameRecord {
    Nanos at;
    FrameKind kind;
    Bytes bytes;
};

enum class MotionState { Idle, Armed, Running, Paused, Stopped, Done };

class SawModel {
  public:
    explicit SawModel(double timeScale = 1.0) : timeScale_(timeScale) {}

    // Bytes from the program, arrived at `now`.
    void receive(std::span<const std::uint8_t> bytes, Nanos now);
    // Where the controller's answers go; each call is one burst on the line.
    std::function<void(Bytes)> reply;

    // Count of the current move at `now`, in 0.005 mm: 0 at its start,
    // exactly twice its distance at its end.
    std::int32_t count(Nanos now) const;
    MotionState motionState(Nanos now) const;
    // Axis positions (X, Y, Z) in 0.005 mm from where the model started;
    // letter codes count up, their partners down.
    std::array<std::int64_t, 3> positions(Nanos now) const;

    SawFaults faults;
    double timeScale() const { return timeScale_; }
    void setTimeScale(double scale) { timeScale_ = scale; }

    const std::vector<FrameRecord>& frames() const { return frames_; }
    std::uint64_t skippedBytes() const { return skipped_; }
    std::uint64_t reportsSent() const { return reportsSent_; }
    // Human-readable line for a frame, as the trace prints it.
    static std::string describe(const FrameRecord& frame);
    std::function<void(const FrameRecord&)> onFrame;

  private:
    struct Move {
        std::uint8_t code = 0;
        std::int32_t distance = 0;
        std::int32_t speed = 0;
    };
    void handleFrame(const Bytes& frame, Nanos now);
    void handleCommand(std::uint8_t code, Nanos now);
    void sendReport(Nanos now);
    void commitMove(Nanos now);
    double elapsedSeconds(Nanos now) const;
    std::int32_t rawCount(Nanos now) const;

    double timeScale_;
    Bytes pending_;
    std::vector<FrameRecord> frames_;
    std::uint64_t skipped_ = 0;
    std::uint64_t reportsSeen_ = 0;
    std::uint64_t reportsSent_ = 0;

    Move move_{};
    MotionState state_ = MotionState::Idle;
    Nanos runningSince_{0};
    double elapsedBefore_ = 0.0;  // seconds of travel before the last pause
    std::int32_t frozenCount_ = 0;
    std::array<std::int64_t, 3> committed_{};
};

}  // namespace korva::sim
