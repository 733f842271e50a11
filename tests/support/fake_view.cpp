#include "support/fake_view.h"

namespace korva::testing {

FakeView::FakeView() = default;

void FakeView::setText(Control field, TextView text) {
    // Writing back the text already shown fires no `onChange`, so a handler that restores the
    // current text does not call itself again.
    if (at(field).text == text) return;
    at(field).text = Text(text);
    if (events_) events_->onChange(field);
}

void FakeView::setSelected(Control option, bool selected) {
    // Deselecting fires no event.
    if (!selected) {
        at(option).selected = false;
        return;
    }
    if (at(option).selected) return;
    at(option).selected = true;
    // Option1 and Option3 form an exclusive pair; choosing one clears the other before `onClick`
    // runs.
    const Control partner = option == Control::Option1 ? Control::Option3 : Control::Option1;
    at(partner).selected = false;
    if (events_) events_->onClick(option);
}

int FakeView::messageBox(TextView text, MessageButtons buttons) {
    messages.push_back({Text(text), buttons});
    if (whileOpen) whileOpen(Text(text));
    // An OK-only box consumes no scripted answer; with an empty queue, OK/Cancel boxes also answer
    // OK.
    if (buttons == MessageButtons::Ok) return kAnswerOk;
    if (answers.empty()) return kAnswerOk;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

std::vector<Text> FakeView::messageTexts() const {
    std::vector<Text> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
}

void FakeView::click(Control control) {
    // A click on a disabled control changes nothing and fires no event.
    if (!isEnabled(control)) return;
    if (control == Control::Option1 || control == Control::Option3) {
        setSelected(control, true);
        return;
    }
    if (control == Control::Ck1 || control == Control::Ck2 || control == Control::Ck3) {
        // The check value flips before `onClick`, so the handler reads the new value; any value
        // other than 1 becomes 1.
        at(control).check = at(control).check == 1 ? 0 : 1;
    }
    if (events_) events_->onClick(control);
}

// 0 means no length limit; the five listed fields are unlimited and every other field takes at
// most 4 characters.
int FakeView::maxLength(Control field) {
    switch (field) {
        case Control::ps:
        case Control::sycs:
        case Control::xxian:
        case Control::yxian:
        case Control::zxian:
            return 0;
        default:
            return 4;
    }
}

void FakeView::type(Control field, std::u16string_view keys) {
    for (char16_t key : keys) {
        int code = static_cast<int>(key);
        // The controller's filter may change the key code or return 0 to drop the key.
        if (events_) code = events_->onKeyPress(field, code);
        if (code == 0) continue;
        Text next = at(field).text;
        if (code == 8) {
            if (next.empty()) continue;
            next.pop_back();
        } else if (code < 8) {
            continue;
        } else {
            const int limit = maxLength(field);
            if (limit > 0 && static_cast<int>(next.size()) >= limit) continue;
            next.push_back(static_cast<char16_t>(code));
        }
        // Text is set after each key, so the change handler sees every intermediate text.
        setText(field, next);
    }
}

void FakeView::backspace(Control field) {
    type(field, std::u16string(1, u'\b'));
}

void FakeView::paste(Control field, TextView text) {
    const int limit = maxLength(field);
    Text pasted(text);
    // A paste longer than the limit is cut first, e.g. 300 nines become "9999".
    if (limit > 0 && static_cast<int>(pasted.size()) > limit)
        pasted.resize(static_cast<std::size_t>(limit));
    // A refused paste leaves the text as it was and fires no change event.
    if (events_ && !events_->acceptsPaste(field, pasted)) return;
    setText(field, pasted);
}

}  // namespace korva::testing
