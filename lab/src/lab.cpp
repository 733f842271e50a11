#include "lab.h"

#include <chrono>
#include <cstdio>

#include "views.h"

namespace korva::lab {

using nlohmann::json;

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Lab::publishSawLocked(const Saw& saw, const Attention& attention) {
    sent_[saw.machine] = attention;
    hub_.publish(sseFrame("saw", dump(sawJson(saw, attention))));
}

void Lab::onMessage(std::string_view topic, std::string_view payload, std::int64_t now,
                    bool retained) {
    std::lock_guard lock(mutex_);
    const auto update = state_.apply(topic, payload, now, retained);
    if (!update) return;
    if (update->saw) publishSawLocked(*update->saw, attentionOf(*update->saw, now));
    if (!update->run) return;
    bool added = false;
    try {
        added = store_.add(update->machine, *update->run, now);
    } catch (const std::exception& e) {
        ++storeFailures_;
        std::fprintf(stderr, "korva-lab: %s\n", e.what());
    }
    if (added) hub_.publish(sseFrame("run", dump(runJson(update->machine, *update->run))));
}

void Lab::tick(std::int64_t now) {
    std::lock_guard lock(mutex_);
    for (const auto& saw : state_.saws()) {
        const auto it = sent_.find(saw.machine);
        auto attention = attentionOf(saw, now);
        if (it == sent_.end() || it->second != attention) publishSawLocked(saw, attention);
    }
}

void Lab::setBroker(bool connected, const std::string& detail) {
    std::lock_guard lock(mutex_);
    if (connected == brokerUp_ && detail == brokerDetail_) return;
    brokerUp_ = connected;
    brokerDetail_ = detail;
    hub_.publish(sseFrame("broker", dump(brokerLocked())));
}

json Lab::brokerLocked() const {
    return json{{"connected", brokerUp_}, {"detail", brokerDetail_}};
}

EventHub::Frame Lab::snapshotLocked() const {
    const auto now = nowMs();
    json saws = json::array();
    for (const auto& saw : state_.saws()) saws.push_back(sawJson(saw, now));
    return sseFrame("snapshot",
                    dump(json{{"saws", saws}, {"broker", brokerLocked()}, {"now_ms", now}}));
}

std::shared_ptr<EventHub::Client> Lab::subscribe(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    return hub_.join(snapshotLocked(), std::move(wake));
}

void Lab::resync(EventHub::Client& client) {
    std::lock_guard lock(mutex_);
    hub_.restart(client, snapshotLocked());
}

json Lab::saws() const {
    std::lock_guard lock(mutex_);
    const auto now = nowMs();
    json list = json::array();
    for (const auto& saw : state_.saws()) list.push_back(sawJson(saw, now));
    return list;
}

json Lab::health() const {
    std::lock_guard lock(mutex_);
    json out = countersJson(state_.counters());
    out["broker"] = brokerLocked();
    out["machines"] = state_.machines();
    out["stream_clients"] = hub_.clients();
    out["store_failures"] = storeFailures_;
    return out;
}

}  // namespace korva::lab
