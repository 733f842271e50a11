/*
 * Jogs an axis by hand: a click finds its table row, checks the link, locks other controls, sends
 * a 200.00 mm move at the axis's cutting speed plus Go, and starts the poll. Reports reach
 * showTravel through motion handlers registered in the constructor; manualStop sends Stop before
 * stopping the poll.
 */
#include "manual/jog.h"

#include <array>

#include "control/convert.h"

namespace korva {

// One jog button: the motion kind it sets, the move code sent, the speed field read from the
// state, the travel display and that display's sign.
struct Jog::Row {
    Control button;
    MotionKind kind;
    std::uint8_t code;
    std::int16_t ControllerState::*speed;  // always the axis's cutting speed
    Control display;
    int sign;
    bool restartsPoll;  // the Z displays start the poll again
};

namespace {
constexpr std::array<Jog::Row, 6> kRows = {{
    {Control::xz, MotionKind::JogXLeft, code::kX, &ControllerState::xCutSpeed, Control::xxian, +1,
     false},
    {Control::xy, MotionKind::JogXRight, code::kXPartner, &ControllerState::xCutSpeed,
     Control::xxian, -1, false},
    {Control::yq, MotionKind::JogYUp, code::kY, &ControllerState::yCutSpeed, Control::yxian, +1,
     false},
    {Control::yh, MotionKind::JogYDown, code::kYPartner, &ControllerState::yCutSpeed,
     Control::yxian, -1, false},
    {Control::zsdx, MotionKind::JogZLower, code::kZPartner, &ControllerState::zCutSpeed,
     Control::zxian, -1, true},
    {Control::zsds, MotionKind::JogZUpper, code::kZ, &ControllerState::zCutSpeed, Control::zxian,
     +1, true},
}};

const Jog::Row* rowOf(Control button) {
    for (const auto& row : kRows) {
        if (row.button == button) return &row;
    }
    return nullptr;
}
constexpr char16_t kNotConnected[] = u"Connecting equipment fail";
}  // namespace

Jog::Jog(Controller& controller, DeviceLink& link) : controller_(controller), link_(link) {
    for (const auto& row : kRows) {
        // The lambda holds a reference into the static table, which lives for the whole run.
        controller_.setMotionHandler(row.kind, [this, &row] { showTravel(row); });
    }
}

bool Jog::isJogButton(Control control) {
    return rowOf(control) != nullptr;
}

void Jog::start(Control button) {
    const Row* row = rowOf(button);
    if (!row) return;
    MainView& view = controller_.view();
    ControllerState& state = controller_.state();
    SerialPort& port = link_.port();

    // Without a controller, or with a port that will not open, nothing moves
    // and nothing changes.
    if (!link_.state().connected || (!port.portOpen() && !port.open())) {
        view.messageBox(kNotConnected, MessageButtons::Ok);
        return;
    }

    state.motionKind = row->kind;
    state.motionLive = true;
    // Every control but the manual stop zzx is disabled, so only manualStop ends the jog.
    for (Control c : {Control::yunxing, Control::Frame1, Control::Frame3, Control::Frame6}) {
        view.setEnabled(c, false);
    }
    for (Control jog : kJogButtons) view.setEnabled(jog, false);
    for (Control c : {Control::Command2, Control::Command4, Control::Command5})
        view.setEnabled(c, false);
    view.setEnabled(Control::zzx, true);

    state.running = true;
    // Old bytes are dropped and receive events turned on before the move goes out, so the reports
    // read belong to this jog.
    port.discardInput();
    port.setRThreshold(1);
    link_.sendMove(row->code, kJogDistance, state.*(row->speed));
    link_.sendCommand(Command::Go);
    controller_.poll().start();
}

void Jog::showTravel(const Row& row) {
    const ControllerState& state = controller_.state();
    // Travel is half the report count with the row's sign: a count of 250 on a right jog gives
    // -125, shown as -1.25.
    const std::int32_t travel = intDiv(row.sign * state.reportCount, 2);
    controller_.view().setText(row.display, format00(static_cast<double>(travel) / 100.0));
    if (row.restartsPoll && !controller_.poll().isActive()) controller_.poll().start();
}

void Jog::manualStop() {
    // The Stop goes before the poll stops: stopping it tells the line's
    // watchers, and nothing that watches may come before the Stop.
    link_.sendCommand(Command::Stop);
    controller_.poll().stop();
    controller_.state().running = false;
    // Leftover reports are dropped and receive events turned off, so no display changes after the
    // stop.
    link_.port().discardInput();
    link_.port().setRThreshold(0);
    controller_.tingz();
}

}  // namespace korva
