#include "app/form1_logic.h"

#include "control/convert.h"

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
                           })),
      t2_(loop.createTimer(30ms, [this] { onPollTick(); })),
      controller_(view, state_, *t2_),
      speedFields_(view, state_),
      sampleFields_(view, state_),
      settings_(view, state_, controller_, link.state(), link.port(), settingsFile, *t1_),
      jog_(controller_, link),
      cycle_(controller_, link),
      sequencer_(controller_, link),
      progress_(view, state_, link.state(), loop) {
    link_.setReportHandler([this](std::int32_t count) { onReport(count); });
    link_.setMoveTap([this](std::int32_t distance, std::int32_t speed) {
        progress_.onMoveSent(distance, speed);
    });
}

Form1Logic::~Form1Logic() {
    link_.setReportHandler({});
    link_.setMoveTap({});
}

void Form1Logic::onPollTick() {
    link_.sendCommand(Command::Query);
}

void Form1Logic::onReport(std::int32_t count) {
    const auto seen = progress_.observe(RunTracker::Source::Report);
    state_.reportCount = count;
    try {
        controller_.yunzou();
    } catch (const ConversionError&) {
        // A count that no display can hold is dropped with its report; the
        // next report carries on.
    }
}

bool Form1Logic::confirmExit() {
    t2_->stop();
    link_.sendCommand(Command::Pause);
    progress_.onExitAsked();
    const int answer = view_.messageBox(u"Are you sure to Exit", MessageButtons::OkCancel);
    if (answer == kAnswerOk) {
        progress_.onProgramExit();
        link_.sendCommand(Command::Stop);
        if (link_.port().portOpen()) link_.port().close();
        return true;
    }
    if (state_.running) {
        link_.sendCommand(Command::Go);
        t2_->start();
    }
    progress_.onExitCancelled();
    return false;
}

void Form1Logic::onClick(Control control) {
    const auto seen = progress_.observe(RunTracker::Source::Operator);
    switch (control) {
        case Control::yunxing:
            cycle_.run();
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
            if (Jog::isJogButton(control)) jog_.start(control);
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

}  // namespace korva
