/*
 * Turns a pseudo-terminal into a fake saw controller that a test drives from its own process. The
 * constructor opens the master side, sets the slave to raw mode, points a symlink at it and only
 * then starts a thread running serve(). That thread reads the master, cuts the byte stream into
 * frames in take(), stamps and stores each one, echoes greetings and answers Queries. The test
 * thread reads frames_ through frames() and commandAt() under mutex_, and sets answer_ atomically.
 * send() writes to the master from either thread.
 */
#include "support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "link/frames.h"

namespace korva::testing {

// Any failure returns early with master_ still -1, so ok() is false and no thread is started.
PtyPeer::PtyPeer(std::filesystem::path link) : link_(std::move(link)) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return;
    }
    const char* name = ::ptsname(master);
    // Held open so that the master never sees the line hang up while the
    // program closes and opens its end.
    slaveKeepAlive_ = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slaveKeepAlive_ < 0) {
        ::close(master);
        return;
    }
    // Raw mode turns off echo, line buffering and character translation, so frame bytes pass
    // through unchanged in both directions.
    termios raw{};
    ::tcgetattr(slaveKeepAlive_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slaveKeepAlive_, TCSANOW, &raw);
    std::error_code ec;
    // A stale link from an earlier run is removed first, because create_symlink fails when the
    // path already exists.
    std::filesystem::remove(link_, ec);
    std::filesystem::create_symlink(name, link_, ec);
    if (ec) {
        ::close(slaveKeepAlive_);
        ::close(master);
        return;
    }
    // master_ is set just before the thread starts, so serve() only ever sees a fully opened
    // terminal.
    master_ = master;
    thread_ = std::thread([this] { serve(); });
}

// serve() checks stop_ after each poll of at most 20 ms, so the join waits about that long. The
// descriptors are closed only afterwards, so the thread never reads a closed one.
PtyPeer::~PtyPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (slaveKeepAlive_ >= 0) ::close(slaveKeepAlive_);
    if (master_ >= 0) ::close(master_);
    std::error_code ec;
    std::filesystem::remove(link_, ec);
}

void PtyPeer::answerQueries(std::optional<int> count) {
    // A negative count behaves like nullopt, because take() only replies when the count is 0 or
    // more.
    answer_ = count.value_or(-1);
}

// Loops over partial writes and retries on EINTR. Any other error, or a write of zero bytes, drops
// the rest without reporting it.
void PtyPeer::send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::vector<PtyPeer::Frame> PtyPeer::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

// Frames are kept in arrival order, so the first match is the earliest one. A command frame is
// recognised by its length and by the code in its second byte.
std::optional<PtyPeer::Clock::time_point> PtyPeer::commandAt(std::uint8_t code,
                                                             Clock::time_point from) const {
    std::lock_guard lock(mutex_);
    for (const auto& f : frames_) {
        if (f.at >= from && f.bytes.size() == kCommandFrameLength && f.bytes[1] == code)
            return f.at;
    }
    return std::nullopt;
}

void PtyPeer::serve() {
    while (!stop_) {
        pollfd fd{master_, POLLIN, 0};
        // The 20 ms timeout keeps the loop checking stop_ even when the line is silent.
        if (::poll(&fd, 1, 20) <= 0 || !(fd.revents & POLLIN)) continue;
        std::uint8_t buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        // The stamp is taken once per read, so all frames completed by the same read share one
        // time.
        const auto at = Clock::now();
        pending_.insert(pending_.end(), buffer, buffer + n);
        take(at);
    }
}

void PtyPeer::take(Clock::time_point at) {
    for (;;) {
        while (!pending_.empty() && pending_[0] != kLeadByte) pending_.erase(pending_.begin());
        // The second byte (the code) decides the frame length, so fewer than two bytes cannot be
        // parsed yet.
        if (pending_.size() < 2) return;
        const std::uint8_t code = pending_[1];
        std::size_t length = 0;
        if (isCommandCode(code)) {
            length = kCommandFrameLength;
        } else if (isDirectionCode(code)) {
            length = kMoveFrameLength;
        } else if (code == kGreeting[0]) {
            length = kHandshakeFrameLength;
        } else {
            pending_.erase(pending_.begin());  // not a frame: find the next lead byte
            continue;
        }
        // An incomplete frame stays in pending_ until a later read brings the rest.
        if (pending_.size() < length) return;
        Bytes frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        {
            std::lock_guard lock(mutex_);
            frames_.push_back({at, frame});
        }
        if (length == kHandshakeFrameLength) {
            send(frame);  // the greeting comes back unchanged
        } else if (length == kCommandFrameLength &&
                   code == static_cast<std::uint8_t>(Command::Query)) {
            const int count = answer_;
            // The count goes out as a high and a low byte: for example, 300 is sent as {lead, 1,
            // 44}.
            if (count >= 0)
                send({kLeadByte, static_cast<std::uint8_t>(count / 256),
                      static_cast<std::uint8_t>(count % 256)});
        }
    }
}

}  // namespace korva::testing
