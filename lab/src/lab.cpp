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

Lab::Lab(RunStore& store, EventHub& hub, std::size_t maxMachines)
    : store_(store), hub_(hub), state_(maxMachines) {
    writer_ = std::make_unique<RunWriter>(store_, [this](const NewRun& run) {
        hub_.publish(sseFrame("run", dump(runJson(run.machine, run.run))));
    });
}

void Lab::startWriting(std::chrono::milliseconds retry) {
    writer_ = std::make_unique<RunWriter>(
        store_,
        [this](const NewRun& run) {
            hub_.publish(sseFrame("run", dump(runJson(run.machine, run.run))));
        },
        50000, retry);
    writer_->start();
}

void Lab::onMessage(std::string_view topic, std::string_view payload, std::int64_t now) {
    std::optional<Update> update;
    {
        std::lock_guard lock(mutex_);
        update = state_.apply(topic, payload, now);
        if (!update) return;
        if (update->saw) {
            hub_.publish(sseFrame("saw", dump(sawJson(*update->saw))));
            return;
        }
    }
    // Outside the lab's lock: the page's snapshot never waits on the disk.
    writer_->add(NewRun{update->machine, std::move(*update->run), now});
}

void Lab::setBroker(bool connected, const std::string& detail) {
    std::lock_guard lock(mutex_);
    if (connected == brokerUp_ && detail == brokerDetail_) return;
    brokerUp_ = connected;
    brokerDetail_ = detail;
    // Each change once, with its reason: a wrong password or a refused
    // certificate is found in the service's log, not only on the page.
    std::fprintf(stderr, "korva-lab: broker %s: %s\n", connected ? "connected" : "not connected",
                 detail.c_str());
    hub_.publish(sseFrame("broker", dump(brokerLocked())));
}

json Lab::brokerLocked() const {
    return json{{"connected", brokerUp_}, {"detail", brokerDetail_}};
}

EventHub::Frame Lab::snapshotLocked() const {
    json saws = json::array();
    for (const auto& saw : state_.saws()) saws.push_back(sawJson(saw));
    return sseFrame("snapshot",
                    dump(json{{"saws", saws}, {"broker", brokerLocked()}, {"now_ms", nowMs()}}));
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
    json list = json::array();
    for (const auto& saw : state_.saws()) list.push_back(sawJson(saw));
    return list;
}

json Lab::health() const {
    std::lock_guard lock(mutex_);
    json out = countersJson(state_.counters());
    out["broker"] = brokerLocked();
    out["machines"] = state_.machines();
    out["stream_clients"] = hub_.clients();
    const auto writing = writer_->counters();
    out["store_failures"] = writing.failures;
    out["runs_waiting"] = writing.waiting;
    out["runs_dropped"] = writing.dropped;
    out["store_problem"] = writing.problem.empty() ? json(nullptr) : json(writing.problem);
    return out;
}

}  // namespace korva::lab
