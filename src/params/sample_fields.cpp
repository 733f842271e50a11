#include "params/sample_fields.h"

#include <array>
#include <cmath>
#include <limits>

#include "control/convert.h"

namespace korva {

enum class EmptyAction { Nothing, Blank, BlankThenOne, FailurePath };

struct SampleFields::Row {
    Control field;
    EmptyAction empty;
    double limit;
    const char16_t* limitMessage;
    const char16_t* limitSetBack;
    const char16_t* failureMessage;
};

namespace {
constexpr std::array<SampleFields::Row, 7> kRows = {{
    {Control::chang, EmptyAction::Nothing, 200, u"input data cannot be more than 200", u"200",
     u"input data must be a number"},
    {Control::zhi, EmptyAction::Blank, 100, u"input data cannot be more than 100", u"100",
     u"input data error"},
    {Control::pk, EmptyAction::Blank, 100, u"input data cannot be more than 100", u"100",
     u"input data must be a number"},
    {Control::ps, EmptyAction::FailurePath, 500, u"Dicing too much", u"0", u"input data error"},
    {Control::daog, EmptyAction::Nothing, 100, u"input data cannot be more than 100", u"100",
     u"input data must be a number"},
    {Control::daos, EmptyAction::BlankThenOne, 100, u"input data cannot be more than 100", u"100",
     u"input data must be a number"},
    {Control::hd, EmptyAction::Blank, 10, u"input data cannot be more than 10", u"10",
     u"input data must be a number"},
}};

const SampleFields::Row* rowOf(Control field) {
    for (const auto& row : kRows) {
        if (row.field == field) return &row;
    }
    return nullptr;
}

constexpr char16_t kBlankMessage[] = u"input data cannot be blank";
}  // namespace

bool SampleFields::handles(Control field) {
    return rowOf(field) != nullptr;
}

int SampleFields::onKeyPress(Control field, int keyCode) {
    if (!rowOf(field)) return keyCode;
    // Blanks, control keys from Tab on (Ctrl+V among them), punctuation up to
    // the minus sign, the slash and the underscore never reach the text;
    // letters do, and the validator answers them.
    const bool refused = (keyCode >= 9 && keyCode <= 45) || keyCode == 47 || keyCode == 95 ||
                         (field == Control::ps && keyCode == 46);
    return refused ? 0 : keyCode;
}

bool SampleFields::acceptsPaste(Control field, TextView inserted) {
    // A fraction pasted into the slice number would let the budget count
    // other slices than the cycle cuts.
    if (field != Control::ps) return true;
    for (char16_t c : inserted) {
        if (onKeyPress(field, static_cast<int>(c)) == 0) return false;
    }
    return true;
}

void SampleFields::onChange(Control field) {
    const Row* row = rowOf(field);
    if (!row) return;

    // Gates: these validators wait until the settings are loaded; the length
    // is not used while the sample is round; the width needs a cut width.
    const bool loading = state_.fieldsReady == 0;
    switch (field) {
        case Control::chang:
            if (loading || view_.isSelected(Control::Option1)) return;
            break;
        case Control::zhi:
            if (view_.text(Control::pk).empty() || loading) return;
            break;
        case Control::pk:
        case Control::hd:
            if (loading) return;
            break;
        default:
            break;
    }

    try {
        if (field == Control::ps) {
            view_.setText(Control::sycs, view_.text(Control::ps));
            state_.slicesLeft = toInt16(view_.text(Control::ps));
        }
        const Text text = view_.text(field);
        if (text.empty()) {
            switch (row->empty) {
                case EmptyAction::Nothing:
                case EmptyAction::FailurePath:  // unreachable: ps failed above
                    return;
                case EmptyAction::Blank:
                    view_.messageBox(kBlankMessage, MessageButtons::Ok);
                    return;
                case EmptyAction::BlankThenOne:
                    view_.messageBox(kBlankMessage, MessageButtons::Ok);
                    view_.setText(field, u"1");
                    return;
            }
        }
        if (toNumber(text) > row->limit) {
            view_.messageBox(row->limitMessage, MessageButtons::Ok);
            view_.setText(field, row->limitSetBack);
            if (field != Control::chang) return;
        }
        accept(field);
    } catch (const ConversionError&) {
        view_.messageBox(row->failureMessage, MessageButtons::Ok);
        view_.setText(field, u"1");
    }
}

void SampleFields::accept(Control field) {
    switch (field) {
        case Control::chang:
            state_.cutLengthText = view_.text(Control::chang);
            break;
        case Control::zhi:
            state_.widthText = view_.text(Control::zhi);
            qigejisuan();
            break;
        case Control::pk:
        case Control::hd:
            qigejisuan();
            break;
        default:
            break;
    }
}

void SampleFields::onShapeSelected(bool round) {
    // A round sample is cut along its diameter and has no length; a block is
    // cut along its length and laid out across its width.
    state_.widthText = view_.text(Control::zhi);
    state_.cutLengthText = view_.text(round ? Control::zhi : Control::chang);
    view_.setVisible(Control::changd, !round);
    view_.setVisible(Control::chang, !round);
    view_.setVisible(Control::kuang, !round);
    view_.setVisible(Control::zhijing, round);
}

void SampleFields::qigejisuan() {
    // The operands are singles; their sum and quotient are taken in double
    // precision and only the quotient is rounded to a single. This decides
    // the count near exact multiples (30 / (0.1 + 0.2) is 100, 30 / 0.3 is 99).
    const float width = toSingle(state_.widthText);
    const float cutWidth = toSingle(view_.text(Control::pk));
    const float kerf = toSingle(view_.text(Control::hd));
    const double pitch = static_cast<double>(cutWidth) + static_cast<double>(kerf);
    const double quotient = realDiv(static_cast<double>(width), pitch);
    if (!(std::fabs(quotient) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        throw ConversionError("slice count out of single range");
    }
    const auto count =
        static_cast<float>(floorOf(static_cast<double>(static_cast<float>(quotient))));
    view_.setText(Control::ps, textOf(count));
    if (view_.isSelected(Control::Option1)) state_.cutLengthText = view_.text(Control::zhi);
}

}  // namespace korva
