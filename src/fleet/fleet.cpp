/*
 * Builds the publisher before the feed that uses it, and stops the publisher when destroyed.
 */
#include "fleet/fleet.h"

namespace korva::fleet {

Fleet::Fleet(EventLoop& loop, BrokerSettings settings, MqttPublisher::Trouble onTrouble)
    : publisher_(std::move(settings), std::move(onTrouble)), feed_(loop, publisher_) {}

Fleet::~Fleet() {
    publisher_.stop();
}

}  // namespace korva::fleet
