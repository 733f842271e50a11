#include "ui/fonts.h"

#include <QStringList>

namespace korva::ui {

QFont operatorFont(double pointSize, bool bold) {
    QFont font;
    font.setFamilies({"SimSun", "NSimSun", "AR PL UMing CN", "AR PL UMing", "Noto Serif CJK SC",
                      "DejaVu Serif"});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

}  // namespace korva::ui
