#pragma once
// The main window's logic: owns the controller state and the window's two
// timers, wires the subsystems together and routes the window's events to
// them. The Qt window and the tests drive it alike.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/controller.h"
#include "cycle/cycle_commands.h"
#include "cycle/sequencer.h"
#include "link/device_link.h"
#include "link/line_supervisor.h"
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
    void onLoad();
    // The close request: true lets the close go on.
    bool confirmExit();
    // Saves the settings; a save that fails is reported before the program
    // ends, so the operator knows the entries are not kept. Before the load
    // has finished nothing is saved: the window holds half the entries.
    void onUnload();
    // The same save when the system ends the program: nobody may be there to
    // answer a box (a shutdown would wait on it), so the failure (or why
    // nothing was saved) is returned for the program's log instead.
    std::optional<Text> saveUnattended();
    // The settings have been loaded to the end.
    bool loaded() const { return loaded_; }
    // A mouse button on the window's own surface lets waiting events run.
    void onSurfaceMouse() { loop_.processPendingEvents(); }

    void onClick(Control control) override;
    void onChange(Control field) override;
    int onKeyPress(Control field, int keyCode) override;
    bool acceptsPaste(Control field, TextView inserted) override;

    // The first tick of T1 after load; the window shell connects it to the
    // connection dialog.
    std::function<void()> onStartupTick;

    // Escape in the window: a click on whichever stop button is enabled (the
    // manual Stop during a jog, the cycle's Stop during a run or a pause);
    // nothing at idle.
    void onEscape();
    // The system ends the program (SIGTERM, SIGINT, SIGHUP): as OK on the
    // exit question, without the question. The caller saves the settings
    // with saveUnattended and ends the program.
    void endBySystem();
    // What went wrong on the way out (a journal row that did not reach its
    // file, a Stop the driver did not take), one line each, naming what it
    // concerns, for the program's log.
    const std::vector<std::string>& exitProblems() const { return exitProblems_; }

    // The serial line as the operator and the status feeds see it.
    LineHealth lineHealth() const { return supervisor_.health(); }
    // Every change of lineHealth().
    std::function<void(LineHealth)> onLineHealthChanged;
    // The line was lost during a run or a jog, which has been ended by the
    // reset to idle (nothing could be sent); called after the reset.
    std::function<void()> onMotionEndedByLineLoss;
    // After each position report the logic has handled (the travel displays
    // may have moved).
    std::function<void()> onReportHandled;
    // A run or a jog is under way (a paused run included).
    bool motionLive() const { return state_.motionLive; }

    ControllerState& state() { return state_; }
    Controller& controller() { return controller_; }
    Timer& t1() { return *t1_; }
    Timer& t2() { return *t2_; }
    // What the saw is doing, the time left, the journal.
    RunTracker& progress() { return progress_; }

    static constexpr char16_t kSilentNotice[] =
        u"The saw controller does not answer. Check the serial cable. The saw may still be "
        u"moving: stop it at the machine if needed.";
    static constexpr char16_t kLostNotice[] =
        u"The serial line to the saw is lost. The saw may still be moving: stop it at the "
        u"machine if needed.";
    // kLostNotice with the travel the displays showed before the reset to idle.
    static Text lostNotice(TextView x, TextView y, TextView z);

  private:
    void onPollTick();
    void handleClick(Control control);
    // Keeps the last-resort Stop's record of a live motion up to date.
    void publishMotion();
    void onReport(std::int32_t count);
    void onLineLost();
    void startMotion(const std::function<void()>& start);
    // The end of the program, in this order: Stop written to the port, the
    // line silenced and closed once the Stop has left, the journal (bounded).
    void stopForExit();

    MainView& view_;
    DeviceLink& link_;
    EventLoop& loop_;
    ControllerState state_{};
    std::unique_ptr<Timer> t1_;
    LineSupervisor supervisor_;
    std::unique_ptr<Timer> t2_;  // the poll, watched by the supervisor
    Controller controller_;
    SpeedFields speedFields_;
    SampleFields sampleFields_;
    Settings settings_;
    Jog jog_;
    CycleCommands cycle_;
    Sequencer sequencer_;
    RunTracker progress_;
    bool exitStopped_ = false;
    bool loaded_ = false;
    std::vector<std::string> exitProblems_;
};

}  // namespace korva
