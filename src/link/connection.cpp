/*
 * Finds the controller at start-up and greets it. onLoad starts the 5 ms timer t2, whose tick runs
 * connectDevice. connectDevice greets the stored port first; if that fails, scanPorts walks
 * tryNextPort through the port numbers and greets each port that opens. handshake waits inside the
 * event loop until checkHandshakeReply, which the link calls on four bytes, sees the echo, or
 * until timer1 ends the second. Every step shares the link's LinkState flags, and the order in
 * which they are set and cleared is what ends each loop.
 */
#include "link/connection.h"

#include <algorithm>
#include <cmath>

#include "control/convert.h"

namespace korva {

using namespace std::chrono_literals;

ConnectionProcedure::ConnectionProcedure(DeviceLink& link, EventLoop& loop,
                                         ConnectionDialogView& dialog)
    : link_(link),
      state_(link.state()),
      port_(link.port()),
      loop_(loop),
      dialog_(dialog),
      t2_(loop.createTimer(5ms, [this] { onT2Tick(); })),
      timer1_(loop.createTimer(1000ms, [this] { onTimer1Tick(); })) {
    link_.setGreetingHandler([this] { checkHandshakeReply(); });
}

// The dialog goes after discovery; the link must not call back into it.
ConnectionProcedure::~ConnectionProcedure() {
    link_.setGreetingHandler({});
}

void ConnectionProcedure::onLoad() {
    dialog_.setEnabled(DialogControl::Cd1, false);
    dialog_.setEnabled(DialogControl::Cd2, false);
    dialog_.setVisible(DialogControl::Ll1, false);
    t2_->start();
}

void ConnectionProcedure::onT2Tick() {
    // t2 acts as a one-shot: it is stopped at once, so its tick starts one attempt only.
    t2_->stop();
    if (abandoned_) return dialog_.close();
    connectDevice();
}

void ConnectionProcedure::onTimer1Tick() {
    timer1_->stop();
    // Clearing awaitingReply ends the wait loop in handshake: the one-second greeting timed out.
    state_.awaitingReply = false;
}

void ConnectionProcedure::onConnectClick() {
    // Port text 0 lets the next tryNextPort leave its prompt loop and try port 1 again.
    state_.portText = u"0";
    dialog_.setEnabled(DialogControl::Cd1, false);
    dialog_.setEnabled(DialogControl::Cd2, false);
    dialog_.setVisible(DialogControl::Ll2, true);
    dialog_.setVisible(DialogControl::Ll1, false);
}

void ConnectionProcedure::onCancelClick() {
    // These three together end every loop: the prompt loop sees 1 rather than 14, tryNextPort
    // returns on linkSettled, the do-while ends on portFound and scanPorts ends on linkSettled.
    state_.portFound = true;
    state_.linkSettled = true;
    state_.portText = u"1";
}

void ConnectionProcedure::abandon() {
    abandoned_ = true;
    onCancelClick();
}

double ConnectionProcedure::portNumber() const {
    return toNumber(state_.portText);
}

void ConnectionProcedure::connectDevice() {
    // A stored port that is no whole number from 1 to 14 names no port: greet
    // none and scan from port 1, so the scan always reaches the prompt.
    bool storedValid = false;
    try {
        const double n = portNumber();
        storedValid = n >= 1 && n <= kLastPort && std::floor(n) == n;
    } catch (const ConversionError&) {
    }
    // Stored 7 greets port 7. Stored 15, 3.5 or text that is no number becomes 0, which the first
    // tryNextPort raises to port 1.
    if (!storedValid) state_.portText = u"0";

    (void)port_.setCommPort(toInt16(state_.portText));
    port_.setOutBufferSize(1024);
    port_.setInBufferSize(1024);
    port_.setInputMode(1);
    port_.setInputLen(0);
    port_.discardInput();
    port_.setSThreshold(1);
    port_.setRThreshold(1);
    port_.setSettings("9600,N,8,1");

    state_.linkSettled = false;
    state_.handshakeOk = false;
    state_.awaitingReply = true;
    state_.replyMatched = false;
    openConfiguredPort();
    state_.connected = false;
    if (state_.portOpened) handshake();
    // A reply matched inside handshake has already set linkSettled, so scanPorts then returns at
    // once.
    if (state_.replyMatched) {
        markConnected();
    } else {
        state_.portFound = false;
        scanPorts();
    }
    dialog_.close();
}

void ConnectionProcedure::openConfiguredPort() {
    state_.portOpened = port_.setCommPort(toInt16(state_.portText)) && port_.open();
}

void ConnectionProcedure::handshake() {
    state_.txBytes = handshakeFrame();
    // onSerialEvent hands bytes over only once four are waiting, the length of the echoed frame.
    state_.expectedCount = u"4";
    state_.connected = false;
    link_.transmit();
    timer1_->start();
    while (state_.awaitingReply) {
        if (state_.replyMatched) {
            timer1_->stop();
            state_.handshakeOk = true;
            state_.replyMatched = false;
            state_.awaitingReply = false;
            state_.portFound = false;
            loop_.processPendingEvents();
        } else {
            // Sleeps until the reply arrives or the one-second timeout ticks.
            loop_.waitForEvents();
        }
    }
    port_.closeDrained();  // the greeting has left before the port closes
    // Set again so that the next greeting's wait loop runs; handshakeOk alone keeps the result.
    state_.awaitingReply = true;
    state_.portFound = false;
}

void ConnectionProcedure::checkHandshakeReply() {
    const Bytes expected = handshakeFrame();
    // Only the first four received bytes must equal the frame; extra bytes do not spoil the match.
    if (state_.rxBytes.size() < expected.size() ||
        !std::equal(expected.begin(), expected.end(), state_.rxBytes.begin())) {
        return;
    }
    // connected now routes events to readPositionReport, which awaits a three-byte report read one
    // byte per input.
    state_.expectedCount = u"3";
    state_.replyMatched = true;
    state_.linkSettled = true;
    state_.connected = true;
    port_.setInputLen(1);
}

void ConnectionProcedure::markConnected() {
    state_.connected = true;
}

void ConnectionProcedure::scanPorts() {
    while (!state_.linkSettled) {
        do {
            tryNextPort();
            loop_.processPendingEvents();
        } while (!state_.portFound);
        if (!state_.linkSettled) {
            // The number the probe selected; the greeting runs even if this
            // second opening fails, and then simply times out.
            (void)port_.open();
            handshake();
            if (state_.handshakeOk) {
                markConnected();
                state_.linkSettled = true;
            }
        }
        loop_.processPendingEvents();
    }
}

void ConnectionProcedure::tryNextPort() {
    // Every number has been tried: show the prompt and wait for the operator.
    while (portNumber() == kLastPort) {
        dialog_.setVisible(DialogControl::Ll2, false);
        dialog_.setEnabled(DialogControl::Cd1, true);
        dialog_.setEnabled(DialogControl::Cd2, true);
        dialog_.setVisible(DialogControl::Ll1, true);
        loop_.waitForEvents();
    }
    if (state_.linkSettled) return;
    const double n = portNumber();
    // A number above 14 becomes 14 and no port is tried, so the next call shows the prompt.
    if (n > kLastPort) {
        state_.portText = textOf(static_cast<std::int64_t>(kLastPort));  // prompt next time
        return;
    }
    // After port 3, port 4 is tried. A port that opens is closed at once and only marked found;
    // scanPorts opens it again to greet it.
    state_.portText = textOf(n + 1);
    if (port_.setCommPort(toInt16(state_.portText)) && port_.open()) {
        port_.closeDrained();
        state_.portFound = true;
        return;
    }
    loop_.processPendingEvents();
}

}  // namespace korva
