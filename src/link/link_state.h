#pragma once
// The device link's record; it lives for the whole program run.
#include "control/text.h"
#include "link/serial_port.h"

namespace korva {

struct LinkState {
    Text portText;             // port number as decimal digits
    bool linkSettled = false;  // discovery is over
    bool handshakeOk = false;
    bool awaitingReply = false;
    bool portFound = false;
    bool replyMatched = false;
    bool portOpened = false;
    Bytes txBytes;
    Bytes rxBytes;
    Text expectedCount;  // "4" while greeting, "3" once connected
    bool connected = false;
};

}  // namespace korva
