#pragma once
// The main window as the logic sees it. The Qt window implements it; the
// tests use a recording fake. Handlers come back through MainViewEvents.
#include "control/controls.h"
#include "control/text.h"

namespace korva {

enum class MessageButtons { Ok, OkCancel };
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr char16_t kMessageTitle[] = u"system notice";

class MainView {
  public:
    virtual ~MainView() = default;
    virtual void setEnabled(Control control, bool enabled) = 0;
    virtual bool isEnabled(Control control) const = 0;
    virtual void setVisible(Control control, bool visible) = 0;
    virtual bool isVisible(Control control) const = 0;
    virtual Text text(Control field) const = 0;
    // Runs the field's change handler before returning, when `text` differs
    // from the field's current text; the same text runs nothing.
    virtual void setText(Control field, TextView text) = 0;
    virtual bool isSelected(Control option) const = 0;
    // Selecting an option clears its partner and runs its click handler when it
    // becomes selected, as a click would.
    virtual void setSelected(Control option, bool selected) = 0;
    // Check box state 0 clear, 1 ticked, 2 grey; setting it runs no handler.
    virtual int checkValue(Control box) const = 0;
    virtual void setCheckValue(Control box, int value) = 0;
    // Title "system notice"; answers kAnswerOk or kAnswerCancel. Events keep
    // being served while it is open.
    virtual int messageBox(TextView text, MessageButtons buttons) = 0;
    // A "system notice" box with OK that does not wait for the operator: the
    // caller goes on at once and events keep being served while it is open.
    virtual void showNotice(TextView text) = 0;
    // The main window's title bar text.
    virtual void setTitle(TextView title) = 0;
};

// What the window reports to the logic.
class MainViewEvents {
  public:
    virtual ~MainViewEvents() = default;
    virtual void onClick(Control control) = 0;
    virtual void onChange(Control field) = 0;
    // Sees a typed character's code before the field applies it; returns the
    // code to let it through or 0 to drop it.
    virtual int onKeyPress(Control field, int keyCode) = 0;
    // Sees the text the operator pastes or drops into a field before the
    // field takes it; false refuses the whole edit (the text stays as it was
    // and no change handler runs). Texts the program sets never come here.
    virtual bool acceptsPaste(Control field, TextView inserted) = 0;
};

}  // namespace korva
