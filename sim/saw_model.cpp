/*
 * Turns the program's byte stream into frames and drives a time-based motion model from them.
 * Bytes collect in a buffer until whole frames can be cut out. Each frame is logged, then handled
 * as a greeting to echo, a move to arm or a command. The current move's count is computed from
 * elapsed running time at each query rather than stepped. Finished or replaced moves are added
 * into per-axis totals by commitMove, so positions() is those totals plus any live move.
 */
#include "saw_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "link/frames.h"

namespace korva::sim {

namespace {
// Maps a move code to an axis index 0, 1 or 2; any code not listed falls to index 2.
int axisOf(std::uint8_t code) {
    switch (code) {
        case 88:
        case 8:
            return 0;
        case 89:
        case 7:
            return 1;
        default:
            return 2;
    }
}
// Three codes count up (+1); every other code counts down (-1).
int signOf(std::uint8_t code) {
    return (code == 88 || code == 89 || code == 122) ? 1 : -1;
}

// The second byte alone decides how many bytes the frame takes.
std::size_t frameLength(std::uint8_t second) {
    if (isCommandCode(second)) return kCommandFrameLength;
    if (isDirectionCode(second)) return kMoveFrameLength;
    return kHandshakeFrameLength;
}
}  // namespace

// Bytes before a lead byte are counted as skipped and dropped. A frame whose length byte or tail
// has not yet arrived stays in pending_ for the next call. Only the consumed prefix is erased.
void SawModel::receive(std::span<const std::uint8_t> bytes, Nanos now) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        if (pending_[pos] != kLeadByte) {
            ++skipped_;
            ++pos;
            continue;
        }
        if (pos + 1 >= pending_.size()) break;
        const std::size_t length = frameLength(pending_[pos + 1]);
        if (pos + length > pending_.size()) break;
        Bytes frame(pending_.begin() + static_cast<std::ptrdiff_t>(pos),
                    pending_.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
        handleFrame(frame, now);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

// The frame is logged and passed to onFrame before the silent check, so a silent saw still records
// everything but neither answers nor moves.
void SawModel::handleFrame(const Bytes& frame, Nanos now) {
    const FrameKind kind = frame.size() == kCommandFrameLength ? FrameKind::Command
                           : frame.size() == kMoveFrameLength  ? FrameKind::Move
                                                               : FrameKind::Handshake;
    frames_.push_back({now, kind, frame});
    if (onFrame) onFrame(frames_.back());
    if (faults.silent) return;
    switch (kind) {
        case FrameKind::Handshake: {
            Bytes echo = frame;
            // Frames reaching here are never empty; the check keeps it so for
            // any caller and spares GCC 12 at -O3 a path on which it warns
            // (-Wstringop-overflow) about writing before an empty vector.
            if (faults.wrongHandshake && !echo.empty())
                echo.back() = static_cast<std::uint8_t>(echo.back() ^ 0x20);
            if (reply) reply(echo);
            break;
        }
        case FrameKind::Move:
            // A new move replaces whatever was going on; its count starts at 0.
            commitMove(now);
            // Distance and speed are big-endian pairs; for example, bytes 1 and 44 give 300.
            move_ = {frame[1], frame[2] * 256 + frame[3], frame[4] * 256 + frame[5]};
            state_ = MotionState::Armed;
            elapsedBefore_ = 0.0;
            frozenCount_ = 0;
            break;
        case FrameKind::Command:
            handleCommand(frame[1], now);
            break;
    }
}

// Codes other than the four commands do nothing.
void SawModel::handleCommand(std::uint8_t code, Nanos now) {
    switch (static_cast<Command>(code)) {
        case Command::Go:
            if (state_ == MotionState::Armed || state_ == MotionState::Paused) {
                state_ = MotionState::Running;
                // Running time restarts here; time from before a pause is kept in elapsedBefore_.
                runningSince_ = now;
            }
            break;
        case Command::Pause:
            // Uses motionState so a move that has already reached its target (Done) is not paused.
            if (motionState(now) == MotionState::Running) {
                elapsedBefore_ = elapsedSeconds(now);
                state_ = MotionState::Paused;
            }
            break;
        case Command::Stop:
            if (state_ == MotionState::Running || state_ == MotionState::Paused) {
                // The count is frozen while state_ is still Running, and committed before the
                // switch to Stopped, because commitMove skips a Stopped move.
                frozenCount_ = rawCount(now);
                commitMove(now);
                state_ = MotionState::Stopped;
            } else if (state_ == MotionState::Armed) {
                // An armed move that never ran is discarded without travel.
                state_ = MotionState::Idle;
            }
            break;
        case Command::Query:
            sendReport(now);
            break;
    }
}

double SawModel::elapsedSeconds(Nanos now) const {
    double seconds = elapsedBefore_;
    if (state_ == MotionState::Running) {
        seconds += std::chrono::duration<double>(now - runningSince_).count();
    }
    return seconds;
}

std::int32_t SawModel::rawCount(Nanos now) const {
    const std::int32_t target = 2 * move_.distance;
    switch (state_) {
        case MotionState::Idle:
        case MotionState::Armed:
            return 0;
        case MotionState::Stopped:
        case MotionState::Done:
            return frozenCount_;
        case MotionState::Running:
        case MotionState::Paused:
            break;
    }
    // A zero or negative speed makes the move finish at once.
    if (move_.speed <= 0) return target;
    // A speed parameter p is 300 / p mm/min: 1000 / p counts of 0.005 mm a second.
    const double counts = elapsedSeconds(now) * timeScale_ * 1000.0 / move_.speed;
    return static_cast<std::int32_t>(std::min<double>(target, std::floor(counts)));
}

std::int32_t SawModel::count(Nanos now) const {
    std::int32_t value = rawCount(now);
    const std::int32_t target = 2 * move_.distance;
    // With skipValues, 37 becomes 32 while short of the target; the final value is reported
    // exactly.
    if (faults.skipValues && value < target) value -= value % 16;
    return std::clamp(value, 0, 65535);
}

MotionState SawModel::motionState(Nanos now) const {
    // Done is never stored; it is derived once the running count reaches the target.
    if (state_ == MotionState::Running && rawCount(now) >= 2 * move_.distance) {
        return MotionState::Done;
    }
    return state_;
}

// Travel is taken from rawCount at the moment of the commit.
void SawModel::commitMove(Nanos now) {
    if (state_ == MotionState::Idle || state_ == MotionState::Armed) return;
    if (state_ == MotionState::Stopped) return;  // already committed at the stop
    committed_[static_cast<std::size_t>(axisOf(move_.code))] +=
        static_cast<std::int64_t>(signOf(move_.code)) * rawCount(now);
}

std::array<std::int64_t, 3> SawModel::positions(Nanos now) const {
    auto result = committed_;
    if (state_ == MotionState::Running || state_ == MotionState::Paused) {
        result[static_cast<std::size_t>(axisOf(move_.code))] +=
            static_cast<std::int64_t>(signOf(move_.code)) * rawCount(now);
    }
    return result;
}

// reportsSeen_ counts every query, including dropped ones. With stallAfterReports 3, the fourth
// and later queries go unanswered. With dropEveryNthReport 3, the third, sixth and so on are
// skipped.
void SawModel::sendReport(Nanos now) {
    ++reportsSeen_;
    if (faults.stallAfterReports >= 0 &&
        reportsSeen_ > static_cast<std::uint64_t>(faults.stallAfterReports)) {
        return;
    }
    if (faults.dropEveryNthReport > 0 &&
        reportsSeen_ % static_cast<std::uint64_t>(faults.dropEveryNthReport) == 0) {
        return;
    }
    if (!reply) return;
    const std::int32_t value = count(now);
    // A count of 300 goes out as high 1 and low 44.
    const auto high = static_cast<std::uint8_t>(value / 256);
    const auto low = static_cast<std::uint8_t>(value % 256);
    ++reportsSent_;
    if (faults.strayBytes) reply(Bytes{0});
    // Two reply calls make two separate bursts on the line.
    if (faults.splitReports) {
        reply(Bytes{kLeadByte});
        reply(Bytes{high, low});
    } else {
        reply(Bytes{kLeadByte, high, low});
    }
}

std::string SawModel::describe(const FrameRecord& frame) {
    // snprintf truncates anything longer than 159 characters.
    char line[160];
    const double ms = std::chrono::duration<double, std::milli>(frame.at).count();
    const Bytes& b = frame.bytes;
    switch (frame.kind) {
        case FrameKind::Command: {
            const char* name = "?";
            switch (b[1]) {
                case 15:
                    name = "Go";
                    break;
                case 16:
                    name = "Pause";
                    break;
                case 17:
                    name = "Stop";
                    break;
                case 18:
                    name = "Query";
                    break;
                default:
                    break;
            }
            std::snprintf(line, sizeof line, "%10.1f ms  command %s", ms, name);
            break;
        }
        case FrameKind::Move:
            std::snprintf(line, sizeof line, "%10.1f ms  move code %u distance %d speed %d", ms,
                          b[1], b[2] * 256 + b[3], b[4] * 256 + b[5]);
            break;
        case FrameKind::Handshake:
            std::snprintf(line, sizeof line, "%10.1f ms  handshake %u %u %u", ms, b[1], b[2], b[3]);
            break;
    }
    return line;
}

}  // namespace korva::sim
