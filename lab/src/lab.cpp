#include "lab.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "alerts/alert_routes.h"
#include "alerts/alert_service.h"
#include "views.h"

namespace korva::lab {

using nlohmann::json;

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Lab::publishSawLocked(const Saw& saw, const Attention& attention) {
    sent_[saw.machine] = attention;
    if (alerts_)
        alerts_->onSaw(
            {saw.machine, attention, saw.status.state, saw.status.slice, saw.status.slices});
    hub_.publish("saw", sawText(saw, attention));
}

Lab::Lab(RunStore& store, EventHub& hub, std::size_t maxMachines)
    : store_(store), hub_(hub), state_(maxMachines) {
    writer_ = std::make_unique<RunWriter>(store_, [this](const NewRun& run) { runStored(run); });
}

void Lab::startWriting(std::chrono::milliseconds retry) {
    writer_ = std::make_unique<RunWriter>(
        store_, [this](const NewRun& run) { runStored(run); }, 50000, retry);
    writer_->start();
}

// A run new to the history, from the writer's thread.
void Lab::runStored(const NewRun& run) {
    hub_.publish("run", dump(runJson(run.machine, run.run)));
    if (alerts_)
        alerts_->onRunFinished(run.machine, run.run.outcome, run.run.slicesDone,
                               run.run.slicesPlanned);
}

void Lab::onMessage(std::string_view topic, std::string_view payload, std::int64_t now,
                    bool retained) {
    std::optional<Update> update;
    {
        std::lock_guard lock(mutex_);
        update = state_.apply(topic, payload, now, retained);
        if (!update) return;
        if (update->saw) publishSawLocked(*update->saw, attentionOf(*update->saw, now));
        if (!update->run) return;
    }
    // Outside the lab's lock: the page's snapshot never waits on the disk.
    writer_->add(NewRun{update->machine, std::move(*update->run), now});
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
    // Each change once, with its reason: a wrong password or a refused
    // certificate is found in the service's log, not only on the page.
    std::fprintf(stderr, "korva-lab: broker %s: %s\n", connected ? "connected" : "not connected",
                 detail.c_str());
    hub_.publish("broker", dump(brokerLocked()));
}

json Lab::brokerLocked() const {
    return json{{"connected", brokerUp_}, {"detail", brokerDetail_}};
}

EventHub::Frame Lab::snapshotLocked(EventHub::Position& at) {
    // Every page that joins or falls behind within a tick or so is given the
    // same snapshot and catches up from the batches sealed after it: a storm
    // of pages costs one snapshot, not one each under the lab's lock.
    if (snapshot_ && hub_.recent(snapshotAt_)) {
        at = snapshotAt_;
        return snapshot_;
    }
    // Changes reach the hub under this lock: the snapshot holds exactly
    // those before the seal.
    at = hub_.seal();
    // {"broker":...,"now_ms":...,"saws":[...]}, the keys in the library's order.
    const auto now = nowMs();
    std::string text = "{\"broker\":" + dump(brokerLocked()) +
                       ",\"now_ms\":" + std::to_string(now) + ",\"saws\":[";
    for (const auto& saw : state_.saws()) {
        if (text.back() != '[') text += ',';
        text += sawText(saw, attentionOf(saw, now));
    }
    text += "]}";
    snapshot_ = sseFrame("snapshot", text);
    snapshotAt_ = at;
    return snapshot_;
}

std::shared_ptr<EventHub::Client> Lab::subscribe() {
    std::lock_guard lock(mutex_);
    EventHub::Position at = 0;
    auto snapshot = snapshotLocked(at);
    return hub_.join(std::move(snapshot), at);
}

void Lab::resync(EventHub::Client& client) {
    std::lock_guard lock(mutex_);
    EventHub::Position at = 0;
    auto snapshot = snapshotLocked(at);
    hub_.restart(client, std::move(snapshot), at);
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
    const auto writing = writer_->counters();
    out["store_failures"] = writing.failures;
    out["runs_waiting"] = writing.waiting;
    out["runs_dropped"] = writing.dropped;
    out["store_problem"] = writing.problem.empty() ? json(nullptr) : json(writing.problem);
    out["alerts"] = alerts::alertsHealth(alerts_);
    return out;
}

}  // namespace korva::lab
