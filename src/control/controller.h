#pragma once
// The shared core of the main window: polarity boxes to direction codes, the
// dispatch of position reports to the active motion's handler, and the reset
// to idle that ends every run and every jog.
#include <array>
#include <functional>

#include "control/controller_state.h"
#include "control/event_loop.h"
#include "control/main_view.h"

namespace korva {

class Controller {
  public:
    Controller(MainView& view, ControllerState& state, Timer& poll);

    ControllerState& state() { return state_; }
    MainView& view() { return view_; }
    Timer& poll() { return poll_; }

    // Click handlers of the polarity boxes Ck1, Ck2, Ck3.
    void onCk1Click();
    void onCk2Click();
    void onCk3Click();
    void runPolarityHandlers();

    void setMotionHandler(MotionKind kind, std::function<void()> handler);
    // Whether a run or a jog is under way (paused included).
    bool motionLive() const { return state_.motionLive; }
    // yunzou: hands the report just stored in reportCount to the handler of
    // the active motion kind; kinds without a handler get nothing.
    void yunzou();
    // tingz: reset to idle.
    void tingz();
    // kong: the branch where nothing is to be done.
    static void kong() {}

  private:
    MainView& view_;
    ControllerState& state_;
    Timer& poll_;
    std::array<std::function<void()>, 11> handlers_{};
};

}  // namespace korva
