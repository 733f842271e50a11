#pragma once
#include <QFont>

namespace korva::ui {
// SimSun at the given size, falling back to the Song-style AR PL UMing that
// the set-up installs, so the windows look alike on every machine.
QFont operatorFont(double pointSize, bool bold = false);
}  // namespace korva::ui
