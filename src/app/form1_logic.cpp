#include "app/form1_logic.h"

#include "control/convert.h"
#include "link/last_stop.h"

namespace korva {

using namespace std::chrono_literals;

Form1Logic::Form1Logic(MainView& view, DeviceLink& link, EventLoop& loop,
                       SettingsFile& settingsFile)
    : view_(view),
      link_(link),
      loop_(loop),
      t1_(loop.createTimer(5ms,
                           [this] {
                               t1_->stop();  // fires once
                               if (onStartupTick) onStartupTick();
                               // The greeting is over: found or not.
                               supervisor_.setConnected(link_.state().connected);
                           })),
      supervisor_(loop),
      t2_(std::make_unique<SupervisedPoll>(loop.createTimer(30ms, [this] { onPollTick(); }),
                                           supervisor_)),
      controller_(view, state_, *t2_),
      speedFields_(view, state_),
      sampleFields_(view, state_),
      settings_(view, state_, controller_, link.state(), link.port(), settingsFile, *t1_),
      jog_(controller_, link),
      cycle_(controller_, link),
      sequencer_(controller_, link),
      progress_(view, state_, link.state(), loop) {
    link_.setReportHandler([this](std::int32_t count) { onReport(count); });
    link_.port().onLost = [this] { onLineLost(); };
    supervisor_.onSilence = [this] {
        view_.showNotice(kSilentNotice);
        progress_.onLineNotice(toUtf8(kSilentNotice));
    };
    supervisor_.onHealthChanged = [this](LineHealth health) {
        if (onLineHealthChanged) onLineHealthChanged(health);
    };
    link_.setMoveTap([this](std::int32_t distance, std::int32_t speed) {
        progress_.onMoveSent(distance, speed);
    });
}

Form1Logic::~Form1Logic() {
    last_stop::setMotionLive(false);
    link_.setReportHandler({});
    link_.port().onLost = nullptr;
    link_.setMoveTap({});
}

void Form1Logic::onPollTick() {
    link_.sendCommand(Command::Query);
}

void Form1Logic::onReport(std::int32_t count) {
    supervisor_.reportArrived();
    // A report that comes when no motion is live (late after the end of a
    // run, after a stop, at idle) is a leftover of the line: handled, it
    // would pass for the arrival of a move and send the next one.
    if (!state_.motionLive) return;
    {
        const auto seen = progress_.observe(RunTracker::Source::Report);
        state_.reportCount = count;
        try {
            controller_.yunzou();
        } catch (const ConversionError&) {
            // A count that no display can hold is dropped with its report; the
            // next report carries on.
        }
    }
    publishMotion();  // the run may have ended with this arrival
    if (onReportHandled) onReportHandled();
}

void Form1Logic::publishMotion() {
    last_stop::setMotionLive(state_.motionLive);
}

void Form1Logic::onLoad() {
    settings_.loadSettings();
    loaded_ = true;
}

void Form1Logic::onUnload() {
    if (!loaded_) return;  // nothing to keep: the file stays as it was
    if (const auto failed = settings_.saveSettings())
        view_.messageBox(saveFailureNotice(*failed), MessageButtons::Ok);
}

std::optional<Text> Form1Logic::saveUnattended() {
    if (!loaded_)  // for the program's log, which is in English
        return fromUtf8(
            "the program ended while the settings were loading; the settings file "
            "was left as it was");
    if (const auto failed = settings_.saveSettings()) return saveFailureNotice(*failed);
    return std::nullopt;
}

bool Form1Logic::confirmExit() {
    // The saw halts before the poll's end reaches the line's watchers.
    link_.sendCommand(Command::Pause);
    t2_->stop();
    progress_.onExitAsked();
    const int answer = view_.messageBox(u"Are you sure to Exit", MessageButtons::OkCancel);
    if (answer == kAnswerOk) {
        stopForExit();
        return true;
    }
    if (state_.running) {
        link_.sendCommand(Command::Go);
        t2_->start();
    }
    progress_.onExitCancelled();
    return false;
}

void Form1Logic::onLineLost() {
    const bool live = state_.motionLive;
    supervisor_.lineLost();
    if (!live) return;  // at idle the next Run or jog finds out
    Text notice;
    {
        const auto seen = progress_.observe(RunTracker::Source::Other);
        progress_.onLineLost();
        // The reset to idle sets the displays to 0: the operator, who must now
        // go to the machine, is told where they stood.
        notice = lostNotice(view_.text(Control::xxian), view_.text(Control::yxian),
                            view_.text(Control::zxian));
        // As the manual stop, without the Stop nobody would receive.
        t2_->stop();
        state_.running = false;
        link_.port().discardInput();
        link_.port().setRThreshold(0);
        controller_.tingz();
    }
    publishMotion();
    view_.showNotice(notice);
    progress_.onLineNotice(toUtf8(notice));
    if (onMotionEndedByLineLoss) onMotionEndedByLineLoss();
}

Text Form1Logic::lostNotice(TextView x, TextView y, TextView z) {
    return Text(kLostNotice) + u" Last travel shown: X " + Text(x) + u" mm, Y " + Text(y) +
           u" mm, Z " + Text(z) + u" mm.";
}

void Form1Logic::startMotion(const std::function<void()>& start) {
    const bool wasLive = state_.motionLive;
    // Live before the first frame: a crash between the Go and the end of
    // this handler still stops the saw (a Stop to a saw at rest does nothing).
    last_stop::setMotionLive(true);
    start();
    publishMotion();
    if (!wasLive && state_.motionLive) supervisor_.motionStarted();
}

void Form1Logic::onEscape() {
    if (view_.isEnabled(Control::zzx)) {
        onClick(Control::zzx);
    } else if (view_.isEnabled(Control::Command5)) {
        onClick(Control::Command5);
    }
}

void Form1Logic::endBySystem() {
    stopForExit();
}

void Form1Logic::stopForExit() {
    if (exitStopped_) return;
    exitStopped_ = true;
    // The Stop is written before anything that only watches the saw (even
    // the poll's end, which the line's watchers hear of), unless the last
    // resort wrote it already (the process is being ended under the program).
    if (!last_stop::sent()) link_.sendCommand(Command::Stop);
    t2_->stop();
    state_.running = false;
    // Nothing from the line after it: a report already on its way must not
    // pass for an arrival and send the next move behind the Stop.
    state_.motionLive = false;
    publishMotion();
    link_.port().setRThreshold(0);
    // The Stop reaches the saw before the close.
    if (!link_.port().closeDrained())
        exitProblems_.push_back("serial line: the Stop was not taken by the port's driver within " +
                                std::to_string(kDrainLimit.count()) +
                                " ms; stop the saw at the machine if it moves");
    // Then the journal, which may not hold the end for long.
    for (std::string& problem : progress_.onProgramExit())
        exitProblems_.push_back("run journal: " + std::move(problem));
}

void Form1Logic::onClick(Control control) {
    {
        const auto seen = progress_.observe(RunTracker::Source::Operator);
        handleClick(control);
    }
    publishMotion();
}

void Form1Logic::handleClick(Control control) {
    switch (control) {
        case Control::yunxing:
            startMotion([this] { cycle_.run(); });
            return;
        case Control::Command4:
            cycle_.pause();
            return;
        case Control::Command2:
            cycle_.resume();
            return;
        case Control::Command5:
            cycle_.stop();
            return;
        case Control::zzx:
            jog_.manualStop();
            return;
        case Control::Option1:
            sampleFields_.onShapeSelected(true);
            return;
        case Control::Option3:
            sampleFields_.onShapeSelected(false);
            return;
        case Control::Ck1:
            controller_.onCk1Click();
            return;
        case Control::Ck2:
            controller_.onCk2Click();
            return;
        case Control::Ck3:
            controller_.onCk3Click();
            return;
        default:
            if (Jog::isJogButton(control)) startMotion([this, control] { jog_.start(control); });
            return;
    }
}

void Form1Logic::onChange(Control field) {
    if (SpeedFields::handles(field)) {
        speedFields_.onChange(field);
    } else if (SampleFields::handles(field)) {
        sampleFields_.onChange(field);
    }
}

int Form1Logic::onKeyPress(Control field, int keyCode) {
    if (SpeedFields::handles(field)) return speedFields_.onKeyPress(field, keyCode);
    if (SampleFields::handles(field)) return sampleFields_.onKeyPress(field, keyCode);
    return keyCode;
}

bool Form1Logic::acceptsPaste(Control field, TextView inserted) {
    return !SampleFields::handles(field) || sampleFields_.acceptsPaste(field, inserted);
}

}  // namespace korva
