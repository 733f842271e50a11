#pragma once
// The four buttons of "Automatic Control": Run checks every entry, converts
// them into device units and sends the first move; Pause, Continue and Stop
// hold, resume and abandon the run.
#include <optional>

#include "control/controller.h"
#include "link/device_link.h"

namespace korva {

// Distances of a run in 0.01 mm, as the move frames carry them.
struct RunPlan {
    std::int16_t liftHeight = 0;
    std::int16_t cutDepth = 0;
    std::int16_t liftPlusDepth = 0;
    std::int16_t cutLength = 0;
    std::int16_t yStep = 0;
};

class CycleCommands {
  public:
    CycleCommands(Controller& controller, DeviceLink& link)
        : controller_(controller), link_(link) {}

    void run();     // yunxing
    void pause();   // Command4
    void resume();  // Command2 ("Continue")
    void stop();    // Command5

  private:
    // The message that refuses the run, or nothing when every entry passes
    // (the slice number's text order is checked before).
    std::optional<Text> checkEntries();
    // The device units, or the message naming the entry that cannot become one.
    std::optional<Text> planRun(RunPlan& plan);
    void refuse(TextView message);

    Controller& controller_;
    DeviceLink& link_;
};

}  // namespace korva
