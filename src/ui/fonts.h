#pragma once
#include <QFont>
#include <QStringList>

namespace korva::ui {
// The panel's faces, first choice first. SimSun where it is installed, as
// the panel was drawn with it. Otherwise its Debian stand-in, AR PL UMing,
// draws only the Chinese: its Latin letters make l and 1 look alike ("Trave1
// Disp1ay"), so a serif Latin face with distinct l, 1 and I comes first and
// the Song face fills in the characters it lacks. DejaVu Serif Condensed: a
// serif like the Song face, narrow enough for the German captions.
QStringList operatorFamilies();
// The operator's face at the given size.
QFont operatorFont(double pointSize, bool bold = false);
}  // namespace korva::ui
