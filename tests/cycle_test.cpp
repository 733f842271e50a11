/*
 * Runs whole cutting cycles against a simulated saw on a virtual clock and checks the exact move
 * frames that reach the saw. Each test loads run settings with distinct speeds, connects the link,
 * records every move frame with the window's displays at that moment, and clicks yunxing to start.
 * The run is idle again when yunxing is enabled and the t2 poll timer has stopped. Other tests
 * pause, continue, stop, or give the saw a faulty line, and check the frames, the enabled controls
 * and the polling that follow.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "support/rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using testing::utf8;

// Speeds chosen so that every move shows which field it took its speed from:
// X move 10 (30), Y cut 1 (300), Z move 2 (150), X cut 1.5 (200), Y move 5
// (60), Z cut 20 (15).
std::string distinctSpeeds(std::string file) {
    const std::string same = "speed1=10\nspeed2=10\nspeed3=10\nspeed4=10\nspeed5=10\nspeed6=10";
    // The settings must contain the six equal speeds exactly as written, since the text is found
    // and replaced in one piece.
    file.replace(file.find(same), same.size(),
                 "speed1=10\nspeed2=1\nspeed3=2\nspeed4=1.5\nspeed5=5\nspeed6=20");
    return file;
}

using Move = std::tuple<int, int, int>;  // code, distance, speed

struct Arrival {
    Move move;
    std::string x, y, z, unfinished;
};

class CycleTest : public ::testing::Test {
  protected:
    void start(const std::string& slices = "2", int ck2 = 0, int ck3 = 0) {
        // The two speed settings repeated in every run stay fixed, while the slice count and the
        // Ck2 and Ck3 polarity values vary per test.
        rig.load(distinctSpeeds(testing::Rig::runSettings(slices, "0.8", "0.2", ck2, ck3)));
        // A message in the view here would mean the settings were refused, so the test stops
        // before starting a run.
        ASSERT_TRUE(rig.view.messages.empty());
        rig.connectLink();
        // What the window showed when each move frame reached the saw.
        rig.saw.onFrame = [this](const sim::FrameRecord& f) {
            if (f.kind != sim::FrameKind::Move) return;
            // A move frame carries the direction code in byte 1, the distance in bytes 2 and 3 and
            // the speed in bytes 4 and 5, high byte first.
            arrivals.push_back(
                {{f.bytes[1], f.bytes[2] * 256 + f.bytes[3], f.bytes[4] * 256 + f.bytes[5]},
                 utf8(rig.view.text(Control::xxian)),
                 utf8(rig.view.text(Control::yxian)),
                 utf8(rig.view.text(Control::zxian)),
                 utf8(rig.view.text(Control::sycs))});
        };
        rig.view.click(Control::yunxing);
    }
    // Both conditions are needed: the run button may be enabled before the poll timer has been
    // stopped.
    bool idle() { return rig.view.isEnabled(Control::yunxing) && !rig.logic.t2().isActive(); }
    bool runToEnd() {
        // Virtual time is capped at two hours, so a run that never ends returns false instead of
        // hanging.
        return rig.loop.runUntil([this] { return idle(); }, 2h);
    }
    std::vector<Move> moves() const {
        std::vector<Move> out;
        for (const auto& a : arrivals) out.push_back(a.move);
        return out;
    }
    // Every move frame the program wrote is followed at once by Go.
    void expectGoAfterEveryMove() const {
        const auto& w = rig.port.writes;
        for (std::size_t i = 0; i < w.size(); ++i) {
            // Only move frames are six bytes long; commands are two.
            if (w[i].bytes.size() != 6) continue;
            ASSERT_LT(i + 1, w.size());
            EXPECT_EQ(w[i + 1].bytes, (Bytes{75, 15})) << "after move " << i;
            // Go must be written at the same virtual instant as the move, with no poll between
            // them.
            EXPECT_EQ(w[i + 1].at, w[i].at);
        }
    }

    // Each test gets a fresh rig, so frames and writes never carry over from an earlier test.
    testing::Rig rig{20.0};
    std::vector<Arrival> arrivals;
};

constexpr int kXMove = 30, kYCut = 300, kZMove = 150, kXCut = 200, kYMove = 60, kZCut = 15;

TEST_F(CycleTest, TwoSlicesFrameByFrame) {
    start("2");
    ASSERT_TRUE(runToEnd());
    // For each slice the run lifts Z, traverses X, lowers Z in two stages, cuts X back, and
    // retracts Z. Between slices it steps Y by 100, and at the end it returns Y by the total
    // stepped.
    const std::vector<Move> expected = {
        {122, 100, kZMove}, {8, 2000, kXMove},  {12, 100, kZMove}, {12, 50, kZCut},
        {88, 2000, kXCut},  {122, 150, kZMove}, {8, 2000, kXMove}, {89, 100, kYCut},
        {12, 100, kZMove},  {12, 50, kZCut},    {88, 2000, kXCut}, {122, 150, kZMove},
        {7, 100, kYMove},
    };
    EXPECT_EQ(moves(), expected);
    expectGoAfterEveryMove();

    // The displays as each move went out, that is at the previous move's arrival.
    ASSERT_EQ(arrivals.size(), expected.size());
    EXPECT_EQ(arrivals[1].z, "1.00") << "lift arrived";
    EXPECT_EQ(arrivals[2].x, "-20.00") << "first traverse counts down";
    EXPECT_EQ(arrivals[3].z, "0.00") << "descent arrived";
    EXPECT_EQ(arrivals[4].z, "-0.50") << "plunge arrived";
    EXPECT_EQ(arrivals[5].x, "0.00") << "cut came back";
    EXPECT_EQ(arrivals[6].z, "1.00") << "retract arrived";
    EXPECT_EQ(arrivals[8].y, "1.00") << "Y step arrived";
    EXPECT_EQ(arrivals[12].z, "1.00");
    std::vector<std::string> unfinished;
    for (const auto& a : arrivals) unfinished.push_back(a.unfinished);
    // The count of slices left drops right after each slice's cutting traverse, so the retract
    // frames already show it one lower.
    EXPECT_EQ(unfinished, (std::vector<std::string>{"2", "2", "2", "2", "2", "1", "1", "1", "1",
                                                    "1", "1", "0", "0"}));

    // Idle again: displays cleared, the slice number back, the poll stopped.
    for (Control c : {Control::xxian, Control::yxian, Control::zxian})
        EXPECT_EQ(utf8(rig.view.text(c)), "0.00");
    EXPECT_EQ(utf8(rig.view.text(Control::sycs)), "2");
    for (Control c : {Control::Command2, Control::Command4, Control::Command5, Control::zzx}) {
        EXPECT_FALSE(rig.view.isEnabled(c)) << controlName(c);
    }
    EXPECT_FALSE(rig.logic.state().running);
    EXPECT_EQ(rig.logic.state().xCode, 8);
    EXPECT_EQ(rig.logic.state().zCode, 122);
    // Frames other than those the test filters out are counted before and after a second of idle
    // time, to show that no more queries are sent.
    const auto queriesBefore = rig.framesWithout(0).size();
    rig.loop.advance(1s);
    EXPECT_EQ(rig.framesWithout(0).size(), queriesBefore) << "no polling after the end";
}

TEST_F(CycleTest, PollAsksEveryThirtyMilliseconds) {
    start("1");
    rig.loop.advance(3s);
    std::vector<std::chrono::nanoseconds> queries;
    for (const auto& w : rig.port.writes) {
        if (w.bytes == Bytes{75, 18}) queries.push_back(w.at);
    }
    ASSERT_GE(queries.size(), 90u);
    // The first query comes one period after start and the rest follow at exactly 30 ms apart.
    EXPECT_EQ(queries.front(), 30ms);
    for (std::size_t i = 1; i < queries.size(); ++i) EXPECT_EQ(queries[i] - queries[i - 1], 30ms);
}

TEST_F(CycleTest, OneSliceMakesNoYStepAndReturnsZero) {
    start("1");
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(moves(), (std::vector<Move>{{122, 100, kZMove},
                                          {8, 2000, kXMove},
                                          {12, 100, kZMove},
                                          {12, 50, kZCut},
                                          {88, 2000, kXCut},
                                          {122, 150, kZMove},
                                          {7, 0, kYMove}}));
}

TEST_F(CycleTest, ThreeSlicesCountDownAndReturnTwoSteps) {
    start("3");
    ASSERT_TRUE(runToEnd());
    const auto m = moves();
    // Three slices make 3 times 6 moves, plus two Y steps and the return, minus the step skipped
    // after the last slice, giving 19.
    ASSERT_EQ(m.size(), 19u);
    // The return distance is the sum of the two steps taken, 2 * 100.
    EXPECT_EQ(m.back(), (Move{7, 200, kYMove}));
    std::vector<std::string> afterCuts;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        // A Z move of distance 150 is the retract after each cut.
        if (std::get<0>(arrivals[i].move) == 122 && std::get<1>(arrivals[i].move) == 150) {
            afterCuts.push_back(arrivals[i].unfinished);
        }
    }
    EXPECT_EQ(afterCuts, (std::vector<std::string>{"2", "1", "0"}));
}

TEST_F(CycleTest, YPolaritySetsStepAndReturnCodes) {
    start("2", /*ck2=*/1);
    ASSERT_TRUE(runToEnd());
    const auto m = moves();
    // Ticking Ck2 swaps the Y codes, so the step uses 7 and the return uses 89.
    EXPECT_EQ(m[7], (Move{7, 100, kYCut}));
    EXPECT_EQ(m.back(), (Move{89, 100, kYMove}));
}

