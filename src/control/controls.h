#pragma once
// The main window's controls that the logic reads or drives, by the names the
// window gives them.
#include <array>
#include <cstdint>
#include <string_view>

namespace korva {

enum class Control : std::uint8_t {
    // cycle buttons and the manual stop
    yunxing,
    Command2,
    Command4,
    Command5,
    zzx,
    // jog buttons
    xz,
    xy,
    yq,
    yh,
    zsds,
    zsdx,
    // frames
    Frame1,
    Frame3,
    Frame6,
    Frame7,
    Frame8,
    // sample, wafer and cutting entries
    chang,
    zhi,
    pk,
    ps,
    daog,
    daos,
    hd,
    // displays
    sycs,
    xxian,
    yxian,
    zxian,
    // speed entries
    Xsedu,
    Yqsudu,
    Zsudu,
    Xqsedu,
    Ysudu,
    Zqsudu,
    // labels the shape options switch
    changd,
    zhijing,
    kuang,
    // shape options and polarity boxes
    Option1,
    Option3,
    Ck1,
    Ck2,
    Ck3,
    Count_
};

inline constexpr std::size_t kControlCount = static_cast<std::size_t>(Control::Count_);

std::string_view controlName(Control control);

inline constexpr std::array<Control, 6> kJogButtons = {Control::xz, Control::xy,   Control::yq,
                                                       Control::yh, Control::zsds, Control::zsdx};
inline constexpr std::array<Control, 3> kSetupPanels = {Control::Frame1, Control::Frame3,
                                                        Control::Frame6};

}  // namespace korva
