#include "link/line_supervisor.h"

namespace korva {

LineSupervisor::LineSupervisor(EventLoop& loop)
    : watchdog_(loop.createTimer(kSilenceLimit, [this] { onWatchdog(); })) {}

void LineSupervisor::setHealth(LineHealth health) {
    if (health == health_) return;
    health_ = health;
    if (onHealthChanged) onHealthChanged(health_);
}

void LineSupervisor::setConnected(bool connected) {
    if (connected) {
        if (health_ == LineHealth::NotConnected) setHealth(LineHealth::Answering);
    } else {
        setHealth(LineHealth::NotConnected);
    }
}

void LineSupervisor::motionStarted() {
    silenceTold_ = false;
}

void LineSupervisor::pollStarted() {
    polling_ = true;
    // The second counts from the first Query.
    watchdog_->start();
    // A motion only starts on an open port of a greeted controller, so a lost
    // line has come back. A silence lasts until a report ends it.
    if (health_ == LineHealth::Lost || health_ == LineHealth::NotConnected)
        setHealth(LineHealth::Answering);
}

void LineSupervisor::pollStopped() {
    polling_ = false;
    watchdog_->stop();
    if (health_ == LineHealth::Silent) setHealth(LineHealth::Answering);
}

void LineSupervisor::reportArrived() {
    silenceTold_ = false;
    if (polling_) watchdog_->start();
    if (health_ == LineHealth::Silent) setHealth(LineHealth::Answering);
}

void LineSupervisor::lineLost() {
    polling_ = false;
    watchdog_->stop();
    setHealth(LineHealth::Lost);
}

void LineSupervisor::onWatchdog() {
    watchdog_->stop();
    setHealth(LineHealth::Silent);
    if (silenceTold_) return;
    silenceTold_ = true;
    if (onSilence) onSilence();
}

}  // namespace korva
