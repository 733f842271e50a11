/*
 * Holds every control of the main window as one row of a compile-time table and hands the table
 * out, unchanged, as a read-only span. Rows are grouped by container: the form1 rows come first,
 * then each frame's contents, and every frame's own row sits earlier than any row naming it as
 * parent. The array's length is deduced from its rows, so adding or removing a row needs no count
 * changed. A caption's text is also its translation key under the context "Korva", so rewording a
 * caption, even its leading space, leaves its existing translations unmatched.
 */
#include "ui/main_window_layout.h"

#include <QtGlobal>
#include <array>

namespace korva::ui {

namespace {
using K = Kind;
// Captions are marked for the translation tools; the window shows them in the
// operator's language. The brand label is a name and stays as it is.
// clang-format off
constexpr std::array kLayout = {
    ControlLayout{"Frame9", K::Frame, QT_TRANSLATE_NOOP("Korva", "Travel Display (mm)"), "form1", 120, 720, 3615, 3855, 12, 54, 0},
    ControlLayout{"Frame8", K::Frame, QT_TRANSLATE_NOOP("Korva", "Automatic Control"), "form1", 225, 4995, 3750, 1860, 12, 25, 0},
    ControlLayout{"Frame7", K::Frame, QT_TRANSLATE_NOOP("Korva", "Manul Operation"), "form1", 270, 6975, 3705, 1770, 12, 23, 0},
    ControlLayout{"yq", K::PictureButton, "", "form1", 1215, 7290, 555, 555, 0, 17, 0},
    ControlLayout{"xz", K::PictureButton, "", "form1", 630, 7605, 555, 555, 0, 19, 0},
    ControlLayout{"xy", K::PictureButton, "", "form1", 1755, 7605, 555, 555, 0, 20, 0},
    ControlLayout{"yh", K::PictureButton, "", "form1", 1215, 7875, 555, 555, 0, 18, 0},
    ControlLayout{"zsds", K::PictureButton, "", "form1", 2340, 7335, 555, 555, 0, 22, 0},
    ControlLayout{"zsdx", K::PictureButton, "", "form1", 2340, 7920, 555, 555, 0, 21, 0},
    ControlLayout{"Frame1", K::Frame, QT_TRANSLATE_NOOP("Korva", "Operation Pannel"), "form1", 4035, 630, 3375, 8175, 12, 31, 0},
    ControlLayout{"Frame3", K::Frame, QT_TRANSLATE_NOOP("Korva", "Motor parameter Setting"), "form1", 7755, 540, 3690, 6210, 12, 0, 0},
    ControlLayout{"Frame6", K::Frame, QT_TRANSLATE_NOOP("Korva", "Motor Polarity"), "form1", 7755, 6840, 3690, 1905, 12, 13, 0},
    ControlLayout{"Label10", K::Label, "VESKAR", "form1", 5460, 120, 1035, 285, 14.25, 30, 0},
    ControlLayout{"Line2", K::Line, "", "form1", -4200, 480, 11835, 15, 0, -1, 0},

    ControlLayout{"Label3", K::Label, QT_TRANSLATE_NOOP("Korva", "X Axis"), "Frame9", 315, 570, 1140, 375, 14.25, 62, 0},
    ControlLayout{"xxian", K::Display, "", "Frame9", 1800, 480, 1455, 495, 14.25, 58, 0},
    ControlLayout{"Y", K::Label, QT_TRANSLATE_NOOP("Korva", "Y Axis"), "Frame9", 315, 1380, 1140, 375, 14.25, 61, 0},
    ControlLayout{"yxian", K::Display, "", "Frame9", 1800, 1320, 1455, 495, 14.25, 57, 0},
    ControlLayout{"Label9", K::Label, QT_TRANSLATE_NOOP("Korva", "Z Axis"), "Frame9", 315, 2190, 1140, 375, 14.25, 60, 0},
    ControlLayout{"zxian", K::Display, "", "Frame9", 1800, 2160, 1455, 495, 14.25, 56, 0},
    ControlLayout{"Label4", K::Label, QT_TRANSLATE_NOOP("Korva", "Unfinished"), "Frame9", 120, 3120, 1620, 375, 14.25, 59, 0},
    ControlLayout{"sycs", K::Display, "", "Frame9", 1800, 3000, 1455, 495, 14.25, 55, 0},

    ControlLayout{"yunxing", K::PushButton, QT_TRANSLATE_NOOP("Korva", "Run"), "Frame8", 180, 720, 1005, 510, 12, 26, 0},
    ControlLayout{"Command2", K::PushButton, QT_TRANSLATE_NOOP("Korva", "Continue"), "Frame8", 1380, 360, 1005, 555, 10.5, 29, 0},
    ControlLayout{"Command4", K::PushButton, QT_TRANSLATE_NOOP("Korva", "Pause"), "Frame8", 1335, 1170, 1095, 510, 12, 27, 0},
    ControlLayout{"Command5", K::PushButton, QT_TRANSLATE_NOOP("Korva", "Stop"), "Frame8", 2595, 450, 690, 960, 12, 28, 0},

    ControlLayout{"zzx", K::PictureButton, QT_TRANSLATE_NOOP("Korva", "Stop"), "Frame7", 2700, 495, 825, 870, 0, 24, 0},

    ControlLayout{"Frame2(0)", K::Frame, QT_TRANSLATE_NOOP("Korva", "Sample Shape"), "Frame1", 90, 540, 3135, 1695, 12, 50, 0},
    ControlLayout{"Frame2(2)", K::Frame, QT_TRANSLATE_NOOP("Korva", "Sample Parameters(mm)"), "Frame1", 105, 2280, 3135, 1545, 12, 44, 0},
    ControlLayout{"Frame2(1)", K::Frame, QT_TRANSLATE_NOOP("Korva", "Wafer Parameters(mm)"), "Frame1", 120, 3990, 3135, 1575, 12, 39, 0},
    ControlLayout{"Frame2(3)", K::Frame, QT_TRANSLATE_NOOP("Korva", "Cutting Parameters(mm)"), "Frame1", 105, 5670, 3135, 2295, 12, 32, 0},

    ControlLayout{"Image1(0)", K::Picture, "", "Frame2(0)", 405, 405, 540, 480, 0, -1, 0},
    ControlLayout{"Option1", K::Option, QT_TRANSLATE_NOOP("Korva", "Round"), "Frame2(0)", 1170, 450, 1230, 420, 14.25, 52, 0},
    ControlLayout{"Image1(1)", K::Picture, "", "Frame2(0)", 405, 945, 615, 540, 0, -1, 0},
    ControlLayout{"Option3", K::Option, QT_TRANSLATE_NOOP("Korva", "Block"), "Frame2(0)", 1170, 990, 1230, 420, 14.25, 51, 0},
    ControlLayout{"Label7", K::Label, QT_TRANSLATE_NOOP("Korva", "mm"), "Frame2(0)", 2520, 1155, 120, 15, 15.75, 53, 0},

    ControlLayout{"changd", K::Label, QT_TRANSLATE_NOOP("Korva", "Length"), "Frame2(2)", 255, 450, 900, 330, 14.25, 48, 0},
    ControlLayout{"chang", K::TextField, "", "Frame2(2)", 1560, 450, 1170, 375, 12, 45, 4},
    ControlLayout{"zhijing", K::Label, QT_TRANSLATE_NOOP("Korva", "Diameter"), "Frame2(2)", 30, 1050, 1215, 255, 14.25, 47, 0},
    ControlLayout{"kuang", K::Label, QT_TRANSLATE_NOOP("Korva", "Width"), "Frame2(2)", 225, 1050, 855, 345, 14.25, 49, 0},
    ControlLayout{"zhi", K::TextField, "", "Frame2(2)", 1560, 990, 1170, 375, 12, 46, 4},

    ControlLayout{"Label1(0)", K::Label, QT_TRANSLATE_NOOP("Korva", "Cut Width"), "Frame2(1)", 120, 360, 1095, 375, 12, 43, 0},
    ControlLayout{"pk", K::TextField, "", "Frame2(1)", 1560, 315, 1170, 375, 12, 41, 4},
    ControlLayout{"Label1(1)", K::Label, QT_TRANSLATE_NOOP("Korva", "Slice No."), "Frame2(1)", 120, 960, 1095, 255, 12, 42, 0},
    ControlLayout{"ps", K::TextField, "", "Frame2(1)", 1560, 945, 1170, 375, 12, 40, 0},

    ControlLayout{"Label5(0)", K::Label, QT_TRANSLATE_NOOP("Korva", "Lift Height"), "Frame2(3)", 120, 575, 1395, 435, 12, 38, 0},
    ControlLayout{"daog", K::TextField, "", "Frame2(3)", 1560, 480, 1215, 375, 12, 35, 4},
    ControlLayout{"Label5(1)", K::Label, QT_TRANSLATE_NOOP("Korva", "Cut Depth"), "Frame2(3)", 120, 1100, 1155, 435, 12, 37, 0},
    ControlLayout{"daos", K::TextField, "", "Frame2(3)", 1560, 1020, 1215, 375, 12, 34, 4},
    ControlLayout{"Label5(2)", K::Label, QT_TRANSLATE_NOOP("Korva", "Blade Kerf"), "Frame2(3)", 120, 1620, 1275, 435, 12, 36, 0},
    ControlLayout{"hd", K::TextField, "", "Frame2(3)", 1560, 1560, 1215, 375, 12, 33, 4},

    ControlLayout{"Frame4", K::Frame, QT_TRANSLATE_NOOP("Korva", "Moving Speed(mm/min)"), "Frame3", 315, 525, 3060, 2325, 12, 1, 0},
    ControlLayout{"Frame5", K::Frame, QT_TRANSLATE_NOOP("Korva", "Cutting Speed(mm/min)"), "Frame3", 315, 3255, 3060, 2640, 12, 7, 0},

    ControlLayout{"Label6(0)", K::Label, QT_TRANSLATE_NOOP("Korva", "X Axis"), "Frame4", 315, 520, 975, 330, 14.25, 2, 0},
    ControlLayout{"Xsedu", K::TextField, "", "Frame4", 1560, 480, 1215, 375, 12, 5, 4},
    ControlLayout{"Label6(1)", K::Label, QT_TRANSLATE_NOOP("Korva", "Y Axis"), "Frame4", 315, 1100, 1095, 330, 14.25, 3, 0},
    ControlLayout{"Yqsudu", K::TextField, "", "Frame4", 1560, 1042, 1215, 360, 12, 64, 4},
    ControlLayout{"Label6(2)", K::Label, QT_TRANSLATE_NOOP("Korva", "Z Axis"), "Frame4", 315, 1620, 1095, 330, 14.25, 4, 0},
    ControlLayout{"Zsudu", K::TextField, "", "Frame4", 1560, 1590, 1215, 375, 12, 6, 4},
    ControlLayout{"Label6(3)", K::Label, QT_TRANSLATE_NOOP("Korva", "X Axis"), "Frame5", 315, 630, 1695, 330, 14.25, 8, 0},
    ControlLayout{"Xqsedu", K::TextField, "", "Frame5", 1680, 600, 1215, 375, 12, 12, 4},
    ControlLayout{"Label6(4)", K::Label, QT_TRANSLATE_NOOP("Korva", "Y Axis"), "Frame5", 315, 1300, 1095, 330, 14.25, 9, 0},
    ControlLayout{"Ysudu", K::TextField, "", "Frame5", 1680, 1260, 1215, 375, 12, 63, 4},
    ControlLayout{"Label6(5)", K::Label, QT_TRANSLATE_NOOP("Korva", "Z Axis"), "Frame5", 315, 1970, 975, 330, 14.25, 10, 0},
    ControlLayout{"Zqsudu", K::TextField, "", "Frame5", 1680, 1920, 1215, 375, 12, 11, 4},

    ControlLayout{"Ck1", K::CheckBox, QT_TRANSLATE_NOOP("Korva", " X Axis"), "Frame6", 945, 315, 1695, 645, 14.25, 14, 0},
    ControlLayout{"Ck2", K::CheckBox, QT_TRANSLATE_NOOP("Korva", " Y Axis"), "Frame6", 945, 765, 1695, 645, 14.25, 16, 0},
    ControlLayout{"Ck3", K::CheckBox, QT_TRANSLATE_NOOP("Korva", " Z Axis"), "Frame6", 945, 1170, 1695, 750, 14.25, 15, 0},
};
// clang-format on
}  // namespace

// Returns a view of the static table rather than a copy, so the span stays valid for the whole run
// and every call yields the same rows in the same order. Under twipsToPixels, which rounds to the
// nearest pixel on either side of zero, Frame9's left 120 gives (120 + 7) / 15 = 8 and its width
// 3615 gives 3622 / 15 = 241, while Line2's left -4200 gives (-4200 - 7) / 15 = -280.
std::span<const ControlLayout> mainWindowLayout() {
    // The rows also keep these rules: every form1 row ends inside kClientWidthTwips by
    // kClientHeightTwips (Frame3 reaches 7755 + 3690 = 11445 of 11850, Frame1 630 + 8175 = 8805 of
    // 9060), with only Line2 starting left of the edge; tab -1 marks the two pictures and the
    // line; Yqsudu (64) and Ysudu (63) hold the highest tab numbers, so they come last in tab
    // order though they sit between the X and Z speed fields; every text field takes four typed
    // characters except ps, whose 0 sets no limit.
    return kLayout;
}

}  // namespace korva::ui
