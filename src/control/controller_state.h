#pragma once
// The main window's motion and cycle variables. Distances are in 0.01 mm
// (move frames) or in 0.005 mm (position report counts).
#include <array>
#include <cstdint>

#include "control/text.h"

namespace korva {

// Which handler the next position report goes to.
enum class MotionKind : std::int16_t {
    None = 0,
    CycleZ = 1,        // zshuchu
    CycleX = 2,        // xshuchu
    CycleYStep = 3,    // yshuchu
    CycleYReturn = 4,  // yzhouhui
    JogXLeft = 5,      // xzuo, code 88
    JogXRight = 6,     // xyou, code 8
    JogYUp = 7,        // yqian, code 89
    JogYDown = 8,      // yhou, code 7
    JogZLower = 9,     // zshang, code 12 (button zsdx)
    JogZUpper = 10,    // zxia, code 122 (button zsds)
};

// Direction codes. Each axis has a letter code and a partner; the cycle
// reverses an axis by swapping to the partner.
namespace code {
inline constexpr std::uint8_t kX = 88;  // 'X'
inline constexpr std::uint8_t kXPartner = 8;
inline constexpr std::uint8_t kY = 89;  // 'Y'
inline constexpr std::uint8_t kYPartner = 7;
inline constexpr std::uint8_t kZ = 122;  // 'z'
inline constexpr std::uint8_t kZPartner = 12;
}  // namespace code

// Which distance the Z handler waits for.
enum class ZTarget : std::int16_t { LiftHeight = 0, CutDepth = 1, LiftPlusDepth = 2 };

struct ControllerState {
    MotionKind motionKind = MotionKind::None;
    std::int32_t reportCount = 0;
    std::int16_t activeSpeed = 0;
    // The codes start as the polarity boxes' design state (X ticked, Y and Z
    // clear) and only ever change to one of their axis's two codes, so a
    // move frame never carries any other code.
    std::uint8_t xCode = code::kXPartner;
    std::uint8_t yCode = code::kY;
    std::uint8_t zCode = code::kZ;

    std::int16_t xMoveSpeed = 0;
    std::int16_t yMoveSpeed = 0;
    std::int16_t zMoveSpeed = 0;
    std::int16_t xCutSpeed = 0;
    std::int16_t yCutSpeed = 0;
    std::int16_t zCutSpeed = 0;

    Text cutLengthText;
    Text widthText;

    std::int16_t cutLength = 0;
    std::int16_t liftHeight = 0;
    std::int16_t cutDepth = 0;
    std::int16_t liftPlusDepth = 0;
    std::int16_t yStep = 0;

    std::int16_t sliceTotal = 0;
    std::int16_t slicesLeft = 0;
    std::int16_t slicesDone = 0;

    std::int16_t xPhase = 0;
    std::int16_t zPhase = 0;
    ZTarget zTargetSelect = ZTarget::LiftHeight;
    bool zFromZero = false;

    std::int32_t xShown = 0;
    std::int32_t yShown = 0;
    std::int32_t zShown = 0;
    std::int32_t xCarry = 0;
    std::int32_t zCarry = 0;
    std::int32_t yBase = 0;
    std::int32_t yShownBase = 0;
    std::int32_t yTravelRaw = 0;
    std::int16_t yTravel = 0;

    bool running = false;
    // A motion is under way: from Run or a jog start until the reset to idle,
    // a paused run included. Position reports are handled only then.
    bool motionLive = false;
    std::int16_t fieldsReady = 0;

    // Speed field text before the latest keystroke, in the order
    // Xsedu, Yqsudu, Zsudu, Xqsedu, Ysudu, Zqsudu.
    std::array<Text, 6> savedText{};

    std::int16_t xHalf = 0;
    std::int16_t zHalf = 0;
    std::int16_t zTarget = 0;
    std::int16_t yArrivals = 0;
};

}  // namespace korva
