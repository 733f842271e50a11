#pragma once
// Turns the saw's status, as it changes on the user-interface thread, into
// status messages: at once on every change of activity, and at most twice a
// second while only the travel displays or the time left move. A status
// that has not changed is sent again every half minute, with the time of
// sending: a quiet saw at rest still says it is there, and how its clock runs.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "control/event_loop.h"
#include "fleet/fleet_status.h"
#include "fleet/status_sink.h"

namespace korva::fleet {

class StatusFeed {
  public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr std::chrono::milliseconds kMinInterval{500};
    static constexpr std::chrono::milliseconds kRepeat{30'000};

    StatusFeed(
        EventLoop& loop, StatusSink& sink,
        WallClock wallClock = [] { return std::chrono::system_clock::now(); });

    void update(const FleetStatus& status);
    void publishRun(const FleetRun& run);
    const std::optional<FleetStatus>& current() const { return latest_; }

  private:
    void publishLatest();

    EventLoop& loop_;
    StatusSink& sink_;
    WallClock wallClock_;
    std::optional<FleetStatus> latest_;     // the newest status seen
    std::optional<FleetStatus> published_;  // the last one handed to the sink
    std::chrono::nanoseconds publishedAt_{};
    std::unique_ptr<Timer> deferred_;  // publishes the newest once the interval is up
    std::unique_ptr<Timer> repeat_;    // sends the status again after kRepeat of quiet
};

}  // namespace korva::fleet
