#include "link/device_link.h"

#include "control/convert.h"

namespace korva {

DeviceLink::DeviceLink(LinkState& state, SerialPort& port) : state_(state), port_(port) {
    port_.onComm = [this] { onSerialEvent(); };
}

DeviceLink::~DeviceLink() {
    port_.onComm = nullptr;
}

void DeviceLink::sendCommand(Command command) {
    sendCommand(static_cast<std::uint8_t>(command));
}

void DeviceLink::sendCommand(std::uint8_t code) {
    state_.txBytes.assign({kLeadByte, code});
    transmit();
}

void DeviceLink::sendMove(std::uint8_t code, std::int32_t distance, std::int32_t speed) {
    if (distance < 0 || distance > 32767 || speed < 0 || speed > 32767) return;
    state_.txBytes.assign({kLeadByte, code, toByte(intDiv(distance, 256)),
                           toByte(intMod(distance, 256)), toByte(intDiv(speed, 256)),
                           toByte(intMod(speed, 256))});
    // Observers hear of the move only when its frame went to the port: a
    // frame lost to a closed port moved nothing.
    if (transmit() && moveTap_) moveTap_(distance, speed);
}

bool DeviceLink::transmit() {
    // A closed port or a vanished device loses the frame; nobody is told.
    return port_.output(state_.txBytes);
}

void DeviceLink::onSerialEvent() {
    if (port_.commEvent() != kCommEventReceive) return;
    const int waiting = port_.inBufferCount();
    double expected = 0;
    try {
        expected = toNumber(state_.expectedCount);
    } catch (const ConversionError&) {
        // Before the first greeting nothing is expected yet; wait for more.
        return;
    }
    if (waiting < expected) return;
    if (state_.connected) {
        readPositionReport();
        return;
    }
    state_.rxBytes = port_.input();
    if (greetingHandler_) greetingHandler_();
}

void DeviceLink::readPositionReport() {
    // One byte per read in this mode: a lead byte takes its two count bytes
    // with it; any other byte is dropped alone, so a stream that slipped finds
    // the lead byte again on later events.
    state_.rxBytes = port_.input();
    if (state_.rxBytes.size() != 1 || state_.rxBytes[0] != kLeadByte) return;
    const Bytes high = port_.input();
    const Bytes low = port_.input();
    if (high.size() != 1 || low.size() != 1) return;
    const std::int32_t count = high[0] * 256 + low[0];
    if (reportHandler_) reportHandler_(count);
}

}  // namespace korva
