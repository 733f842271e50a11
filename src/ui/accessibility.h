#pragma once
// What a screen reader says for each control of the main window: a name of
// its own (the panel repeats captions such as "X Axis" under several
// frames), a description where the control does something that its picture
// only shows, and a tooltip for the picture buttons.
#include <QString>
#include <functional>
#include <span>

class QWidget;

namespace korva::ui {

struct AccessibleText {
    const char* control;      // the control's name in the layout
    const char* name;         // English; translated when applied
    const char* description;  // "" for none
    bool tooltip;             // the name also shows as a tooltip
};

std::span<const AccessibleText> accessibleTexts();

// The read-only fields (the travel and slice displays) read as read-only
// text, not as editable fields. Once per program.
void installDisplayAccessibility();

// Gives each control in the table its name, description and tooltip in the
// operator's language.
void describeControls(const std::function<QWidget*(const QString&)>& control);

}  // namespace korva::ui
