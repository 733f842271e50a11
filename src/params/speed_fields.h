#pragma once
// The six axis speed entries: a keystroke filter that keeps digits and the
// point, and a change validator that accepts two shapes of text, caps the
// value at the axis's limit and turns it into the speed parameter the move
// frames carry.
#include <cstdint>
#include <optional>

#include "control/controller_state.h"
#include "control/main_view.h"

namespace korva {

class SpeedFields {
  public:
    SpeedFields(MainView& view, ControllerState& state) : view_(view), state_(state) {}

    static bool handles(Control field);
    // Returns the key code to let through, or 0 to drop it.
    int onKeyPress(Control field, int keyCode);
    void onChange(Control field);

    // 30000 \ round(v * 100): the controller's step period for v mm/min.
    static std::int16_t speedParameter(double mmPerMinute);

    struct Row;

  private:
    static const Row* rowOf(Control field);
    void restore(const Row& row);

    MainView& view_;
    ControllerState& state_;
};

}  // namespace korva
