/*
 * Checks the window title and the end-of-run notices. Part of it is pure formatting of a RunStatus
 * into a title for rest, jog, run and pause, and of the finished and stopped notices. The rest
 * drives the simulated rig, which must be loaded and connected before any click, and checks the
 * title it shows as buttons are clicked and virtual time advances. Time left reads m:ss below an
 * hour and h:mm:ss from 3600 s on.
 */
#include <gtest/gtest.h>

#include "progress/progress_text.h"
#include "support/rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;

struct TitleCase {
    RunStatus status;
    const char* title;
};

TEST(ProgressTitle, EachStateHasItsTitle) {
    // 3599 s is 59:59 and 3600 s turns to 1:00:00; 4360 s is 1:12:40. A paused title leaves out
    // the time left.
    const TitleCase cases[] = {
        {{}, "Korva"},
        {{Activity::Jogging, Axis::X, 0, 0, {}}, "Korva \u2014 jog X"},
        {{Activity::Jogging, Axis::Y, 0, 0, {}}, "Korva \u2014 jog Y"},
        {{Activity::Jogging, Axis::Z, 0, 0, {}}, "Korva \u2014 jog Z"},
        {{Activity::Running, {}, 1, 5, 0}, "Korva \u2014 slice 1 of 5 \u2014 0:00 left"},
        {{Activity::Running, {}, 2, 5, 65}, "Korva \u2014 slice 2 of 5 \u2014 1:05 left"},
        {{Activity::Running, {}, 3, 5, 3599}, "Korva \u2014 slice 3 of 5 \u2014 59:59 left"},
        {{Activity::Running, {}, 3, 5, 3600}, "Korva \u2014 slice 3 of 5 \u2014 1:00:00 left"},
        {{Activity::Running, {}, 12, 40, 4360}, "Korva \u2014 slice 12 of 40 \u2014 1:12:40 left"},
        {{Activity::Running, {}, 1, 1, 36000}, "Korva \u2014 slice 1 of 1 \u2014 10:00:00 left"},
        {{Activity::Paused, {}, 4, 5, 120}, "Korva \u2014 paused \u2014 slice 4 of 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUtf8(titleText(c.status)), c.title);
    }
}

// "slice" stays singular whenever the count it follows is 1, whether that is the slices finished
// or the total planned.
TEST(ProgressTitle, EndOfRunNotices) {
    EXPECT_EQ(toUtf8(finishedNotice(5, 4360)), "Run finished: 5 slices in 1:12:40");
    EXPECT_EQ(toUtf8(finishedNotice(1, 59)), "Run finished: 1 slice in 0:59");
    EXPECT_EQ(toUtf8(stoppedNotice(3, 5)), "Run stopped after 3 of 5 slices");
    EXPECT_EQ(toUtf8(stoppedNotice(0, 1)), "Run stopped after 0 of 1 slice");
}

// The title the window shows as the operator jogs, runs, pauses and stops.
TEST(ProgressTitle, WindowTitleFollowsTheSaw) {
    testing::Rig rig;
    rig.load(testing::Rig::runSettings("2"));
    rig.connectLink();
    const auto title = [&] { return toUtf8(rig.view.title); };
    EXPECT_EQ(title(), "Korva");

    // Both Z buttons give the same title, since the title names only the axis.
    const std::pair<Control, const char*> jogs[] = {{Control::xz, "Korva \u2014 jog X"},
                                                    {Control::yh, "Korva \u2014 jog Y"},
                                                    {Control::zsds, "Korva \u2014 jog Z"},
                                                    {Control::zsdx, "Korva \u2014 jog Z"}};
    for (const auto& [button, expected] : jogs) {
        rig.view.click(button);
        rig.loop.advance(2s);
        EXPECT_EQ(title(), expected);
        // Ending a jog puts the plain title back at once, with no advance of time needed.
        rig.view.click(Control::zzx);
        EXPECT_EQ(title(), "Korva");
    }

    // Every speed 10 mm/min: lift 6 s, traverse 120, descent 6, plunge 3,
    // cut 120, retract 9, then traverse, Y step 6 and the rest again, and a
    // Y return of 6 s: 534 s in all.
    rig.view.click(Control::yunxing);
    // 534 s is 8 minutes 54 seconds.
    EXPECT_EQ(title(), "Korva \u2014 slice 1 of 2 \u2014 8:54 left");
    rig.loop.advance(100s);
    const Text during = rig.view.title;
    // "Korva — slice 1 of 2" is 20 units long, so this prefix leaves out the time left, which has
    // moved on after 100 s.
    EXPECT_EQ(toUtf8(during.substr(0, 20)), "Korva \u2014 slice 1 of 2");
    rig.view.click(Control::Command4);
    EXPECT_EQ(title(), "Korva \u2014 paused \u2014 slice 1 of 2");
    rig.loop.advance(10min);
    EXPECT_EQ(title(), "Korva \u2014 paused \u2014 slice 1 of 2");
    rig.view.click(Control::Command2);
    // The title after Command2 must match the one taken before the pause exactly, since ten paused
    // minutes cost no time left.
    EXPECT_EQ(rig.view.title, during) << "the pause took no time off the run";

    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.logic.progress().status().slice == 2; }, 1h));
    EXPECT_EQ(toUtf8(rig.view.title.substr(0, 20)), "Korva \u2014 slice 2 of 2");
    // The run is over once yunxing is enabled again, and the title drops back to "Korva".
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.view.isEnabled(Control::yunxing); }, 1h));
    EXPECT_EQ(title(), "Korva");

    rig.view.click(Control::yunxing);
    rig.loop.advance(30s);
    rig.view.click(Control::Command5);
    // A stop returns the title to rest, and view.notices stays empty.
    EXPECT_EQ(title(), "Korva");
    EXPECT_TRUE(rig.view.notices.empty());
}

// While the saw runs the title counts down at least once a second, also when
// no report comes (a silent controller).
TEST(ProgressTitle, CountsDownEverySecond) {
    testing::Rig rig;
    rig.load(testing::Rig::runSettings("2"));
    rig.connectLink();
    rig.view.click(Control::yunxing);
    // The controller falls silent only after the run has begun, so the countdown below has to come
    // from the program's own timing, with no reports to drive it.
    rig.saw.faults.silent = true;
    std::vector<Text> titles;
    for (int i = 0; i < 5; ++i) {
        rig.loop.advance(1s);
        titles.push_back(rig.view.title);
    }
    // One second in, 8:54 has become 8:53; five seconds in it reads 8:49, one step per advance.
    EXPECT_EQ(toUtf8(titles.front()), "Korva \u2014 slice 1 of 2 \u2014 8:53 left");
    EXPECT_EQ(toUtf8(titles.back()), "Korva \u2014 slice 1 of 2 \u2014 8:49 left");
}

}  // namespace
}  // namespace korva