TEST_F(CycleTest, ZPolarityTickedStartsWithTheOtherCode) {
    start("1", 0, /*ck3=*/1);
    // With Ck3 ticked the Z sequence starts from the other end, so the first lift uses code 12
    // instead of 122.
    EXPECT_FALSE(rig.logic.state().zFromZero);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(std::get<0>(moves()[0]), 12);
}

TEST_F(CycleTest, PauseDuringATraverseThenContinue) {
    start("2");
    // Two arrivals means the X traverse frame has gone out.
    ASSERT_TRUE(rig.loop.runUntil([this] { return arrivals.size() == 2; }, 1h));
    rig.loop.advance(2s);  // the traverse is under way
    const std::size_t writes = rig.port.writes.size();
    rig.view.click(Control::Command4);
    // Pause writes exactly two frames, the pause command followed at once by a query.
    ASSERT_EQ(rig.port.writes.size(), writes + 2);
    EXPECT_EQ(rig.port.writes[writes].bytes, (Bytes{75, 16}));
    EXPECT_EQ(rig.port.writes[writes + 1].bytes, (Bytes{75, 18}));
    EXPECT_TRUE(rig.view.isEnabled(Control::Command2));
    EXPECT_TRUE(rig.view.isEnabled(Control::Command4));
    EXPECT_TRUE(rig.view.isEnabled(Control::Command5));
    EXPECT_FALSE(rig.view.isEnabled(Control::yunxing));
    rig.loop.advance(10s);
    // The poll is stopped while paused, so ten seconds pass with no writes.
    EXPECT_EQ(rig.port.writes.size(), writes + 2) << "nothing is polled while paused";
    EXPECT_EQ(rig.saw.motionState(rig.loop.now()), sim::MotionState::Paused);

    rig.view.click(Control::Command2);
    ASSERT_EQ(rig.port.writes.size(), writes + 3);
    // Continue sends only Go: the interrupted move is resumed, not sent again.
    EXPECT_EQ(rig.port.writes.back().bytes, (Bytes{75, 15})) << "Continue sends only Go";
    EXPECT_FALSE(rig.view.isEnabled(Control::Command2));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(moves().size(), 13u);
    expectGoAfterEveryMove();
}

