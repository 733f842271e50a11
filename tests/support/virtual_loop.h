#pragma once
// An event loop in virtual time: timers and delayed tasks sit in a queue and
// waiting jumps the clock to the next one, so tests never sleep.
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "control/event_loop.h"

namespace korva::testing {

class VirtualLoop : public EventLoop {
  public:
    std::unique_ptr<Timer> createTimer(std::chrono::milliseconds interval,
                                       std::function<void()> onTick) override;
    void processPendingEvents() override;
    // Runs the next event, advancing the clock to it. Throws when nothing at
    // all is scheduled: a real program would hang there.
    void waitForEvents() override;
    void callAfter(std::chrono::nanoseconds delay, std::function<void()> task) override;
    std::chrono::nanoseconds now() const override { return now_; }

    // Runs every event due up to now + duration, then sets the clock there.
    void advance(std::chrono::nanoseconds duration);
    // Runs events until `done` holds or `limit` of virtual time has passed;
    // returns whether `done` held.
    bool runUntil(const std::function<bool()>& done, std::chrono::nanoseconds limit);
    bool idle() const { return queue_.empty(); }

  private:
    friend class VirtualTimer;
    using Key = std::tuple<std::chrono::nanoseconds, std::uint64_t>;
    void schedule(std::chrono::nanoseconds at, std::function<void()> task);
    bool runNext(std::chrono::nanoseconds notAfter);

    std::chrono::nanoseconds now_{0};
    std::uint64_t sequence_ = 0;
    std::map<Key, std::function<void()>> queue_;
};

}  // namespace korva::testing
