#include "params/speed_fields.h"

#include <array>
#include <cmath>

#include "control/convert.h"

namespace korva {

struct SpeedFields::Row {
    Control field;
    std::size_t savedIndex;
    std::int16_t ControllerState::*parameter;
    double limit;
    const char16_t* overLimitMessage;
    const char16_t* setBack;
};

namespace {
// The messages differ in the blank before "and"; they are the operator's
// familiar texts and stay exactly so.
constexpr std::array<SpeedFields::Row, 6> kRows = {{
    {Control::Xsedu, 0, &ControllerState::xMoveSpeed, 50,
     u"input data should be between 0.01 and 50", u"50"},
    {Control::Yqsudu, 1, &ControllerState::yMoveSpeed, 50,
     u"input data should be between 0.01and 50", u"50"},
    {Control::Zsudu, 2, &ControllerState::zMoveSpeed, 20,
     u"input data should be between 0.01and 20", u"20"},
    {Control::Xqsedu, 3, &ControllerState::xCutSpeed, 50,
     u"input data should be between 0.01 and 50", u"50"},
    {Control::Ysudu, 4, &ControllerState::yCutSpeed, 50,
     u"input data should be between 0.01 and 50", u"50"},
    {Control::Zqsudu, 5, &ControllerState::zCutSpeed, 20,
     u"input data should be between 0.01and 20", u"20"},
}};
}  // namespace

const SpeedFields::Row* SpeedFields::rowOf(Control field) {
    for (const Row& row : kRows) {
        if (row.field == field) return &row;
    }
    return nullptr;
}

bool SpeedFields::handles(Control field) {
    return rowOf(field) != nullptr;
}

int SpeedFields::onKeyPress(Control field, int keyCode) {
    const Row* row = rowOf(field);
    if (!row) return keyCode;
    state_.savedText[row->savedIndex] = view_.text(field);
    const bool refused =
        keyCode > 57 || (keyCode >= 9 && keyCode <= 44) || keyCode == 45 || keyCode == 47;
    return refused ? 0 : keyCode;
}

std::int16_t SpeedFields::speedParameter(double mmPerMinute) {
    return static_cast<std::int16_t>(intDiv(30000, roundToInt16(mmPerMinute * 100)));
}

void SpeedFields::restore(const Row& row) {
    view_.setText(row.field, state_.savedText[row.savedIndex]);
}

void SpeedFields::onChange(Control field) {
    const Row* row = rowOf(field);
    if (!row) return;
    const Text text = view_.text(field);
    if (text.empty()) return;

    const Text c1 = charAt(text, 1), c2 = charAt(text, 2), c3 = charAt(text, 3),
               c4 = charAt(text, 4);
    const bool refusedShape =
        c1 == u"." || (c1 == u"0" && !c2.empty() && c2 != u".") || c3 == u"." || c4 == u".";
    // A text of an accepted shape that is still no usable speed (a stray
    // control character, an exponent, a sign from a paste or a damaged
    // settings file) is refused the same way, so the parameter never leaves
    // the range the move frame carries.
    double value = 0;
    bool readable = !refusedShape;
    if (readable) {
        try {
            value = toNumber(text);
            // Below 0.005 the speed rounds to nothing and would divide by zero.
            readable = value >= 0 && (value == 0 || std::nearbyint(value * 100) != 0);
        } catch (const ConversionError&) {
            readable = false;
        }
    }
    if (!readable) {
        restore(*row);
        return;
    }

    if (value > row->limit) {
        view_.messageBox(row->overLimitMessage, MessageButtons::Ok);
        view_.setText(field, row->setBack);
    }

    // Read the field again: a set-back has changed it.
    double current = 0;
    try {
        current = toNumber(view_.text(field));
    } catch (const ConversionError&) {
        return;
    }
    if (current == 0) return;
    if (current < 0 || current > row->limit) return;
    try {
        state_.*(row->parameter) = speedParameter(current);
    } catch (const ConversionError&) {
        // below 0.005: rounds to no speed at all; keep the last parameter
    }
}

}  // namespace korva
