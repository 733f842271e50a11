#include "link/last_stop.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korva::last_stop {

namespace {

std::atomic<int> portFd{-1};
std::atomic<bool> live{false};
std::atomic<bool> stopSent{false};
std::atomic<bool> writing{false};  // one writer of the frame at a time
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the record is read from signal handlers");

pthread_t mainThread;
bool hooksWanted = false;
bool exitHooked = false;
OrderlyEnd orderlyEnd;  // touched only on the main thread, never from a handler

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void say(const char* text) noexcept {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

const char* signalName(int number) noexcept {
    switch (number) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "a fatal signal";
    }
}

void onFatalSignal(int number) {
    const int saved = errno;
    const bool wasLive = live.load();
    if (wasLive) {
        const bool ok = send();
        say("korva: ");
        say(signalName(number));
        say(ok ? " during a motion: Stop sent to the saw; the run journal row and the settings "
                 "were not saved\n"
               : " during a motion: the Stop could not be written to the serial port; stop the "
                 "saw at the machine\n");
    }
    // Dies by the same signal: a core dump or crash reporter still sees it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    errno = saved;
    ::raise(number);
}

// What exit() hears of a live motion: the Stop, then what can still be kept.
void onExit() {
    if (!live.load()) return;
    const bool ok = send();
    say(ok ? "korva: the program ended during a motion: Stop sent to the saw\n"
           : "korva: the program ended during a motion: the Stop could not be written to the "
             "serial port; stop the saw at the machine\n");
    if (orderlyEnd && pthread_equal(pthread_self(), mainThread)) {
        // Moved out first: whatever it does, it runs once.
        const OrderlyEnd end = std::move(orderlyEnd);
        orderlyEnd = nullptr;
        end();
    } else {
        say("korva: the run journal row and the settings were not saved\n");
    }
}

// Room for a handler when the fault was a stack overflow.
alignas(16) unsigned char altStack[64 * 1024];

}  // namespace

void setPort(int fd) noexcept {
    portFd.store(fd);
}

void setMotionLive(bool value) noexcept {
    if (value && hooksWanted && !exitHooked) {
        // Registered at the first motion, after the toolkit's own exit-time
        // clean-ups: hooks run in reverse order, so this one runs while the
        // windows and the port are still whole.
        exitHooked = true;
        std::atexit(onExit);
        std::at_quick_exit(sendBeforeAbruptEnd);
    }
    live.store(value);
}

bool motionLive() noexcept {
    return live.load();
}

bool send() noexcept {
    if (stopSent.load()) return true;
    if (!live.load()) return false;
    const int fd = portFd.load();
    if (fd < 0) return false;
    const int saved = errno;
    // The display's watch, a fatal signal and the exit hook may all come at
    // once: one writes, the others wait for it (briefly) and see its result.
    bool expected = false;
    if (!writing.compare_exchange_strong(expected, true)) {
        for (int waited = 0; waited < 100 && writing.load() && !stopSent.load(); ++waited)
            ::poll(nullptr, 0, 1);
        errno = saved;
        return stopSent.load();
    }
    static const unsigned char frame[2] = {75, 17};
    std::size_t done = 0;
    // The port is non-blocking; a full output queue gets a short wait.
    for (int tries = 0; done < sizeof frame && tries < 5; ++tries) {
        const ssize_t n = ::write(fd, frame + done, sizeof frame - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) break;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    errno = saved;
    if (done == sizeof frame) stopSent.store(true);
    writing.store(false);
    return done == sizeof frame;
}

void sendBeforeAbruptEnd() noexcept {
    if (!live.load()) return;
    say(send() ? "korva: the program ended during a motion: Stop sent to the saw; the run "
                 "journal row and the settings were not saved\n"
               : "korva: the program ended during a motion: the Stop could not be written to "
                 "the serial port; stop the saw at the machine\n");
}

bool sent() noexcept {
    return stopSent.load();
}

void reset() noexcept {
    stopSent.store(false);
    live.store(false);
    portFd.store(-1);
}

void installHooks() {
    mainThread = pthread_self();
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int number : kFatalSignals) ::sigaction(number, &action, nullptr);
    hooksWanted = true;
}

void setOrderlyEnd(OrderlyEnd end) {
    orderlyEnd = std::move(end);
}

}  // namespace korva::last_stop
