#pragma once
// The alerts' queue and delivery log, in SQLite in its own file beside the
// history (alerts.sqlite), so a slow receiver's retries never contend with
// the runs being stored. An event and its deliveries are written before any
// is tried; a delivery is marked sent as soon as its receiver took it, so a
// restart sends what was pending, each once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace korva::lab::alerts {

enum class DeliveryStatus { Pending, Sent, Failed, Quiet };
const char* deliveryStatusKey(DeliveryStatus status);

struct NewDelivery {
    std::string target;  // "hook NAME" or "mail ADDRESS"
    DeliveryStatus status = DeliveryStatus::Pending;
};

struct PendingDelivery {
    std::int64_t id = 0;
    std::int64_t eventId = 0;
    std::string target;
    int attempts = 0;
    std::int64_t nextMs = 0;
    std::int64_t eventTimeMs = 0;
    std::string body;  // the event's JSON, as signed
};

class AlertStore {
  public:
    explicit AlertStore(const std::filesystem::path& file);  // throws std::runtime_error
    ~AlertStore();
    AlertStore(const AlertStore&) = delete;
    AlertStore& operator=(const AlertStore&) = delete;

    // Returns the event's id. `body` is built by `makeBody` from that id.
    std::int64_t addEvent(std::int64_t timeMs, const std::string& kind, const std::string& machine,
                          const std::function<std::string(std::int64_t id)>& makeBody,
                          const std::vector<NewDelivery>& deliveries);
    // Pending deliveries due at `nowMs`, oldest first.
    std::vector<PendingDelivery> due(std::int64_t nowMs, std::size_t limit) const;
    // When the next pending delivery is due, if any.
    std::optional<std::int64_t> nextDue() const;
    void recordAttempt(std::int64_t deliveryId, std::int64_t nowMs, bool ok,
                       const std::string& result, DeliveryStatus status, std::int64_t nextMs);
    // Pushes a delivery back without an attempt (its receiver is known down,
    // or its recipient had a mail within the minute).
    void defer(std::int64_t deliveryId, std::int64_t nextMs);

    // The log for /api/alerts: events after `afterId`, newest first, with
    // their deliveries and attempts.
    nlohmann::json log(std::int64_t afterId, std::size_t limit) const;
    struct Counts {
        std::int64_t pending = 0;
        std::int64_t failing = 0;  // pending after at least one failed attempt
        std::int64_t failed = 0;   // given up
    };
    Counts counts() const;
    // Forgets events older than `beforeMs` that have nothing pending.
    void prune(std::int64_t beforeMs);

  private:
    void exec(const char* sql);
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace korva::lab::alerts
