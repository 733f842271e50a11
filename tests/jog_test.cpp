/*
 * Tests the jog buttons against a rig with a simulated port, view and saw. The fixture loads
 * two-slice settings, connects the link and types 10 and 1 into the Xsedu and Xqsedu fields before
 * each test. A jog click is expected to write a 6-byte move with that button's fixed code and the
 * cutting speed, then the 2-byte frame 75, 15, and to leave t2() active until zzx sends 75, 17.
 * Three-byte reports starting with 75, fed onto the port, drive the travel displays while a jog
 * lasts.
 */
#include <gtest/gtest.h>

#include "support/rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using testing::utf8;

class JogTest : public ::testing::Test {
  protected:
    // Messages are cleared last, so the pastes above leave nothing for tests that compare the
    // message list.
    JogTest() {
        rig.load(testing::Rig::runSettings("2"));
        rig.connectLink();
        rig.view.paste(Control::Xsedu, u"10");
        rig.view.paste(Control::Xqsedu, u"1");
        rig.view.clearMessages();
    }
    // Feeds one report straight to the link, as the port's receive event would.
    void report(std::int32_t count) {
        // The count is split high byte first, for example 2345 becomes 9 and 41 after the 75.
        rig.port.inject(
            {75, static_cast<std::uint8_t>(count / 256), static_cast<std::uint8_t>(count % 256)});
    }
    testing::Rig rig;
    testing::FakeView& view = rig.view;
};

TEST_F(JogTest, EachButtonSendsItsFixedCodeAtTheCuttingSpeed) {
    const struct {
        Control button;
        int code;
        std::int16_t ControllerState::*speed;
        MotionKind kind;
    } cases[] = {
        {Control::xz, 88, &ControllerState::xCutSpeed, MotionKind::JogXLeft},
        {Control::xy, 8, &ControllerState::xCutSpeed, MotionKind::JogXRight},
        {Control::yq, 89, &ControllerState::yCutSpeed, MotionKind::JogYUp},
        {Control::yh, 7, &ControllerState::yCutSpeed, MotionKind::JogYDown},
        {Control::zsdx, 12, &ControllerState::zCutSpeed, MotionKind::JogZLower},
        {Control::zsds, 122, &ControllerState::zCutSpeed, MotionKind::JogZUpper},
    };
    // Each button is run with all three boxes cleared and then all three set, and the expected
    // code is the same either way, so the box state must not change the jog code.
    for (int boxes : {0, 1}) {
        for (Control box : {Control::Ck1, Control::Ck2, Control::Ck3})
            view.setCheckValue(box, boxes);
        for (const auto& c : cases) {
            rig.port.writes.clear();
            view.click(c.button);
            // The speed is read back from the state after the click, so the expected bytes follow
            // whatever value the logic took from the field.
            const int speed = rig.logic.state().*c.speed;
            ASSERT_EQ(rig.port.writes.size(), 2u) << controlName(c.button);
            // The last two bytes carry the speed high byte first: 300 is sent as 1 and 44.
            EXPECT_EQ(rig.port.writes[0].bytes, (Bytes{75, static_cast<std::uint8_t>(c.code), 78,
                                                       32, static_cast<std::uint8_t>(speed / 256),
                                                       static_cast<std::uint8_t>(speed % 256)}));
            EXPECT_EQ(rig.port.writes[1].bytes, (Bytes{75, 15}));
            EXPECT_EQ(rig.logic.state().motionKind, c.kind);
            EXPECT_TRUE(rig.logic.t2().isActive());
            // Stopping after each case means every click starts from idle, with zzx enabled only
            // while a jog runs.
            view.click(Control::zzx);
        }
    }
    // The 1 typed into Xqsedu gives 300, while the 10 typed into Xsedu is not used for jogging.
    EXPECT_EQ(rig.logic.state().xCutSpeed, 300)
        << "the cutting field (1 mm/min), not the moving field";
}

TEST_F(JogTest, JoggingStateAndManualStop) {
    view.click(Control::xz);
    for (Control c :
         {Control::yunxing, Control::Frame1, Control::Frame3, Control::Frame6, Control::xz,
          Control::zsdx, Control::Command2, Control::Command4, Control::Command5}) {
        // During a jog every start and frame control in this list must be disabled, including the
        // xz button that started it.
        EXPECT_FALSE(view.isEnabled(c)) << controlName(c);
    }
    EXPECT_TRUE(view.isEnabled(Control::zzx));
    EXPECT_TRUE(view.isEnabled(Control::Frame7));
    EXPECT_TRUE(rig.logic.state().running);

    // Two seconds of virtual time let the simulated saw answer, so the X display moves off 0.00
    // before the stop.
    rig.loop.advance(2s);
    EXPECT_NE(utf8(view.text(Control::xxian)), "0.00") << "reports reach the display";
    rig.port.writes.clear();
    view.click(Control::zzx);
    // A manual stop is exactly one write, with no extra frame after it.
    ASSERT_EQ(rig.port.writes.size(), 1u);
    EXPECT_EQ(rig.port.writes[0].bytes, (Bytes{75, 17}));
    EXPECT_FALSE(rig.logic.state().running);
    EXPECT_FALSE(rig.logic.t2().isActive());
    // A receive threshold of 0 turns off receive events, so reports still in flight cannot update
    // the cleared displays.
    EXPECT_EQ(rig.port.rThreshold(), 0);
    for (Control c : {Control::xxian, Control::yxian, Control::zxian})
        EXPECT_EQ(utf8(view.text(c)), "0.00");
    EXPECT_FALSE(view.isEnabled(Control::zzx));
    EXPECT_TRUE(view.isEnabled(Control::xz));
    EXPECT_TRUE(view.isEnabled(Control::yunxing));
}

