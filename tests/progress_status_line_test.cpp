// The status line's words for every state of the saw, and the facts the run
// tracker gives it along a real run on the simulated saw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "progress/status_line.h"
#include "support/rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;

// The fields are outcome, slice reached, slices planned, seconds taken and the clock time it
// ended. For example, 4259 s is 1:10:59 and 2467 s is 41:07; the hour is shown only from 3600 s,
// and {9, 5} reads 9:05, with the minute padded but not the hour.
TEST(StatusLine, EachStateInWords) {
    const RunResult finished{RunOutcome::Finished, 12, 12, 4259, {14, 32}};
    const RunResult one{RunOutcome::Finished, 1, 1, 59, {9, 5}};
    const RunResult stopped{RunOutcome::Stopped, 5, 8, 2467, {14, 32}};
    const RunResult lost{RunOutcome::LineLost, 2, 3, 65, {0, 0}};
    // Only the fields a row names matter; the rest stay as they are at rest.
    struct Case {
        RunStatus status;
        MotionKind motion;
        std::optional<RunResult> lastRun;
        std::optional<ClockTime> endsAt;
        std::optional<int> percent;
        const char* state;
        StatusTone tone;
    };
    // The RunStatus fields are activity, jog axis, slice, slices planned and seconds left. 79 s
    // reads as 1:19 and 760 s as 12:40.
    const RunStatus idle{};
    const RunStatus running{Activity::Running, {}, 1, 2, 79};
    const RunStatus paused{Activity::Paused, {}, 3, 5, 760};
    const RunStatus jogX{Activity::Jogging, Axis::X, 0, 0, {}};
    const RunStatus jogY{Activity::Jogging, Axis::Y, 0, 0, {}};
    const RunStatus jogZ{Activity::Jogging, Axis::Z, 0, 0, {}};
    const auto none = MotionKind::None;
    // A running line joins its parts with dashes, and a paused one puts a comma before the time
    // left. A pause with no slice count and no time left falls back to the bare word.
    const Case cases[] = {
        {idle, none, {}, {}, {}, "At rest", StatusTone::Plain},
        {idle, none, finished, {}, {}, "Finished 14:32: 12 slices in 1:10:59", StatusTone::Plain},
        {idle, none, one, {}, {}, "Finished 9:05: 1 slice in 0:59", StatusTone::Plain},
        {idle,
         none,
         stopped,
         {},
         {},
         "Stopped 14:32 at slice 5 of 8, after 41:07",
         StatusTone::Plain},
        {idle, none, lost, {}, {}, "Line lost 0:00 at slice 2 of 3, after 1:05", StatusTone::Plain},
        {jogX, MotionKind::JogXLeft, {}, {}, {}, "Jogging X left", StatusTone::Plain},
        {jogY, MotionKind::JogYDown, {}, {}, {}, "Jogging Y down", StatusTone::Plain},
        {jogZ, MotionKind::JogZUpper, {}, {}, {}, "Jogging Z up", StatusTone::Plain},
        {running,
         MotionKind::CycleX,
         {},
         ClockTime{14, 7},
         40,
         "Running: slice 1 of 2 \u2014 1:19 left \u2014 ends 14:07",
         StatusTone::Plain},
        // A run under way shows no result, even with one stored.
        {paused,
         MotionKind::CycleZ,
         finished,
         {},
         60,
         "Paused: slice 3 of 5, 12:40 left \u2014 Continue or Stop",
         StatusTone::Paused},
        {RunStatus{Activity::Paused, {}, 0, 0, {}}, none, {}, {}, {}, "Paused", StatusTone::Paused},
    };
    // Every case has a controller that answers, so only the state half of the line varies. The
    // percent must come back just as it was given.
    for (const Case& c : cases) {
        StatusFacts facts;
        facts.status = c.status;
        facts.motion = c.motion;
        facts.health = LineHealth::Answering;
        facts.lastRun = c.lastRun;
        facts.endsAt = c.endsAt;
        facts.percent = c.percent;
        const StatusLine line = statusLine(facts);
        EXPECT_EQ(toUtf8(line.state), c.state);
        EXPECT_EQ(line.stateTone, c.tone) << c.state;
        EXPECT_EQ(line.percent, c.percent) << c.state;
    }

    // The health words depend on the activity as well: an answering controller reads "connected"
    // at rest but "answering" in a run. Silent and lost take the warning tone.
    struct HealthCase {
        LineHealth health;
        Activity activity;
        const char* text;
        StatusTone tone;
    };
    const HealthCase health[] = {
        {LineHealth::NotConnected, Activity::Idle, "No controller", StatusTone::Plain},
        {LineHealth::Answering, Activity::Idle, "Controller connected", StatusTone::Plain},
        {LineHealth::Answering, Activity::Running, "Controller answering", StatusTone::Plain},
        {LineHealth::Silent, Activity::Jogging, "Controller silent", StatusTone::Warning},
        {LineHealth::Lost, Activity::Idle, "Serial line lost", StatusTone::Warning},
    };
    // Only activity and health are set here; every other fact stays at its default.
    for (const HealthCase& h : health) {
        StatusFacts facts;
        facts.status.activity = h.activity;
        facts.health = h.health;
        const StatusLine line = statusLine(facts);
        EXPECT_EQ(toUtf8(line.health), h.text);
        EXPECT_EQ(line.healthTone, h.tone) << h.text;
    }
}

