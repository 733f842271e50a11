#pragma once
// The lab's alerts: the engine decides, the queue keeps, a thread of its own
// delivers. What the rest of korva-lab sees is a thin seam: one call per saw
// evaluation, per finished run and per saw that went away, each returning at
// once; a slow or dead receiver never holds the broker's thread or a page.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "alerts/alert_config.h"
#include "alerts/alert_engine.h"
#include "alerts/alert_store.h"

namespace korva::lab::alerts {

class AlertService {
  public:
    using Clock = std::function<std::int64_t()>;  // ms since 1970
    // `labUrl` is used when the file names none. `clock` defaults to the wall clock.
    AlertService(AlertConfig config, const std::filesystem::path& database, std::string labUrl,
                 Clock clock = {});
    ~AlertService();
    AlertService(const AlertService&) = delete;
    AlertService& operator=(const AlertService&) = delete;

    void start();  // the delivery thread
    void stop();

    void onSaw(const SawView& saw);
    void onRunFinished(const std::string& machine, const std::string& outcome, long long slicesDone,
                       long long slicesPlanned);
    void onWentAway(const std::string& machine);

    // The delivery thread's work at the clock's time, done by the caller:
    // tests drive it minute by minute in virtual time.
    void step();

    // /api/alerts: events after `afterId`, newest first, each with its
    // deliveries and their attempts; targets by name, never a URL or secret.
    nlohmann::json log(std::int64_t afterId, std::size_t limit) const;
    // For /api/health: counts kept by the delivery thread, no database read.
    nlohmann::json health() const;

    static constexpr std::size_t kQueueLimit = 10000;

  private:
    void submit(std::vector<AlertEvent> events);
    void ingest(std::int64_t nowMs);  // queued and due events into the store
    void store(const AlertEvent& event, std::int64_t nowMs);
    void deliverHooks(std::vector<PendingDelivery>& due, std::int64_t nowMs);
    void deliverMail(std::vector<PendingDelivery>& due, std::int64_t nowMs);
    void finish(const PendingDelivery& delivery, const std::string& target, bool ok,
                const std::string& result, std::int64_t nowMs);
    void run();

    const AlertConfig config_;
    const std::string labUrl_;
    Clock clock_;
    AlertStore store_;

    std::mutex engineMutex_;
    AlertEngine engine_;

    mutable std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<AlertEvent> queue_;
    std::uint64_t dropped_ = 0;
    bool stopping_ = false;
    AlertStore::Counts counts_;  // as of the last step

    // Delivery thread only.
    std::map<std::string, std::int64_t> lastMail_;  // recipient -> when
    std::set<std::string> failingTargets_;
    std::int64_t lastPruneMs_ = 0;
    std::thread thread_;
};

}  // namespace korva::lab::alerts
