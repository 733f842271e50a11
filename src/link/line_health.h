#pragma once
// How the serial line to the controller is doing, as the operator and the
// lab's status feed see it.
namespace korva {

enum class LineHealth {
    NotConnected,  // no port open, or none found at start-up
    Answering,     // reports come back while a motion is live, or nothing is asked
    Silent,        // a motion is live and no complete report came for a second
    Lost,          // the adapter went away or the device failed
};

}  // namespace korva
