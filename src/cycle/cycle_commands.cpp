#include "cycle/cycle_commands.h"

#include <array>

#include "control/convert.h"

namespace korva {

namespace {
constexpr char16_t kNotConnected[] = u"Connecting equipment fail";
constexpr char16_t kNoSlices[] = u"slice number cannot be zero";
constexpr char16_t kTooMany[] = u"Cutting too many tablets";

struct SpeedCheck {
    Control field;
    const char16_t* message;
};
constexpr std::array<SpeedCheck, 6> kSpeedChecks = {{
    {Control::Xsedu, u"please confirm the X axis speed"},
    {Control::Ysudu, u"please confirm the Y axis speed"},
    {Control::Zsudu, u"please confirm the Z axis speed"},
    {Control::Xqsedu, u"please confirm the X axis speed"},
    {Control::Yqsudu, u"please confirm the Y axis speed"},
    {Control::Zqsudu, u"please confirm the Z axis speed"},
}};

struct DimensionCheck {
    Control field;
    const char16_t* emptyMessage;  // ends with a blank
    const char16_t* zeroMessage;
};
constexpr std::array<DimensionCheck, 6> kDimensionChecks = {{
    {Control::chang, u"please checked the (Length) date ", u"please checked the (Length) date"},
    {Control::zhi, u"please checked the (Diameter) date ", u"please checked the (Diameter) date"},
    {Control::pk, u"please checked the (Cut Width) date ", u"please checked the (Cut Width) date"},
    {Control::daog, u"please checked the (Lift Height) date ",
     u"please checked the (Lift Height) date"},
    {Control::daos, u"please checked the (Cut Depth) date ",
     u"please checked the (Cut Depth) date"},
    {Control::hd, u"please checked the (Blade Kerf) date ",
     u"please checked the (Blade Kerf) date"},
}};
constexpr char16_t kSliceNumberUnreadable[] = u"please checked the (Slice No.) date";

bool isZero(const Text& text) {
    // An unreadable entry is refused with the same message as a zero one.
    try {
        return toNumber(text) == 0;
    } catch (const ConversionError&) {
        return true;
    }
}

// A device distance must fit the move frame: 0 to 32767 hundredths of a mm.
std::int16_t deviceUnits(double hundredths) {
    const std::int16_t value = roundToInt16(hundredths);
    if (value < 0) throw ConversionError("negative distance");
    return value;
}
}  // namespace

void CycleCommands::refuse(TextView message) {
    controller_.view().messageBox(message, MessageButtons::Ok);
}

std::optional<Text> CycleCommands::checkEntries() {
    MainView& view = controller_.view();
    const Text slices = view.text(Control::ps);
    // Texts such as 00 or 0.4 pass the text order but are worth no slice.
    std::int16_t wholeSlices = 0;
    try {
        wholeSlices = roundToInt16(valOf(slices));
        if (wholeSlices < 1) return Text(kNoSlices);
    } catch (const ConversionError&) {
        return Text(kSliceNumberUnreadable);
    }
    for (const auto& check : kSpeedChecks) {
        if (view.text(check.field).empty()) return Text(check.message);
    }
    for (const auto& check : kSpeedChecks) {
        if (isZero(view.text(check.field))) return Text(check.message);
    }
    for (const auto& check : kDimensionChecks) {
        const Text text = view.text(check.field);
        if (text.empty()) return Text(check.emptyMessage);
        if (isZero(text)) return Text(check.zeroMessage);
    }
    // The slice budget, in single precision: slices times pitch at most 100 mm.
    // It counts the whole slices the cycle will cut, so a stored fraction
    // such as 2.5 is budgeted as the 2 slices it cuts.
    try {
        (void)toNumber(slices);
    } catch (const ConversionError&) {
        return Text(kSliceNumberUnreadable);
    }
    const auto sliceCount = static_cast<double>(wholeSlices);
    const float pitch = static_cast<float>(valOf(view.text(Control::pk))) +
                        static_cast<float>(valOf(view.text(Control::hd)));
    const auto budget = static_cast<float>(sliceCount * static_cast<double>(pitch));
    if (budget > 100.0f) return Text(kTooMany);
    return std::nullopt;
}

std::optional<Text> CycleCommands::planRun(RunPlan& plan) {
    MainView& view = controller_.view();
    ControllerState& state = controller_.state();
    // Lift height and cut depth pass through their 15-digit text before they
    // are rounded, so 0.575 mm becomes 58 and not 57.
    auto viaText = [](const Text& text) {
        return deviceUnits(valOf(textOf(toNumber(text) * 100)));
    };
    try {
        plan.liftHeight = viaText(view.text(Control::daog));
    } catch (const ConversionError&) {
        return Text(kDimensionChecks[3].zeroMessage);
    }
    try {
        plan.cutDepth = viaText(view.text(Control::daos));
        plan.liftPlusDepth = deviceUnits(static_cast<double>(plan.liftHeight) + plan.cutDepth);
    } catch (const ConversionError&) {
        return Text(kDimensionChecks[4].zeroMessage);
    }
    try {
        plan.cutLength = deviceUnits(valOf(state.cutLengthText) * 100);
    } catch (const ConversionError&) {
        const bool round = view.isSelected(Control::Option1);
        return Text(kDimensionChecks[round ? 1 : 0].zeroMessage);
    }
    try {
        plan.yStep =
            deviceUnits((valOf(view.text(Control::pk)) + toNumber(view.text(Control::hd))) * 100);
    } catch (const ConversionError&) {
        return Text(kDimensionChecks[2].zeroMessage);
    }
    return std::nullopt;
}

void CycleCommands::run() {
    MainView& view = controller_.view();
    ControllerState& state = controller_.state();
    SerialPort& port = link_.port();

    if (!link_.state().connected) return refuse(kNotConnected);
    // The empty text, "0", "0.1" and all that sort before them: the slice
    // number is refused and set to 0.
    const Text slices = view.text(Control::ps);
    if (compareOrdinal(slices, u"0") <= 0 || compareOrdinal(slices, u"0.1") <= 0) {
        refuse(kNoSlices);
        view.setText(Control::ps, u"0");
        return;
    }
    if (auto refusal = checkEntries()) return refuse(*refusal);
    RunPlan plan;
    if (auto refusal = planRun(plan)) return refuse(*refusal);
    if (!port.portOpen() && !port.open()) return refuse(kNotConnected);

    view.setEnabled(Control::yunxing, false);
    for (Control panel : kSetupPanels) view.setEnabled(panel, false);
    view.setEnabled(Control::Frame7, false);
    for (Control jog : kJogButtons) view.setEnabled(jog, false);
    view.setEnabled(Control::Command2, false);
    view.setEnabled(Control::zzx, false);
    view.setEnabled(Control::Command5, true);
    view.setEnabled(Control::Command4, true);
    state.motionKind = MotionKind::CycleZ;
    state.motionLive = true;

    state.liftHeight = plan.liftHeight;
    state.cutDepth = plan.cutDepth;
    port.discardInput();
    state.liftPlusDepth = plan.liftPlusDepth;
    state.cutLength = plan.cutLength;
    state.activeSpeed = state.zMoveSpeed;
    state.yStep = plan.yStep;
    if (state.zCode == code::kZ) state.zFromZero = true;
    if (state.zCode == code::kZPartner) state.zFromZero = false;
    state.yTravel = 0;

    state.running = true;
    port.setRThreshold(1);
    link_.sendMove(state.zCode, state.liftHeight, state.activeSpeed);
    if (state.running) link_.sendCommand(Command::Go);
    controller_.poll().start();
}

void CycleCommands::pause() {
    controller_.poll().stop();
    link_.sendCommand(Command::Pause);
    link_.sendCommand(Command::Query);  // its report may still finish the move
    controller_.state().running = false;
    controller_.view().setEnabled(Control::Command2, true);
}

void CycleCommands::resume() {
    controller_.view().setEnabled(Control::Command2, false);
    controller_.state().running = true;
    controller_.poll().start();
    if (controller_.state().running) link_.sendCommand(Command::Go);
}

void CycleCommands::stop() {
    // The Stop goes before the poll stops: stopping it tells the line's
    // watchers, and nothing that watches may come before the Stop.
    link_.sendCommand(Command::Stop);
    controller_.poll().stop();
    controller_.state().running = false;
    controller_.view().setEnabled(Control::Command5, true);
    controller_.tingz();
    link_.port().setRThreshold(0);
    link_.port().discardInput();
}

}  // namespace korva