// 2025-03-14 08:00:00 UTC.
const std::chrono::system_clock::time_point kBase{1741939200s};

// Here the facts come from the run tracker on the simulated rig, not from a table, as clicks and
// virtual time drive a whole run and then the start of a second.
TEST(StatusLine, FollowsARunFromStartToItsResultAndClearsOnTheNextMotion) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    testing::Rig rig;
    rig.load(testing::Rig::runSettings("2"));
    rig.connectLink();
    RunTracker& progress = rig.logic.progress();
    // The wall clock is kBase plus virtual time, and TZ is UTC, so the end times shown below can
    // be worked out from loop.now().
    progress.setWallClock([&] { return kBase + rig.loop.now(); });
    const auto line = [&] { return statusLine(progress.statusFacts(rig.logic.lineHealth())); };
    EXPECT_EQ(toUtf8(line().state), "At rest");

    // 534 s of nominal motion (the title test's run): it ends at 8:08.
    rig.view.click(Control::yunxing);
    // kBase is 8:00:00 UTC, and 534 s later is 8:08:54, shown to the minute as 8:08. 534 s is also
    // 8:54 left.
    EXPECT_EQ(toUtf8(line().state), "Running: slice 1 of 2 \u2014 8:54 left \u2014 ends 8:08");
    EXPECT_EQ(line().percent, 0);
    rig.loop.advance(100s);
    // After 100 s of a 534 s run, about 18.7 % is done, so the percent is checked only within 10
    // to 30.
    const int during = *line().percent;
    EXPECT_GT(during, 10);
    EXPECT_LT(during, 30);
    EXPECT_EQ(toUtf8(line().health), "Controller answering");

    rig.view.click(Control::Command4);
    EXPECT_EQ(line().stateTone, StatusTone::Paused);
    EXPECT_TRUE(toUtf8(line().state).starts_with("Paused: slice 1 of 2, "));
    rig.loop.advance(10min);
    // The percent is frozen while paused, so ten paused minutes leave it where it was.
    EXPECT_EQ(line().percent, during) << "a pause makes no progress";
    rig.view.click(Control::Command2);

    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.view.isEnabled(Control::yunxing); }, 1h));
    const auto result = progress.statusFacts(rig.logic.lineHealth()).lastRun;
    ASSERT_TRUE(result);
    const int took = result->seconds;
    // The run's duration counts wall time, so it includes the 600 s pause on top of the 534 s of
    // motion.
    EXPECT_GE(took, 534 + 600);  // the pause counts in the run's duration
    const std::time_t end = std::chrono::system_clock::to_time_t(kBase + rig.loop.now());
    std::tm local{};
    // Under TZ=UTC, gmtime_r gives the same hour and minute that the tracker's local clock does.
    gmtime_r(&end, &local);
    EXPECT_EQ(result->endedAt, (ClockTime{local.tm_hour, local.tm_min}));
    EXPECT_EQ(toUtf8(line().state).substr(0, 8), "Finished");
    EXPECT_FALSE(line().percent);

    // The result stays through idle events until the saw moves again.
    rig.loop.advance(1min);
    // Editing an entry at rest keeps the result. The next run reads "of 3", which matches this
    // value.
    rig.view.setText(Control::ps, u"3");
    EXPECT_EQ(toUtf8(line().state).substr(0, 8), "Finished");
    // A jog replaces the stored result, and the click that follows ends it, so the line shows "At
    // rest", not the old result.
    rig.view.click(Control::xy);
    EXPECT_EQ(toUtf8(line().state), "Jogging X right");
    rig.view.click(Control::zzx);
    EXPECT_EQ(toUtf8(line().state), "At rest");

    rig.view.click(Control::yunxing);
    ASSERT_TRUE(rig.loop.runUntil([&] { return progress.status().slice == 2; }, 1h));
    rig.view.click(Control::Command5);
    // Both runs together take well under an hour after 8:00, so the stop time still begins with 8.
    EXPECT_TRUE(toUtf8(line().state).starts_with("Stopped 8:"));
    EXPECT_NE(toUtf8(line().state).find(" at slice 2 of 3, after "), std::string::npos)
        << toUtf8(line().state);
}

}  // namespace
}  // namespace korva
