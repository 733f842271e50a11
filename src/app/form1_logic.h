#pragma once
// The main window's logic: owns the controller state and the window's two
// timers, wires the subsystems together and routes the window's events to
// them. The Qt window and the tests drive it alike.
#include <functional>
#include <memory>

#include "control/controller.h"
#include "cycle/cycle_commands.h"
#include "cycle/sequencer.h"
#include "link/device_link.h"
#include "manual/jog.h"
#include "params/sample_fields.h"
#include "params/settings.h"
#include "params/speed_fields.h"
#include "progress/run_tracker.h"

namespace korva {

class Form1Logic : public MainViewEvents {
  public:
    Form1Logic(MainView& view, DeviceLink& link, EventLoop& loop, SettingsFile& settingsFile);
    ~Form1Logic() override;

    // Window events.
    void onLoad() { settings_.loadSettings(); }
    // The close request: true lets the close go on.
    bool confirmExit();
    void onUnload() { settings_.saveSettings(); }
    // A mouse button on the window's own surface lets waiting events run.
    void onSurfaceMouse() { loop_.processPendingEvents(); }

    void onClick(Control control) override;
    void onChange(Control field) override;
    int onKeyPress(Control field, int keyCode) override;

    // The first tick of T1 after load; the window shell connects it to the
    // connection dialog.
    std::function<void()> onStartupTick;

    ControllerState& state() { return state_; }
    Controller& controller() { return controller_; }
    Timer& t1() { return *t1_; }
    Timer& t2() { return *t2_; }
    // What the saw is doing, the time left, the journal.
    RunTracker& progress() { return progress_; }

  private:
    void onPollTick();
    void onReport(std::int32_t count);

    MainView& view_;
    DeviceLink& link_;
    EventLoop& loop_;
    ControllerState state_{};
    std::unique_ptr<Timer> t1_;
    std::unique_ptr<Timer> t2_;
    Controller controller_;
    SpeedFields speedFields_;
    SampleFields sampleFields_;
    Settings settings_;
    Jog jog_;
    CycleCommands cycle_;
    Sequencer sequencer_;
    RunTracker progress_;
};

}  // namespace korva
