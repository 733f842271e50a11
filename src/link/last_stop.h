#pragma once
// The Stop of last resort. While a motion is live (a jog, a run, a paused
// run) the saw must hear Stop before the process ends, whatever ends it: a
// crash, an abort, or an exit() that the program did not ask for (a display
// server that went away makes the platform layer call exit itself). This
// record keeps all that takes: the open port's descriptor and whether a
// motion is live, in lock-free atomics, so that one write() of the two-byte
// Stop frame can go out from a signal handler or an exit hook, with nothing
// that allocates or locks.
//
// Not caught, and nothing here can help: SIGKILL and a power cut.
#include <functional>

namespace korva::last_stop {

// The open serial port's descriptor; -1 when it is closed. Set before the
// port is closed, so that a reused number is never written to.
void setPort(int fd) noexcept;
// Whether a motion is live; the logic keeps this up to date.
void setMotionLive(bool live) noexcept;
bool motionLive() noexcept;

// Writes the Stop frame (75, 17) to the port, once, if a motion is live and a
// port is open. Async-signal-safe. True when the frame went to the driver by
// this call or an earlier one.
bool send() noexcept;
// For an end that runs no exit hook (quick_exit, or a toolkit that calls
// _exit): during a motion, send() and say on stderr that the journal row and
// the settings are not saved. Async-signal-safe.
void sendBeforeAbruptEnd() noexcept;
// The Stop went out through send().
bool sent() noexcept;
// Whether a frame may still go to the port: not after the last-resort Stop,
// which must stay the saw's last word.
inline bool frameAllowed() noexcept {
    return !sent();
}
// Once it has gone, the process is ending: the port takes no other frame
// (see frameAllowed). reset() forgets it (tests).
void reset() noexcept;

// What the program can still do after the Stop when exit() ends it during a
// motion (journal row, settings), run from the exit hook when that runs on
// the thread that installed the hooks; never from a signal handler. It
// names on stderr what it could not do.
using OrderlyEnd = std::function<void()>;

// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (a failed assertion,
// std::terminate and a fatal toolkit error end in abort): the handler sends
// the Stop, says so on stderr, puts back the default action and raises the
// signal again, so the process still dies by it and a core dump or crash
// reporter sees it. At the first live motion, registers exit and quick-exit
// hooks that send the Stop and then run the orderly end (setOrderlyEnd).
// Call once, early, on the thread that runs the windows.
void installHooks();
// The orderly part of an unexpected exit; empty to clear it (before what it
// refers to is gone).
void setOrderlyEnd(OrderlyEnd orderlyEnd);

}  // namespace korva::last_stop
