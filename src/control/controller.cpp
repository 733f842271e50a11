/*
 * Maps the polarity boxes to direction codes, sends each stored position report to the handler set
 * for the active motion kind, and resets the window to idle. The view, state and poll timer are
 * held by reference, so they must outlive the controller, and handlers must be set with
 * setMotionHandler before yunzou can reach them.
 */
#include "control/controller.h"

#include "control/convert.h"

namespace korva {

Controller::Controller(MainView& view, ControllerState& state, Timer& poll)
    : view_(view), state_(state), poll_(poll) {}

namespace {
// A box value of 0 or 1 picks the code; anything else (a grey box) keeps it.
void applyBox(int value, std::uint8_t unchecked, std::uint8_t checked, std::uint8_t& code) {
    // Only the exact values 0 and 1 change the code, so a grey box (for example 2) leaves the axis
    // code as it was.
    if (value == 0) code = unchecked;
    if (value == 1) code = checked;
}
}  // namespace

void Controller::onCk1Click() {
    applyBox(view_.checkValue(Control::Ck1), code::kX, code::kXPartner, state_.xCode);
}
void Controller::onCk2Click() {
    applyBox(view_.checkValue(Control::Ck2), code::kY, code::kYPartner, state_.yCode);
}
void Controller::onCk3Click() {
    applyBox(view_.checkValue(Control::Ck3), code::kZ, code::kZPartner, state_.zCode);
}

// Re-reads all three boxes, so codes a cycle swapped to their partners return to what the boxes
// show.
void Controller::runPolarityHandlers() {
    onCk1Click();
    onCk2Click();
    onCk3Click();
}

void Controller::setMotionHandler(MotionKind kind, std::function<void()> handler) {
    const auto index = static_cast<std::size_t>(kind);
    // Slot 0 (None) and any index past 10 are ignored, so MotionKind::None never gets a handler.
    if (index >= 1 && index < handlers_.size()) handlers_[index] = std::move(handler);
}

void Controller::yunzou() {
    const auto kind = static_cast<std::int16_t>(state_.motionKind);
    // Checked before indexing handlers_, whose 11 slots cover kinds 0 to 10; an empty slot is
    // skipped.
    if (kind < 1 || kind > 10) return;
    if (const auto& handler = handlers_[static_cast<std::size_t>(kind)]) handler();
}

void Controller::tingz() {
    // Stopping the poll ends the position reports of the finished motion.
    poll_.stop();
    state_.motionLive = false;
    view_.setEnabled(Control::yunxing, true);
    view_.setEnabled(Control::Frame1, true);
    view_.setEnabled(Control::Frame3, true);
    view_.setEnabled(Control::Frame6, true);
    view_.setEnabled(Control::Frame7, true);
    for (Control jog :
         {Control::zsds, Control::zsdx, Control::xy, Control::xz, Control::yq, Control::yh}) {
        view_.setEnabled(jog, true);
    }
    runPolarityHandlers();

    // format00 gives "0.00", which toInt32 reads back as 0 for the three shown counters.
    const Text zero = format00(TextView(u"0"));
    state_.yShown = state_.zShown = state_.xShown = toInt32(zero);
    view_.setText(Control::xxian, zero);
    view_.setText(Control::yxian, zero);
    view_.setText(Control::zxian, zero);

    state_.zPhase = 0;
    state_.xPhase = 0;

    const Text slices = view_.text(Control::ps);
    try {
        // toInt16 rounds ties to even, so "12.5" gives 12; text outside the 16-bit range throws
        // like unreadable text.
        state_.slicesLeft = toInt16(slices);
    } catch (const ConversionError&) {
        // An empty or unreadable slice number leaves the count as it was; the
        // display still mirrors the field.
    }
    view_.setText(Control::sycs, slices);

    view_.setEnabled(Control::Command2, false);
    view_.setEnabled(Control::Command4, false);
    state_.zTargetSelect = ZTarget::LiftHeight;

    for (Control jog :
         {Control::yq, Control::yh, Control::xz, Control::xy, Control::zsds, Control::zsdx}) {
        view_.setEnabled(jog, true);
    }
    view_.setEnabled(Control::zzx, true);

    state_.zCarry = 0;
    state_.slicesDone = 0;
    state_.yBase = 0;
    state_.yShownBase = 0;
    state_.reportCount = 0;
    state_.xCarry = 0;

    view_.setEnabled(Control::zzx, false);
    view_.setEnabled(Control::Command5, false);
}

}  // namespace korva
