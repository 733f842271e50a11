#pragma once
// The logic's timers and waits on Qt's event loop.
#include "control/event_loop.h"

namespace korva::ui {

class QtEventLoop : public EventLoop {
  public:
    std::unique_ptr<Timer> createTimer(std::chrono::milliseconds interval,
                                       std::function<void()> onTick) override;
    void processPendingEvents() override;
    void waitForEvents() override;
    void callAfter(std::chrono::nanoseconds delay, std::function<void()> task) override;
    std::chrono::nanoseconds now() const override;
};

}  // namespace korva::ui