TEST_F(CycleTest, ArrivalWhilePausedSendsTheNextMoveWithoutGo) {
    start("1");
    // Pause right as the lift arrives: the report answering Pause's Query
    // completes it.
    ASSERT_TRUE(rig.loop.runUntil(
        [this] { return rig.saw.motionState(rig.loop.now()) == sim::MotionState::Done; }, 1h));
    rig.view.click(Control::Command4);
    rig.loop.advance(1s);
    ASSERT_EQ(arrivals.size(), 2u);
    // The move frame that follows the arrival is the last write, with no Go after it, because the
    // run is paused.
    EXPECT_EQ(rig.port.writes.back().bytes.size(), 6u) << "the traverse went out alone";
    rig.view.click(Control::Command2);
    EXPECT_EQ(rig.port.writes.back().bytes, (Bytes{75, 15}));
    ASSERT_TRUE(runToEnd());
}

TEST_F(CycleTest, StopDuringACutReturnsToIdleAndSilencesTheLine) {
    start("2");
    ASSERT_TRUE(rig.loop.runUntil([this] { return arrivals.size() == 5; }, 1h));
    rig.loop.advance(3s);
    const std::size_t writes = rig.port.writes.size();
    rig.view.click(Control::Command5);
    // Stop sends a single command frame and returns to idle at once, with no query.
    ASSERT_EQ(rig.port.writes.size(), writes + 1);
    EXPECT_EQ(rig.port.writes.back().bytes, (Bytes{75, 17}));
    EXPECT_TRUE(idle());
    for (Control c : {Control::Command2, Control::Command4, Control::Command5, Control::zzx}) {
        EXPECT_FALSE(rig.view.isEnabled(c)) << controlName(c);
    }
    // A receive threshold of 0 stops read events, so late reports from the saw are ignored.
    EXPECT_EQ(rig.port.rThreshold(), 0);
    EXPECT_EQ(utf8(rig.view.text(Control::sycs)), "2");
    rig.loop.advance(5s);
    // Five seconds pass with no writes, which shows that polling has stopped.
    EXPECT_EQ(rig.port.writes.size(), writes + 1);
}

