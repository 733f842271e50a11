/*
 * Throttles status messages to a StatusSink on the event loop. update keeps the newest status in
 * latest_. A change of activity is sent at once. Travel or time-left changes go out at most once
 * per kMinInterval, and a one-shot deferred timer sends the newest status when the interval ends.
 * Each publish starts repeat_, which resends the latest status after kRepeat.
 */
#include "fleet/status_feed.h"

namespace korva::fleet {

StatusFeed::StatusFeed(EventLoop& loop, StatusSink& sink, WallClock wallClock)
    : loop_(loop),
      sink_(sink),
      wallClock_(std::move(wallClock)),
      repeat_(loop.createTimer(kRepeat, [this] { publishLatest(); })) {}

void StatusFeed::update(const FleetStatus& status) {
    latest_ = status;
    if (!published_ || !published_->sameActivity(status)) {
        publishLatest();
        return;
    }
    if (*published_ == status) {
        if (deferred_) deferred_->stop();  // moved and came back: nothing new to say
        return;
    }
    const auto since = loop_.now() - publishedAt_;
    if (since >= kMinInterval) {
        publishLatest();
        return;
    }
    if (deferred_ && deferred_->isActive()) return;  // the newest goes out when it fires
    // Rounded up so the deferred publish never fires before kMinInterval has passed since the last
    // one.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::chrono::nanoseconds(kMinInterval) - since);
    deferred_ = loop_.createTimer(wait, [this] { publishLatest(); });
    deferred_->start();
}

void StatusFeed::publishLatest() {
    if (deferred_) deferred_->stop();
    if (!latest_) return;
    published_ = latest_;
    publishedAt_ = loop_.now();
    repeat_->start();
    sink_.publishStatus(statusJson(*latest_, wallClock_()));
}

void StatusFeed::publishRun(const FleetRun& run) {
    sink_.publishRun(runJson(run));
}

}  // namespace korva::fleet
