#include "ui/fonts.h"

#include <QFontDatabase>

namespace korva::ui {

QStringList operatorFamilies() {
    static const QStringList families = [] {
        const QStringList song = {"AR PL UMing CN", "AR PL UMing", "Noto Serif CJK SC"};
        if (QFontDatabase::families().contains("SimSun")) return QStringList{"SimSun"} + song;
        return QStringList{"DejaVu Serif Condensed"} + song;
    }();
    return families;
}

QFont operatorFont(double pointSize, bool bold) {
    QFont font;
    font.setFamilies(operatorFamilies());
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

}  // namespace korva::ui
