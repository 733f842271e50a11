#pragma once
// The service's core: messages from the broker go into the lab's state, the
// history and the live stream, all under one lock so that a page's snapshot
// and the changes after it never miss one another.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "attention.h"
#include "event_hub.h"
#include "lab_state.h"
#include "run_store.h"
#include "run_writer.h"

namespace korva::lab {

namespace alerts {
class AlertService;
}

class Lab {
  public:
    Lab(RunStore& store, EventHub& hub, std::size_t maxMachines = 1000);

    // Runs are stored from a thread of their own from now on (before: at once).
    void startWriting(std::chrono::milliseconds retry = std::chrono::seconds(1));

    void onMessage(std::string_view topic, std::string_view payload, std::int64_t nowMs,
                   bool retained = false);
    // Time passing changes attention (a pause grows long, a run nears its
    // end): each saw whose attention changed since it was last sent goes out again.
    void tick(std::int64_t nowMs);
    void setBroker(bool connected, const std::string& detail);
    // Each saw's evaluation and each new run go to the alerts too (before
    // messages flow; null: none).
    void setAlerts(alerts::AlertService* alerts) { alerts_ = alerts; }

    // A live-stream client whose first frame is the whole lab; nullptr when full.
    std::shared_ptr<EventHub::Client> subscribe();
    // Gives a client that fell behind the whole lab again.
    void resync(EventHub::Client& client);

    nlohmann::json saws() const;
    nlohmann::json health() const;
    RunStore& store() { return store_; }
    EventHub& hub() { return hub_; }

  private:
    // The whole lab as of `at`, shared while it is recent.
    EventHub::Frame snapshotLocked(EventHub::Position& at);
    void publishSawLocked(const Saw& saw, const Attention& attention);
    void runStored(const NewRun& run);
    nlohmann::json brokerLocked() const;

    RunStore& store_;
    EventHub& hub_;
    mutable std::mutex mutex_;
    LabState state_;
    std::map<std::string, Attention, std::less<>> sent_;  // each saw's attention as last sent
    EventHub::Frame snapshot_;
    EventHub::Position snapshotAt_ = 0;
    bool brokerUp_ = false;
    std::string brokerDetail_ = "connecting";
    std::unique_ptr<RunWriter> writer_;
    alerts::AlertService* alerts_ = nullptr;
};

std::int64_t nowMs();

}  // namespace korva::lab
