#pragma once
// The saw's place in the lab: its status and its finished runs go to the
// broker named in the [mqtt] section. Fed from the user-interface thread;
// nothing here waits on the network.
#include <memory>

#include "control/event_loop.h"
#include "fleet/fleet_config.h"
#include "fleet/fleet_status.h"
#include "fleet/mqtt_publisher.h"
#include "fleet/status_feed.h"

namespace korva::fleet {

class Fleet {
  public:
    // `onTrouble` as for MqttPublisher: told on the network thread.
    Fleet(EventLoop& loop, BrokerSettings settings, MqttPublisher::Trouble onTrouble = {});
    // The normal exit: the retained status becomes offline.
    ~Fleet();

    void update(const FleetStatus& status) { feed_.update(status); }
    void publishRun(const FleetRun& run) { feed_.publishRun(run); }
    const std::optional<FleetStatus>& current() const { return feed_.current(); }
    MqttPublisher& publisher() { return publisher_; }

  private:
    MqttPublisher publisher_;
    StatusFeed feed_;
};

}  // namespace korva::fleet
