/*
 * Simulates timers and delayed tasks on one thread without real time. Every task sits in queue_,
 * keyed by due time and then by a sequence number, so tasks due at the same time run in the order
 * they were scheduled. runNext() pops the earliest task and moves the clock forward to it, never
 * back. VirtualTimer re-queues itself after each tick. It uses a generation counter to cancel
 * entries left from before a stop or restart, and a shared alive flag to ignore entries that
 * outlive the timer.
 */
#include "support/virtual_loop.h"

#include <stdexcept>

namespace korva::testing {

class VirtualTimer : public Timer {
  public:
    VirtualTimer(VirtualLoop& loop, std::chrono::milliseconds interval, std::function<void()> tick)
        : loop_(loop),
          interval_(interval),
          tick_(std::move(tick)),
          alive_(std::make_shared<bool>(true)) {}
    ~VirtualTimer() override { *alive_ = false; }

    void start() override {
        active_ = true;
        arm();
    }
    // Bumping the generation cancels the entry already queued. Without it, a stop followed by a
    // start would leave two tick chains running.
    void stop() override {
        active_ = false;
        ++generation_;
    }
    bool isActive() const override { return active_; }

  private:
    void arm() {
        // Only the newest entry matches the generation. Example with 100 ms: start at 0 queues
        // generation 1 for 100; stop makes it 2; start queues generation 3. At 100, the old entry
        // sees 1 ≠ 3 and does nothing.
        const auto generation = ++generation_;
        std::weak_ptr<bool> alive = alive_;
        loop_.schedule(loop_.now() + interval_, [this, generation, alive] {
            // The expired() check comes before any use of `this`, so an entry for a destroyed
            // timer never touches it.
            if (alive.expired() || !*alive.lock() || generation != generation_ || !active_) return;
            arm();  // the next tick counts from this one, as a periodic timer
            tick_();
        });
    }

    VirtualLoop& loop_;
    std::chrono::milliseconds interval_;
    std::function<void()> tick_;
    std::shared_ptr<bool> alive_;
    std::uint64_t generation_ = 0;
    bool active_ = false;
};

std::unique_ptr<Timer> VirtualLoop::createTimer(std::chrono::milliseconds interval,
                                                std::function<void()> onTick) {
    return std::make_unique<VirtualTimer>(*this, interval, std::move(onTick));
}

void VirtualLoop::schedule(std::chrono::nanoseconds at, std::function<void()> task) {
    queue_.emplace(Key{at, sequence_++}, std::move(task));
}

void VirtualLoop::callAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
    schedule(now_ + delay, std::move(task));
}

bool VirtualLoop::runNext(std::chrono::nanoseconds notAfter) {
    if (queue_.empty()) return false;
    auto it = queue_.begin();
    const auto at = std::get<0>(it->first);
    if (at > notAfter) return false;
    auto task = std::move(it->second);
    queue_.erase(it);
    // A task due earlier than now runs at the current time; the clock never moves back.
    if (at > now_) now_ = at;
    task();
    return true;
}

void VirtualLoop::processPendingEvents() {
    // Only what is due now; never moves the clock.
    const auto limit = now_;
    // The cap stops tasks that keep scheduling more work at the current time from looping forever.
    for (int i = 0; i < 100000 && runNext(limit); ++i) {
    }
}

void VirtualLoop::waitForEvents() {
    // Any due time is accepted, so the clock jumps straight to the earliest task.
    if (!runNext(std::chrono::nanoseconds::max())) {
        throw std::logic_error("virtual loop: waiting with nothing scheduled would hang");
    }
}

void VirtualLoop::advance(std::chrono::nanoseconds duration) {
    const auto until = now_ + duration;
    while (runNext(until)) {
    }
    // Example: now is 0, a 200 ms timer is running, and advance(500 ms) is called. Ticks run at
    // 200 and 400, the 600 entry stays queued, and now ends at 500.
    now_ = until;
}

bool VirtualLoop::runUntil(const std::function<bool()>& done, std::chrono::nanoseconds limit) {
    const auto until = now_ + limit;
    while (!done()) {
        if (!runNext(until)) {
            // On timeout, the clock still lands at the end of the limit.
            now_ = until;
            return done();
        }
    }
    return true;
}

}  // namespace korva::testing
