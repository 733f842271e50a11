#pragma once
// Publishes the saw's status to an MQTT broker from a thread of its own.
// Every network step (name look-up, connect, TLS, sending, reconnecting with
// backoff) happens on that thread; the calls below only hand a message over
// and return, so the user-interface thread never waits on the broker.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fleet/fleet_config.h"
#include "fleet/status_sink.h"

namespace korva::fleet {

class MqttPublisher : public StatusSink {
  public:
    // Told on the network thread, once per publisher, the first time a
    // connection fails for a reason that retrying cannot mend (the broker's
    // certificate, its host name, the cafile): the text says why, for the
    // operator. It must only hand the text over; never after stop().
    using Trouble = std::function<void(const std::string&)>;

    explicit MqttPublisher(BrokerSettings settings, Trouble onTrouble = {});
    // Says goodbye as stop() does.
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Retained on the status topic; sent now when connected, else the newest
    // one is sent as soon as the broker is back.
    void publishStatus(std::string json) override;
    // Not retained, on the runs topic; kept (up to kRunQueueLimit) while the
    // broker is away and sent in order when it is back.
    void publishRun(std::string json) override;

    // The normal exit: publishes the retained offline status, disconnects and
    // ends the network thread. Waits at most `grace`, and only while the broker
    // is connected; a broker that is away costs no wait.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

    // For tests and the log: whether the broker has accepted us now, and how
    // many times it has since the start.
    bool connected() const;
    int connections() const;
    // Connection attempts that failed.
    int failedAttempts() const;

    static constexpr std::size_t kRunQueueLimit = 1000;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace korva::fleet
