#pragma once
// Watches the serial line while a motion is polled. The controller answers
// every Query within a few milliseconds, so a whole second without a complete
// position report while the poll runs means the line or the controller has
// gone quiet; a port that fails for good means the line is lost. The
// supervisor only decides and tells: what the window shows, and how a motion
// ends, is its owner's business.
#include <chrono>
#include <functional>
#include <memory>

#include "control/event_loop.h"
#include "link/line_health.h"

namespace korva {

class LineSupervisor {
  public:
    static constexpr std::chrono::milliseconds kSilenceLimit{1000};

    explicit LineSupervisor(EventLoop& loop);

    // The greeting at start-up found the controller, or not.
    void setConnected(bool connected);
    // A new motion begins (Run or a jog): a silence may be told once more.
    void motionStarted();
    // The position poll starts or stops; a paused run does not poll, and
    // nothing is supervised while nothing is asked.
    void pollStarted();
    void pollStopped();
    // A complete position report was decoded.
    void reportArrived();
    // The port failed for good (unplugged adapter, fatal device error).
    void lineLost();

    LineHealth health() const { return health_; }
    // Every change of health, as it happens.
    std::function<void(LineHealth)> onHealthChanged;
    // The controller fell silent while polled. Told once; told again only
    // after reports have come back, or for a new motion.
    std::function<void()> onSilence;

  private:
    void setHealth(LineHealth health);
    void onWatchdog();

    std::unique_ptr<Timer> watchdog_;
    LineHealth health_ = LineHealth::NotConnected;
    bool polling_ = false;
    bool silenceTold_ = false;
};

// The 30 ms position poll, telling the supervisor of every start and stop so
// that no caller has to remember it.
class SupervisedPoll : public Timer {
  public:
    SupervisedPoll(std::unique_ptr<Timer> poll, LineSupervisor& supervisor)
        : poll_(std::move(poll)), supervisor_(supervisor) {}
    void start() override {
        poll_->start();
        supervisor_.pollStarted();
    }
    void stop() override {
        poll_->stop();
        supervisor_.pollStopped();
    }
    bool isActive() const override { return poll_->isActive(); }

  private:
    std::unique_ptr<Timer> poll_;
    LineSupervisor& supervisor_;
};

}  // namespace korva
