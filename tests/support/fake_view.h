#pragma once
// A main window without a window: records every control's text, enabled and
// visible state, runs change handlers synchronously like the real fields, and
// answers message boxes from a script.
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "control/main_view.h"

namespace korva::testing {

struct ShownMessage {
    Text text;
    MessageButtons buttons;
};

class FakeView : public MainView {
  public:
    FakeView();
    void setEvents(MainViewEvents* events) { events_ = events; }

    void setEnabled(Control control, bool enabled) override { at(control).enabled = enabled; }
    bool isEnabled(Control control) const override { return at(control).enabled; }
    void setVisible(Control control, bool visible) override { at(control).visible = visible; }
    bool isVisible(Control control) const override { return at(control).visible; }
    Text text(Control field) const override { return at(field).text; }
    void setText(Control field, TextView text) override;
    bool isSelected(Control option) const override { return at(option).selected; }
    void setSelected(Control option, bool selected) override;
    int checkValue(Control box) const override { return at(box).check; }
    void setCheckValue(Control box, int value) override { at(box).check = value; }
    int messageBox(TextView text, MessageButtons buttons) override;
    void showNotice(TextView text) override { notices.emplace_back(text); }
    void setTitle(TextView title) override { this->title = Text(title); }

    // Operator actions.
    void click(Control control);
    // Types each character through the field's key filter, then applies it as
    // the field would (backspace deletes, a full field takes no more).
    void type(Control field, std::u16string_view keys);
    void backspace(Control field);
    // Pastes from the context menu: replaces the text; the key filter does
    // not see it, the field's paste check does.
    void paste(Control field, TextView text);
    void clear(Control field) { paste(field, u""); }

    // Scripted answers for OK/Cancel boxes (default OK).
    std::deque<int> answers;
    // Runs while a box is open, before it is answered (the events a real box
    // would serve meanwhile).
    std::function<void(const Text&)> whileOpen;
    std::vector<ShownMessage> messages;
    std::vector<Text> messageTexts() const;
    void clearMessages() { messages.clear(); }
    // Notices shown without waiting, and the window title.
    std::vector<Text> notices;
    Text title = u"Korva";

  private:
    struct ControlState {
        Text text;
        bool enabled = true;
        bool visible = true;
        bool selected = false;
        int check = 0;
    };
    ControlState& at(Control c) { return controls_[static_cast<std::size_t>(c)]; }
    const ControlState& at(Control c) const { return controls_[static_cast<std::size_t>(c)]; }
    static int maxLength(Control field);

    std::array<ControlState, kControlCount> controls_{};
    MainViewEvents* events_ = nullptr;
};

// "abc" -> u"abc" for readable assertions.
inline std::string utf8(TextView text) {
    return std::string(text.begin(), text.end());
}

}  // namespace korva::testing

namespace korva::testing {
inline Text fromAscii(const char* text) {
    return Text(text, text + std::char_traits<char>::length(text));
}
}  // namespace korva::testing