TEST_F(CycleTest, SilentControllerLeavesTheRunWaitingUntilStop) {
    // The saw goes quiet after 50 reports, early in the first slice.
    rig.saw.faults.stallAfterReports = 50;
    start("2");
    // The run never finishes within ten virtual minutes because there is no time-out on a missing
    // report.
    EXPECT_FALSE(rig.loop.runUntil([this] { return idle(); }, 10min));
    EXPECT_TRUE(rig.logic.t2().isActive()) << "still polling, no time-out";
    rig.view.click(Control::Command5);
    EXPECT_TRUE(idle());
}

TEST(CycleFaults, FaultyLinesStillFinishTheRun) {
    const struct {
        const char* name;
        std::function<void(sim::SawFaults&)> set;
        bool lineTiming;
    } cases[] = {
        {"stray bytes", [](sim::SawFaults& f) { f.strayBytes = true; }, false},
        {"split reports", [](sim::SawFaults& f) { f.splitReports = true; }, true},
        {"dropped reports", [](sim::SawFaults& f) { f.dropEveryNthReport = 3; }, false},
        {"skipped values", [](sim::SawFaults& f) { f.skipValues = true; }, false},
        {"all at once",
         [](sim::SawFaults& f) {
             f.strayBytes = f.splitReports = f.skipValues = true;
             f.dropEveryNthReport = 4;
         },
         true},
    };
    for (const auto& c : cases) {
        testing::Rig rig{20.0};
        c.set(rig.saw.faults);
        rig.port.setLineTiming(c.lineTiming);
        rig.load(testing::Rig::runSettings("2"));
        rig.connectLink();
        rig.view.click(Control::yunxing);
        // The same two-slice run must finish under every fault.
        EXPECT_TRUE(rig.loop.runUntil([&] { return rig.view.isEnabled(Control::yunxing); }, 2h))
            << c.name;
        int moves = 0;
        for (const auto& f : rig.saw.frames()) moves += f.kind == sim::FrameKind::Move;
        // Thirteen moves is the full two-slice sequence, so no move was lost or repeated under a
        // fault.
        EXPECT_EQ(moves, 13) << c.name;
    }
}

}  // namespace
}  // namespace korva
