/*
 * Checks how the controller handles position reports written by hand. The HandTest fixture loads
 * settings for two slices and connects the link. Each test then drives clicks, or the exit
 * question, through the rig's view and compares the frames the rig's port recorded. An arrival
 * needs the halved count to equal the target exactly. Displays round or truncate odd values
 * depending on the handler. The exit question pauses the saw, then resumes it or stops it. A last
 * test feeds noise to the settings loader.
 */
#include <gtest/gtest.h>

#include "support/rig.h"

namespace korva {
namespace {

using testing::utf8;

// A window loaded for a run, with only the reports a test sends arriving.
class HandTest : public ::testing::Test {
  protected:
    HandTest() {
        rig.load(testing::Rig::runSettings("2"));
        rig.connectLink();
        rig.port.attach(testing::kSawPort, nullptr);
    }
    // A report is the byte 75 followed by the count's high byte and low byte, so 4001 is sent as
    // {75, 15, 161}.
    void report(std::int32_t count) {
        rig.port.inject(
            {75, static_cast<std::uint8_t>(count / 256), static_cast<std::uint8_t>(count % 256)});
    }
    // Tests take a mark of rig.port.writes.size() before an action and then compare only the
    // frames written after that mark.
    std::vector<Bytes> writesSince(std::size_t from) const {
        std::vector<Bytes> out;
        for (std::size_t i = from; i < rig.port.writes.size(); ++i)
            out.push_back(rig.port.writes[i].bytes);
        return out;
    }
    testing::Rig rig;
    ControllerState& state = rig.logic.state();
};

TEST_F(HandTest, ArrivalIsEqualityOfTheHalvedCountOnly) {
    rig.view.click(Control::yunxing);
    report(200);  // the lift of 1.00 mm arrives
    ASSERT_EQ(state.motionKind, MotionKind::CycleX);
    const std::size_t mark = rig.port.writes.size();
    // Halving is integer division: 3998 and 4002 halve to 1999 and 2001, and 4100 to 2050. None of
    // these equals 2000, so nothing is written until 4001 arrives.
    for (std::int32_t count : {3998, 4002, 4100}) report(count);  // jumps over 4000 and 4001
    EXPECT_TRUE(writesSince(mark).empty()) << "no arrival without equality";
    report(4001);  // 4001 \ 2 is the cut length 2000
    ASSERT_EQ(writesSince(mark).size(), 2u);
    EXPECT_EQ(writesSince(mark)[0][1], 12) << "the descent";
}

TEST_F(HandTest, DisplaysTruncateOrRoundOddValuesByHandler) {
    rig.view.click(Control::yunxing);
    const struct {
        MotionKind kind;
        std::function<void(ControllerState&)> set;
        Control display;
        const char* shown;
    } cases[] = {
        {MotionKind::CycleZ,
         [](ControllerState& s) {
             s.zCode = 12;
             s.zShown = 7;
         },
         Control::zxian, "0.04"},
        {MotionKind::CycleX,
         [](ControllerState& s) {
             s.xCode = 8;
             s.xShown = 7;
         },
         Control::xxian, "0.03"},
        {MotionKind::CycleYStep,
         [](ControllerState& s) {
             s.yCode = 89;
             s.yShownBase = 7;
         },
         Control::yxian, "0.04"},
        {MotionKind::CycleYStep,
         [](ControllerState& s) {
             s.yCode = 7;
             s.yShownBase = -7;
         },
         Control::yxian, "-0.03"},
    };
    // Each case sets the motion kind and that handler's shown value, then an empty report makes
    // the handler redraw. An odd value of 7 is expected to show as 0.04 on Z and Y but as 0.03 on
    // X, and -7 on Y as -0.03.
    for (const auto& c : cases) {
        state.motionKind = c.kind;
        state.zTargetSelect = ZTarget::LiftPlusDepth;
        state.zTarget = 999;  // keep every arrival out of it
        c.set(state);
        report(0);
        EXPECT_EQ(utf8(rig.view.text(c.display)), c.shown) << controlName(c.display);
    }
}

// During a live run, Cancel gets Pause then resume ({75,16} then {75,15}) and restarts t2. A run
// that is already paused gets only the Pause, and t2 stays off. OK sends Pause then Stop ({75,17})
// and closes the port.
TEST_F(HandTest, ExitQuestionPausesAndCancelResumesOnlyALiveMotion) {
    rig.view.click(Control::yunxing);
    std::size_t mark = rig.port.writes.size();
    rig.view.answers = {kAnswerCancel};
    EXPECT_FALSE(rig.logic.confirmExit());
    EXPECT_EQ(rig.view.messageTexts(), std::vector<Text>{u"Are you sure to Exit"});
    EXPECT_EQ(writesSince(mark), (std::vector<Bytes>{{75, 16}, {75, 15}}));
    EXPECT_TRUE(rig.logic.t2().isActive());

    rig.view.click(Control::Command4);  // paused: the exit's Cancel leaves it so
    mark = rig.port.writes.size();
    rig.view.answers = {kAnswerCancel};
    EXPECT_FALSE(rig.logic.confirmExit());
    EXPECT_EQ(writesSince(mark), (std::vector<Bytes>{{75, 16}}));
    EXPECT_FALSE(rig.logic.t2().isActive());

    mark = rig.port.writes.size();
    rig.view.answers = {kAnswerOk};
    EXPECT_TRUE(rig.logic.confirmExit());
    EXPECT_EQ(writesSince(mark), (std::vector<Bytes>{{75, 16}, {75, 17}}));
    EXPECT_FALSE(rig.port.portOpen());
}

TEST_F(HandTest, ExitWithAPortThatNeverOpenedStillSaves) {
    ASSERT_FALSE(rig.port.portOpen());
    rig.view.answers = {kAnswerOk};
    EXPECT_TRUE(rig.logic.confirmExit());
    EXPECT_TRUE(rig.port.writes.empty());
    // Removing the saved file first shows that onUnload writes it anew instead of leaving an
    // earlier copy in place.
    std::filesystem::remove(rig.dir.file("Configuration.ini"));
    rig.logic.onUnload();
    EXPECT_NE(rig.dir.read("Configuration.ini").find("Quantity=2"), std::string::npos);
}

TEST(SettingsBadFiles, RandomBytesLoadAsFarAsTheyCan) {
    std::string noise;
    std::uint32_t seed = 12345;
    // A linear congruential generator gives 20000 reproducible bytes, each the top byte of its
    // state. They come ahead of a valid [mbcz] section whose Quantity must still reach the ps
    // field.
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(seed >> 24));
    }
    testing::Rig rig;
    EXPECT_NO_THROW(rig.load(noise + "\n[mbcz]\nQuantity=4\n"));
    EXPECT_EQ(utf8(rig.view.text(Control::ps)), "4");
    EXPECT_TRUE(rig.view.isEnabled(Control::yunxing));
}

}  // namespace
}  // namespace korva
