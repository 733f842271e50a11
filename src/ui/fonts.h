#pragma once
#include <QFont>
#include <QStringList>

namespace korva::ui {
// The panel's faces, first choice first. SimSun where it is installed, as
// the panel was drawn with it. Otherwise its Debian stand-in, AR PL UMing,
// draws only the Chinese: its Latin letters make l and 1 look alike ("Trave1
// Disp1ay"), so a Latin face with distinct l, 1 and I comes first and the
// Song face fills in the characters it lacks. Liberation Serif: a serif like
// SimSun's own Latin letters, and as narrow, so every caption keeps its room.
QStringList operatorFamilies();
// The operator's face at the given size.
QFont operatorFont(double pointSize, bool bold = false);
// The brand on the panel, in the Song face: its capitals are unambiguous in
// any face and the wider Latin ones would not fit its label.
QFont brandFont(double pointSize);
}  // namespace korva::ui
