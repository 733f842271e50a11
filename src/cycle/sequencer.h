#pragma once
// The automatic cutting cycle, driven by position reports. Each handler shows
// its axis's travel, detects the arrival of the current move by equality of
// the halved count with the move's distance, and on arrival sends the next
// move: lift, traverse, descent, plunge, cut, retract, Y step, and at the end
// the Y return.
#include "control/controller.h"
#include "link/device_link.h"

namespace korva {

class Sequencer {
  public:
    Sequencer(Controller& controller, DeviceLink& link);

    void zshuchu();   // Z moves of the cycle
    void xshuchu();   // X moves
    void yshuchu();   // Y steps between slices
    void yzhouhui();  // the Y return after the last slice

  private:
    void sendStep(std::uint8_t code, std::int16_t distance, std::int16_t speed);
    void toggleZ();
    void toggleX();
    void show(Control display, std::int32_t hundredths);
    std::int16_t halfCount() const;
    void endOfSlice();

    Controller& controller_;
    DeviceLink& link_;
};

}  // namespace korva
