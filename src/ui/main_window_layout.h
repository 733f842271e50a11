#pragma once
// The main window's controls: name, kind, caption, container, place and size
// in twips (1/1440 inch), font size in points and keyboard order.
#include <span>

namespace korva::ui {

enum class Kind {
    Frame,
    Label,
    TextField,
    Display,
    PushButton,
    PictureButton,
    Option,
    CheckBox,
    Picture,
    Line
};

struct ControlLayout {
    const char* name;
    Kind kind;
    const char* caption;
    const char* parent;  // "form1" or a frame's name
    int left, top, width, height;
    double fontSize;  // 0: the window's default font
    int tab;          // -1: takes no focus
    int maxLength;    // typed characters, 0: no limit
};

std::span<const ControlLayout> mainWindowLayout();

// Twips to device-independent pixels: 15 twips a pixel at 96 dots per inch.
constexpr int twipsToPixels(int twips) {
    return (twips + (twips >= 0 ? 7 : -7)) / 15;
}

inline constexpr int kClientWidthTwips = 11850;
inline constexpr int kClientHeightTwips = 9060;

}  // namespace korva::ui
