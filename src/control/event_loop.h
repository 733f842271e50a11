#pragma once
// Time as the logic sees it. The program runs these on Qt's event loop; the
// tests run them in virtual time, so a one-second wait costs nothing.
#include <chrono>
#include <functional>
#include <memory>

namespace korva {

// A repeating timer; a handler that wants one tick stops it, as the windows'
// one-shot timers do.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void start() = 0;  // (re)starts the interval from now
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class EventLoop {
  public:
    virtual ~EventLoop() = default;
    virtual std::unique_ptr<Timer> createTimer(std::chrono::milliseconds interval,
                                               std::function<void()> onTick) = 0;
    // Runs the events that are ready now and returns without waiting.
    virtual void processPendingEvents() = 0;
    // Sleeps until at least one event arrives (a tick, received bytes, a
    // click) and runs it. Uses no CPU while nothing happens.
    virtual void waitForEvents() = 0;
    // Runs `task` once after `delay`, from the loop.
    virtual void callAfter(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
    virtual std::chrono::nanoseconds now() const = 0;
};

}  // namespace korva