// The expected text is half the count in hundredths with the remainder dropped: 2345 gives 1172,
// shown as 11.72, and 1 gives 0, shown as 0.00 with no sign even for the down buttons.
TEST_F(JogTest, TravelDisplayHalvesTheCountWithTheButtonsSign) {
    const struct {
        std::int32_t count;
        const char* up;
        const char* down;
    } cases[] = {{2345, "11.72", "-11.72"},
                 {1, "0.00", "0.00"},
                 {2, "0.01", "-0.01"},
                 {65535, "327.67", "-327.67"}};
    const struct {
        Control button;
        Control display;
        bool up;
    } buttons[] = {{Control::xz, Control::xxian, true},   {Control::xy, Control::xxian, false},
                   {Control::yq, Control::yxian, true},   {Control::yh, Control::yxian, false},
                   {Control::zsds, Control::zxian, true}, {Control::zsdx, Control::zxian, false}};
    // The port is attached with no saw behind it, so only the reports fed in by report() arrive.
    rig.port.attach(testing::kSawPort, nullptr);  // only our reports arrive
    for (const auto& b : buttons) {
        view.click(b.button);
        for (const auto& c : cases) {
            report(c.count);
            EXPECT_EQ(utf8(view.text(b.display)), b.up ? c.up : c.down)
                << controlName(b.button) << " " << c.count;
        }
        // Each button is stopped before the next one starts, so each display is checked only for
        // its own jog.
        view.click(Control::zzx);
    }
}

TEST_F(JogTest, FullDistanceDoesNotEndTheJog) {
    // At time scale 1000 ten virtual minutes take the Y axis to 200.00, and the jog is still
    // running: only a stop ends it.
    rig.saw.setTimeScale(1000);
    view.click(Control::yq);
    rig.loop.advance(10min);
    EXPECT_EQ(utf8(view.text(Control::yxian)), "200.00");
    EXPECT_TRUE(rig.logic.t2().isActive());
    EXPECT_TRUE(view.isEnabled(Control::zzx));
}

TEST_F(JogTest, AReportWhilePollingIsStoppedRestartsThePollOnlyForZ) {
    rig.port.attach(testing::kSawPort, nullptr);
    for (const auto& [button, restarts] :
         {std::pair{Control::zsds, true}, std::pair{Control::zsdx, true},
          std::pair{Control::xz, false}, std::pair{Control::yh, false}}) {
        view.click(button);
        // With t2() stopped, a report restarts it after zsds or zsdx but leaves it stopped after
        // xz or yh.
        rig.logic.t2().stop();  // as during the exit question
        report(10);
        EXPECT_EQ(rig.logic.t2().isActive(), restarts) << controlName(button);
        view.click(Control::zzx);
    }
}

TEST_F(JogTest, NotConnectedOrUnopenablePortShowsTheMessageAndChangesNothing) {
    for (bool connected : {false, true}) {
        // The first pass leaves the link disconnected; the second connects it but makes the port
        // fail to open. Both must give the same message and change nothing.
        rig.linkState.connected = connected;
        rig.port.setOpenFails(connected);
        view.clearMessages();
        view.click(Control::xy);
        EXPECT_EQ(view.messageTexts(), std::vector<Text>{u"Connecting equipment fail"});
        EXPECT_TRUE(rig.port.writes.empty());
        EXPECT_TRUE(view.isEnabled(Control::xy));
        EXPECT_FALSE(view.isEnabled(Control::zzx));
        EXPECT_FALSE(rig.logic.state().running);
        EXPECT_FALSE(rig.logic.t2().isActive());
    }
}

TEST_F(JogTest, EmptyCuttingFieldSendsTheLastParameter) {
    // With Xqsedu empty, the speed sent is the 300 kept from the 1 typed in the fixture, not 0.
    view.clear(Control::Xqsedu);
    view.click(Control::xz);
    EXPECT_EQ(rig.port.writes[0].bytes[5], 44) << "300 = 1 * 256 + 44, from the 1 typed before";
    EXPECT_EQ(rig.port.writes[0].bytes[4], 1);
}

}  // namespace
}  // namespace korva
