// The alert rules in virtual time: each call carries the minute it happens in.
#include <gtest/gtest.h>

#include "alerts/alert_engine.h"

namespace korva::lab::alerts {
namespace {

// Virtual time is in milliseconds, the same unit the engine's calls take.
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;

// The reason text is the key plus " words", and the saw is at slice 4 of 12.
SawView saw(const std::string& name, AttentionLevel level, const std::string& key,
            const std::string& state = "running") {
    return SawView{name, Attention{level, key, key + " words", 0}, state, 4, 12};
}

struct Recorder {
    AlertEngine engine;
    std::vector<AlertEvent> events;
    void see(const SawView& view, std::int64_t at) {
        for (auto& e : engine.evaluate(view, at)) events.push_back(std::move(e));
    }
    // Ticks every second, counting both ends.
    void tickUntil(std::int64_t from, std::int64_t to) {
        for (std::int64_t t = from; t <= to; t += kSecond)
            for (auto& e : engine.tick(t)) events.push_back(std::move(e));
    }
};

TEST(AlertEngine, AFlappingLineGivesOneAlertWithItsRepeatsAndOneAllClear) {
    Recorder r;
    // Silent and back five times in a minute, then steady.
    for (int i = 0; i < 5; ++i) {
        // Drops at 0, 12, 24, 36 and 48 s, each lasting 6 s.
        const std::int64_t t = i * 12 * kSecond;
        r.see(saw("saw-07", AttentionLevel::NeedsPerson, "controller-silent"), t);
        r.tickUntil(t, t + 5 * kSecond);
        r.see(saw("saw-07", AttentionLevel::Working, "running"), t + 6 * kSecond);
        r.tickUntil(t + 6 * kSecond, t + 11 * kSecond);
    }
    r.tickUntil(60 * kSecond, 9 * kMinute);
    ASSERT_EQ(r.events.size(), 1u) << "only the first entry alerts inside the window";
    EXPECT_EQ(r.events[0].kind, EventKind::NeedsPerson);
    EXPECT_EQ(r.events[0].reason, "controller-silent words");
    EXPECT_EQ(r.events[0].level, "needs-person");
    EXPECT_EQ(r.events[0].slice, 4);
    EXPECT_EQ(r.events[0].timeMs, 0);

    r.tickUntil(9 * kMinute, 20 * kMinute);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].kind, EventKind::AllClear);
    EXPECT_EQ(r.events[1].repeats, 4);
    // The all-clear keeps its first-alert time of 0 and arrives at the 10-minute mark.
    EXPECT_EQ(r.events[1].timeMs, 10 * kMinute) << "over once the window has passed";
    EXPECT_EQ(r.events[1].state, "running");
}

TEST(AlertEngine, FlappingPastTheWindowAlertsAgainWithTheCountInBetween) {
    Recorder r;
    // A line that keeps dropping every 2 minutes for 25 minutes.
    for (std::int64_t t = 0; t < 25 * kMinute; t += 2 * kMinute) {
        r.see(saw("saw-01", AttentionLevel::NeedsPerson, "controller-lost"), t);
        r.tickUntil(t, t + 30 * kSecond);
        r.see(saw("saw-01", AttentionLevel::AtRest, "idle", "idle"), t + 31 * kSecond);
        r.tickUntil(t + 31 * kSecond, t + 2 * kMinute - kSecond);
    }
    std::vector<std::pair<EventKind, int>> got;
    for (const auto& e : r.events) got.emplace_back(e.kind, e.repeats);
    // 0, 10 and 20 min alert; 4 entries (2..8 min) and 4 (12..18 min) repeat in between.
    const std::vector<std::pair<EventKind, int>> want = {
        {EventKind::NeedsPerson, 0}, {EventKind::NeedsPerson, 4}, {EventKind::NeedsPerson, 4}};
    EXPECT_EQ(got, want);
    r.tickUntil(25 * kMinute, 40 * kMinute);
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[3].kind, EventKind::AllClear);
    // Every drop after the first, 12 in all, is counted in the final all-clear.
    EXPECT_EQ(r.events[3].repeats, 12);
}

TEST(AlertEngine, EachSawAndCauseCountsOnItsOwnAndAStayingCauseAlertsOnce) {
    Recorder r;
    r.see(saw("a", AttentionLevel::NeedsPerson, "controller-silent"), 0);
    r.see(saw("b", AttentionLevel::NeedsPerson, "controller-silent"), 0);
    // The cause of a changes: a new cause is a new alert, at once.
    r.see(saw("a", AttentionLevel::NeedsPerson, "offline-in-motion", "offline"), kSecond);
    // b stays for an hour: re-evaluated every second, alerted once.
    for (std::int64_t t = 0; t < 60 * kMinute; t += 10 * kSecond) {
        r.see(saw("b", AttentionLevel::NeedsPerson, "controller-silent"), t);
        r.tickUntil(t, t);
    }
    std::vector<std::string> got;
    for (const auto& e : r.events)
        got.push_back(e.machine + " " + eventKindKey(e.kind) + " " + e.reasonKey);
    const std::vector<std::string> want = {
        "a needs-person controller-silent", "b needs-person controller-silent",
        "a went-away offline", "a needs-person offline-in-motion",
        "a all-clear controller-silent"};
    EXPECT_EQ(got, want);
    // Soon, working, at rest and away alert nothing; going offline is a
    // departure, once; a saw first seen offline (a will kept at the broker) is none.
    Recorder quiet;
    quiet.see(saw("c", AttentionLevel::Soon, "paused-long", "paused"), 0);
    quiet.see(saw("c", AttentionLevel::Away, "offline", "offline"), kSecond);
    quiet.see(saw("c", AttentionLevel::Away, "offline", "offline"), 2 * kSecond);
    quiet.see(saw("d", AttentionLevel::Away, "offline", "offline"), 2 * kSecond);
    quiet.see(saw("e", AttentionLevel::Working, "running"), 2 * kSecond);
    quiet.tickUntil(0, 30 * kMinute);
    ASSERT_EQ(quiet.events.size(), 1u);
    EXPECT_EQ(quiet.events[0].kind, EventKind::WentAway);
    EXPECT_EQ(quiet.events[0].machine, "c");
    // The departure carries the level the saw had before it went away.
    EXPECT_EQ(quiet.events[0].level, "soon") << "the level it left";
}

TEST(AlertEngine, RunsAndDeparturesAreEventsWithTheSawAsLastSeen) {
    AlertEngine engine;
    // Sets the saw's last view, which the run and departure events then copy.
    engine.evaluate(saw("saw-3", AttentionLevel::Soon, "sample-waiting", "idle"), 0);
    const auto run = engine.runFinished("saw-3", "finished", 12, 12, 5 * kSecond);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].kind, EventKind::RunFinished);
    EXPECT_EQ(run[0].reasonKey, "finished");
    // The reason is written from the counts passed in: 12 of 12.
    EXPECT_EQ(run[0].reason, "run finished after 12 of 12 slices");
    EXPECT_EQ(run[0].level, "soon");
    const auto away = engine.wentAway("saw-3", 6 * kSecond);
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0].kind, EventKind::WentAway);
    EXPECT_EQ(away[0].state, "offline");
    // A departure carries state "offline" and the time it is given, not the time of the last view.
    EXPECT_EQ(away[0].timeMs, 6 * kSecond);
}

}  // namespace
}  // namespace korva::lab::alerts
