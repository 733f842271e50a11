/*
 * Tests the controller that sits between the window and the shared run state, driving it through a
 * fake view and a virtual loop instead of a real window and clock. The polarity check boxes decide
 * which direction code each axis uses. Dispatch runs only the handler registered for the current
 * motion kind. The reset to idle (tingz) re-enables the idle controls, clears the displays and
 * counters, and takes the slice count from the ps field. Each test builds a fresh fixture, so
 * state never carries from one test to the next.
 */
#include "control/controller.h"

#include <gtest/gtest.h>

#include "support/fake_view.h"
#include "support/virtual_loop.h"

namespace korva {
namespace {

using testing::utf8;

class ControllerTest : public ::testing::Test {
  protected:
    // Ck1 starts ticked in every test, which is why the default case below expects xCode 8 rather
    // than 88.
    ControllerTest() { view.setCheckValue(Control::Ck1, 1); }
    testing::VirtualLoop loop;
    testing::FakeView view;
    ControllerState state;
    std::unique_ptr<Timer> poll = loop.createTimer(std::chrono::milliseconds(30), [] {});
    // The controller works on the view, state and poll timer declared above it, so those members
    // must be declared first, as they are, to exist when it is built.
    Controller controller{view, state, *poll};
};

TEST_F(ControllerTest, PolarityBoxesChooseTheDirectionCodes) {
    const struct {
        Control box;
        int value;
        // A pointer to member lets one table check xCode, yCode and zCode with the same loop body.
        std::uint8_t ControllerState::*code;
        std::uint8_t expected;
    } cases[] = {
        {Control::Ck1, 0, &ControllerState::xCode, 88},
        {Control::Ck1, 1, &ControllerState::xCode, 8},
        {Control::Ck2, 0, &ControllerState::yCode, 89},
        {Control::Ck2, 1, &ControllerState::yCode, 7},
        {Control::Ck3, 0, &ControllerState::zCode, 122},
        {Control::Ck3, 1, &ControllerState::zCode, 12},
    };
    for (const auto& c : cases) {
        view.setCheckValue(c.box, c.value);
        controller.runPolarityHandlers();
        // Rows run in order and each sets only one box, so every row checks the code its own box
        // produced.
        EXPECT_EQ(state.*c.code, c.expected) << controlName(c.box) << "=" << c.value;
    }
    // A grey box keeps the code it had.
    view.setCheckValue(Control::Ck3, 2);
    // The last row left zCode at 12, so an unchanged 12 shows that the value 2 was ignored.
    controller.onCk3Click();
    EXPECT_EQ(state.zCode, 12);
}

TEST_F(ControllerTest, DefaultBoxesGiveTheDefaultCodes) {
    // With the fixture defaults (Ck1 ticked, Ck2 and Ck3 not), the table above gives 8, 89 and
    // 122.
    controller.runPolarityHandlers();
    EXPECT_EQ(state.xCode, 8);
    EXPECT_EQ(state.yCode, 89);
    EXPECT_EQ(state.zCode, 122);
}

TEST_F(ControllerTest, DispatchCallsOnlyTheActiveKindsHandler) {
    std::vector<int> calls;
    for (int kind = 1; kind <= 10; ++kind) {
        controller.setMotionHandler(static_cast<MotionKind>(kind),
                                    [&calls, kind] { calls.push_back(kind); });
    }
    // Only kinds 1 to 10 have handlers, so 0, 11 and -1 must call nothing and only 3 and 10 are
    // recorded.
    for (int kind : {0, 11, -1, 3, 10}) {
        state.motionKind = static_cast<MotionKind>(kind);
        controller.yunzou();
    }
    EXPECT_EQ(calls, (std::vector<int>{3, 10}));
}

TEST_F(ControllerTest, ResetToIdleLeavesTheIdleState) {
    view.setText(Control::ps, u"25");
    for (Control c : {Control::yunxing, Control::Frame1, Control::Frame3, Control::Frame6,
                      Control::Frame7, Control::xz, Control::zsdx}) {
        view.setEnabled(c, false);
    }
    for (Control c : {Control::Command2, Control::Command4, Control::Command5, Control::zzx}) {
        view.setEnabled(c, true);
    }
    view.setText(Control::xxian, u"12.34");
    state.xCode = 88;  // swapped by a cycle; Ck1 ticked brings back 8
    state.xShown = state.yShown = state.zShown = 7;
    state.zCarry = state.xCarry = state.yBase = state.yShownBase = state.reportCount = 9;
    state.zPhase = 6;
    state.xPhase = 4;
    state.slicesDone = 3;
    state.zTargetSelect = ZTarget::LiftPlusDepth;
    state.motionKind = MotionKind::CycleX;
    state.running = true;
    // The poll is started here so the test can see tingz stop it.
    poll->start();

    controller.tingz();
    // The state after one reset is kept so the second call can be shown to change nothing.
    const ControllerState once = state;
    controller.tingz();  // a second reset changes nothing further

    for (Control c :
         {Control::yunxing, Control::Frame1, Control::Frame3, Control::Frame6, Control::Frame7,
          Control::xz, Control::xy, Control::yq, Control::yh, Control::zsds, Control::zsdx}) {
        EXPECT_TRUE(view.isEnabled(c)) << controlName(c);
    }
    for (Control c : {Control::Command2, Control::Command4, Control::Command5, Control::zzx}) {
        EXPECT_FALSE(view.isEnabled(c)) << controlName(c);
    }
    EXPECT_FALSE(poll->isActive());
    for (Control c : {Control::xxian, Control::yxian, Control::zxian}) {
        EXPECT_EQ(utf8(view.text(c)), "0.00");
    }
    // The ps text "25" is copied to sycs and also read into slicesLeft.
    EXPECT_EQ(utf8(view.text(Control::sycs)), "25");
    EXPECT_EQ(state.slicesLeft, 25);
    EXPECT_EQ(state.xCode, 8);
    EXPECT_EQ(state.xShown + state.yShown + state.zShown, 0);
    EXPECT_EQ(state.zCarry + state.xCarry + state.yBase + state.yShownBase + state.reportCount, 0);
    EXPECT_EQ(state.zPhase + state.xPhase + state.slicesDone, 0);
    EXPECT_EQ(state.zTargetSelect, ZTarget::LiftHeight);
    // Left as they were.
    EXPECT_EQ(state.motionKind, MotionKind::CycleX);
    EXPECT_TRUE(state.running);
    EXPECT_EQ(state.xCode, once.xCode);
    EXPECT_EQ(state.slicesLeft, once.slicesLeft);
}

TEST_F(ControllerTest, ResetWithAnUnreadableSliceNumberKeepsTheCount) {
    // slicesLeft is set to 4 beforehand, so an unchanged 4 shows that an empty ps text does not
    // overwrite the count.
    state.slicesLeft = 4;
    view.setText(Control::ps, u"");
    view.setText(Control::sycs, u"4");
    controller.tingz();
    EXPECT_EQ(state.slicesLeft, 4);
    // The empty ps text is still copied to sycs, so the display goes blank while the stored count
    // stays 4.
    EXPECT_EQ(utf8(view.text(Control::sycs)), "");
}

}  // namespace
}  // namespace korva
