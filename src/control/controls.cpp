/*
 * Gives each Control the name the window uses for it, looked up by the enum's position in a fixed
 * list.
 */
#include "control/controls.h"

namespace korva {

std::string_view controlName(Control control) {
    static constexpr std::array<std::string_view, kControlCount> kNames = {
        "yunxing", "Command2", "Command4", "Command5", "zzx",    "xz",     "xy",
        "yq",      "yh",       "zsds",     "zsdx",     "Frame1", "Frame3", "Frame6",
        "Frame7",  "Frame8",   "chang",    "zhi",      "pk",     "ps",     "daog",
        "daos",    "hd",       "sycs",     "xxian",    "yxian",  "zxian",  "Xsedu",
        "Yqsudu",  "Zsudu",    "Xqsedu",   "Ysudu",    "Zqsudu", "changd", "zhijing",
        "kuang",   "Option1",  "Option3",  "Ck1",      "Ck2",    "Ck3"};
    // Count_ or any cast value past the list gives an empty view rather than an index past the
    // array.
    const auto index = static_cast<std::size_t>(control);
    return index < kNames.size() ? kNames[index] : std::string_view{};
}

}  // namespace korva
