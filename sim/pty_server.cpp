/*
 * Serves a SawModel on a pseudo-terminal. open() makes the terminal pair, holds its far side open,
 * optionally links a path to it and installs the model's reply callback. serve() then loops: it
 * writes replies whose time has come and feeds bytes read from the line into the model, stamped
 * with the time they arrived. Replies are not written when made but queued in outgoing_ with a due
 * time, while lineFreeAt_ tracks when the simulated wire is next free, so line timing, greeting
 * delay and muting all act on that queue. open must succeed before serve is called.
 */
#include "pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace korva::sim {

PtyServer::PtyServer(SawModel& model, PtyOptions options)
    : model_(model), options_(std::move(options)), start_(std::chrono::steady_clock::now()) {}

PtyServer::~PtyServer() {
    // Only a symlink is removed, so an ordinary file at the link path is left alone.
    if (!options_.link.empty()) {
        std::error_code ec;
        if (std::filesystem::is_symlink(options_.link, ec))
            std::filesystem::remove(options_.link, ec);
    }
    if (slaveKeepAlive_ >= 0) ::close(slaveKeepAlive_);
    if (master_ >= 0) ::close(master_);
}

Nanos PtyServer::now() const {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now() - start_);
}

bool PtyServer::open(std::string& error) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ::ptsname(master_);
    if (!name) {
        error = "no name for the pseudo-terminal";
        return false;
    }
    device_ = name;
    // Hold the terminal side open so the line stays up while the program
    // closes and reopens its port, and make it a raw 8-bit line.
    slaveKeepAlive_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slaveKeepAlive_ >= 0) {
        termios tio{};
        if (::tcgetattr(slaveKeepAlive_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::cfsetispeed(&tio, B9600);
            ::cfsetospeed(&tio, B9600);
            ::tcsetattr(slaveKeepAlive_, TCSANOW, &tio);
        }
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (!options_.link.empty()) {
        std::error_code ec;
        // A link left from an earlier run is replaced; create_symlink fails if anything else sits
        // at the path.
        if (std::filesystem::is_symlink(options_.link, ec))
            std::filesystem::remove(options_.link, ec);
        std::filesystem::create_symlink(device_, options_.link, ec);
        if (ec) {
            error = "cannot create " + options_.link.string() + ": " + ec.message();
            return false;
        }
    }
    model_.reply = [this](Bytes bytes) {
        const double t = std::chrono::duration<double>(now()).count();
        // Inside the mute window the reply is dropped, even though the model has already acted on
        // the frame.
        if (options_.muteFromSeconds >= 0 && t >= options_.muteFromSeconds &&
            t < options_.muteFromSeconds + options_.muteForSeconds) {
            return;
        }
        // Ten bit times per byte at 9600 baud: a 4-byte reply takes 40/9600 s, about 4.17 ms.
        const Nanos byteTime =
            options_.lineTiming
                ? Nanos{static_cast<std::int64_t>(bytes.size()) * 10 * 1'000'000'000LL / 9600}
                : Nanos{0};
        // A reply starts no earlier than the end of the one before, so due times in outgoing_
        // never decrease.
        Nanos start = std::max(now(), lineFreeAt_);
        // Four-byte replies get the greeting delay added before they start.
        if (bytes.size() == 4) {
            start += std::chrono::duration_cast<Nanos>(
                std::chrono::duration<double, std::milli>(options_.greetingDelayMs));
        }
        lineFreeAt_ = start + byteTime;
        outgoing_.emplace_back(lineFreeAt_, std::move(bytes));
    };
    if (options_.trace) {
        model_.onFrame = [](const FrameRecord& frame) {
            std::cout << SawModel::describe(frame) << std::endl;
        };
    }
    return true;
}

void PtyServer::writeOut(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the line is full or gone: the bytes are lost, as on a wire
        }
    }
}

void PtyServer::serve(const volatile bool& stop) {
    std::uint8_t buffer[4096];
    while (!stop) {
        if (options_.hangUpAfterSeconds >= 0 &&
            now() >= std::chrono::duration_cast<Nanos>(
                         std::chrono::duration<double>(options_.hangUpAfterSeconds))) {
            std::cout << "line gone: closing the terminal" << std::endl;
            return;
        }
        // Send what is due, then sleep until the next reply or input.
        const Nanos current = now();
        // stable_partition moves due replies to the front in their order and keeps the rest in
        // order, so front() afterwards is the next reply due.
        auto due = std::stable_partition(outgoing_.begin(), outgoing_.end(),
                                         [&](const auto& item) { return item.first <= current; });
        for (auto it = outgoing_.begin(); it != due; ++it) writeOut(it->second);
        outgoing_.erase(outgoing_.begin(), due);

        int timeoutMs = 100;
        if (!outgoing_.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                outgoing_.front().first - now());
            // poll waits at most 100 ms, so stop and the hang-up time are checked often, and it
            // waits less when a reply falls due sooner. A due time already past gives 0.
            timeoutMs = static_cast<int>(std::clamp<long long>(wait.count(), 0, 100));
        }
        pollfd fd{master_, POLLIN, 0};
        // A signal makes poll fail early, and the loop then rechecks stop.
        const int ready = ::poll(&fd, 1, timeoutMs);
        if (ready > 0 && (fd.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            // Each chunk read is passed with its arrival time. Any reply the model makes through
            // reply is queued and written on a later pass.
            if (n > 0) model_.receive(std::span(buffer, static_cast<std::size_t>(n)), now());
        }
    }
}

}  // namespace korva::sim
