#pragma once
// Where the status feed's messages go: the MQTT publisher in the program, a
// recording fake in the tests. Neither call may wait on the network.
#include <string>

namespace korva::fleet {

class StatusSink {
  public:
    virtual ~StatusSink() = default;
    // The saw's current status, retained: the newest replaces any not yet sent.
    virtual void publishStatus(std::string json) = 0;
    // One finished run, not retained.
    virtual void publishRun(std::string json) = 0;
};

}  // namespace korva::fleet
