/*
 * Builds the ordered font family lists for the operator's face and the brand. The Song list is
 * worked out once and reused by both faces.
 */
#include "ui/fonts.h"

#include <QFontDatabase>

namespace korva::ui {

namespace {
QStringList songFamilies() {
    // The font database is queried only on the first call.
    static const QStringList families = [] {
        const QStringList song = {"AR PL UMing CN", "AR PL UMing", "Noto Serif CJK SC"};
        if (QFontDatabase::families().contains("SimSun")) return QStringList{"SimSun"} + song;
        return song;
    }();
    return families;
}

QFont faceAt(const QStringList& families, double pointSize, bool bold) {
    QFont font;
    // The families are tried in order, each filling in the characters the earlier ones lack.
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}
}  // namespace

QStringList operatorFamilies() {
    const QStringList song = songFamilies();
    // With SimSun installed, no Latin face is put in front of it.
    if (song.first() == "SimSun") return song;
    return QStringList{"Liberation Serif"} + song;
}

QFont operatorFont(double pointSize, bool bold) {
    return faceAt(operatorFamilies(), pointSize, bold);
}

QFont brandFont(double pointSize) {
    return faceAt(songFamilies(), pointSize, false);
}

}  // namespace korva::ui
