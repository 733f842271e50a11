#pragma once
// Jogging an axis by hand: one long move in a fixed direction at the axis's
// cutting speed, a travel display fed by the position reports, and the manual
// stop that alone ends it.
#include "control/controller.h"
#include "link/device_link.h"

namespace korva {

class Jog {
  public:
    Jog(Controller& controller, DeviceLink& link);

    static bool isJogButton(Control control);
    // A click on one of the six jog buttons.
    void start(Control button);
    // A click on zzx.
    void manualStop();

    // Distance of every jog move: 200.00 mm.
    static constexpr std::int32_t kJogDistance = 20000;

    struct Row;

  private:
    void showTravel(const Row& row);

    Controller& controller_;
    DeviceLink& link_;
};

}  // namespace korva
