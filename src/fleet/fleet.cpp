#include "fleet/fleet.h"

namespace korva::fleet {

Fleet::Fleet(EventLoop& loop, BrokerSettings settings)
    : publisher_(std::move(settings)), feed_(loop, publisher_) {}

Fleet::~Fleet() {
    publisher_.stop();
}

}  // namespace korva::fleet
