#pragma once
// Sending frames to the controller and decoding what comes back: handshake
// replies while greeting, position reports once connected.
#include <cstdint>
#include <functional>

#include "link/frames.h"
#include "link/link_state.h"
#include "link/serial_port.h"

namespace korva {

class DeviceLink {
  public:
    DeviceLink(LinkState& state, SerialPort& port);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    LinkState& state() { return state_; }
    SerialPort& port() { return port_; }

    void sendCommand(Command command);
    void sendCommand(std::uint8_t code);
    // Sends a move frame. Distance and speed must lie in 0..32767; any other
    // value sends nothing.
    void sendMove(std::uint8_t code, std::int32_t distance, std::int32_t speed);
    // Writes txBytes; a failed write is dropped silently (the result says
    // whether the frame went to the port).
    bool transmit();

    // The port's OnComm handler.
    void onSerialEvent();

    // Called with each decoded report count, after which the caller dispatches.
    void setReportHandler(std::function<void(std::int32_t)> handler) {
        reportHandler_ = std::move(handler);
    }
    // Called with the greeting bytes in rxBytes while not connected.
    void setGreetingHandler(std::function<void()> handler) {
        greetingHandler_ = std::move(handler);
    }
    // Told of each move frame written to the port (distance, speed).
    void setMoveTap(std::function<void(std::int32_t, std::int32_t)> tap) {
        moveTap_ = std::move(tap);
    }

  private:
    void readPositionReport();

    LinkState& state_;
    SerialPort& port_;
    std::function<void(std::int32_t)> reportHandler_;
    std::function<void()> greetingHandler_;
    std::function<void(std::int32_t, std::int32_t)> moveTap_;
};

}  // namespace korva
