// How much each saw needs a person, from what it published and when.
#include <gtest/gtest.h>

#include <ctime>

#include "attention.h"
#include "lab_state.h"
#include "views.h"

namespace korva::lab {
namespace {

constexpr std::int64_t kT0 = 1'765'000'000'000;  // a December morning, ms since 1970
constexpr std::int64_t kMin = 60'000;

// Formats ms as UTC ISO 8601 with milliseconds. Adding 1000 before dropping the first digit pads
// the milliseconds, so 5 ms becomes ".005".
std::string iso(std::int64_t ms) {
    const std::time_t seconds = ms / 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(text) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
}

// One message as it reaches the lab: at `at` on the lab's clock, stamped by
// the saw's clock `skew` ms off.
struct Msg {
    // at is the lab's receive time passed to apply(); the saw's own stamp is at + skew.
    std::int64_t at;
    std::string kind;  // "status", "will", "retained", "run:<outcome>"
    std::string state = "idle";
    std::string controller = "answering";
    long long secondsLeft = -1;
    std::int64_t skew = 0;
};

// A will becomes an offline status with no time. run:<outcome> becomes a run on korva/saw/runs
// that started 30 min before at and ended at at + skew, with 3 of 3 slices done. Anything else
// becomes a status stamped at + skew.
void feed(LabState& lab, const Msg& m) {
    const std::string topic = "korva/saw/";
    if (m.kind == "will") {
        ASSERT_TRUE(lab.apply(topic + "status", R"({"state":"offline"})", m.at));
        return;
    }
    if (m.kind.starts_with("run:")) {
        const std::string run = R"({"started":")" + iso(m.at - 30 * kMin) + R"(","ended":")" +
                                iso(m.at + m.skew) + R"(","outcome":")" + m.kind.substr(4) +
                                R"(","slices_planned":3,"slices_done":3})";
        ASSERT_TRUE(lab.apply(topic + "runs", run, m.at));
        return;
    }
    std::string status = R"({"state":")" + m.state + R"(","controller":")" + m.controller + '"';
    // The status carries slice 1 of 3 only when seconds_left is given.
    if (m.secondsLeft >= 0)
        status += R"(,"slice":1,"slices":3,"seconds_left":)" + std::to_string(m.secondsLeft);
    status += R"(,"time":")" + iso(m.at + m.skew) + R"("})";
    // A retained status met on subscribing was sent `skew` before it arrives.
    if (m.kind == "retained") {
        // A retained status is stamped at - skew instead and applied with the retained flag: skew
        // 40000 at kT0 gives a stamp 40 s before kT0.
        status.replace(status.find(iso(m.at + m.skew)), iso(m.at + m.skew).size(),
                       iso(m.at - m.skew));
        ASSERT_TRUE(lab.apply(topic + "status", status, m.at, true));
        return;
    }
    ASSERT_TRUE(lab.apply(topic + "status", status, m.at));
}

TEST(LabAttention, EachSituationHasItsLevelAndReason) {
    using L = AttentionLevel;
    struct Case {
        const char* what;
        std::vector<Msg> messages;
        std::int64_t now;
        L level;
        std::string key, reason;
        std::int64_t since;
    };
    // Each case feeds its messages, then judges at now. In "a run about to end", 400 s left at kT0
    // becomes 280 s at kT0 + 2 min, shown as 4 min, and since is kT0 + 100 s, when 300 s were
    // left. In "the line lost in a jog", since is kT0 + 1000, the arrival of the lost status, and
    // 5 min less 1 s reads as 4 min.
    const Case cases[] = {
        {"a run going well",
         {{kT0, "status", "running", "answering", 3600}},
         kT0 + 2 * kMin,
         L::Working,
         "running",
         "running 2 min",
         kT0},
        {"the controller silent in a run",
         {{kT0, "status", "running", "answering", 3600},
          {kT0 + kMin, "status", "running", "silent", 3590}},
         kT0 + 3 * kMin,
         L::NeedsPerson,
         "controller-silent",
         "controller silent for 2 min",
         kT0 + kMin},
        {"the line lost in a jog, Korva at rest with the controller lost",
         {{kT0, "status", "jogging"}, {kT0 + 1000, "status", "idle", "lost"}},
         kT0 + 5 * kMin,
         L::NeedsPerson,
         "controller-lost",
         "controller lost for 4 min",
         kT0 + 1000},
        {"the PC gone in a run",
         {{kT0, "status", "running", "answering", 3600}, {kT0 + kMin, "will"}},
         kT0 + 4 * kMin,
         L::NeedsPerson,
         "offline-in-motion",
         "offline in motion for 3 min",
         kT0 + kMin},
        {"the PC gone in a pause",
         {{kT0, "status", "paused", "answering", 3600}, {kT0 + kMin, "will"}},
         kT0 + 2 * kMin,
         L::NeedsPerson,
         "offline-in-motion",
         "offline in motion for 1 min",
         kT0 + kMin},
        {"a run ended by a lost line",
         {{kT0, "status", "running", "answering", 900},
          {kT0 + kMin, "status", "idle", "lost"},
          {kT0 + kMin, "run:line lost"},
          {kT0 + 2 * kMin, "status", "idle", "not connected"}},
         kT0 + 9 * kMin,
         L::NeedsPerson,
         "run-line-lost",
         "line lost 8 min ago",
         kT0 + kMin},
        {"a run cut off by the program's end, the saw then offline",
         {{kT0, "status", "running", "answering", 900},
          {kT0 + kMin, "status", "idle"},
          {kT0 + kMin, "run:program exit"},
          {kT0 + kMin, "will"}},
         kT0 + 3 * kMin,
         L::NeedsPerson,
         "run-stopped-unasked",
         "run cut off by program exit 2 min ago",
         kT0 + kMin},
        {"a run about to end",
         {{kT0, "status", "running", "answering", 400}},
         kT0 + 2 * kMin,
         L::Soon,
         "run-ending",
         "ends in 4 min",
         kT0 + 100'000},
        {"a long pause",
         {{kT0, "status", "running", "answering", 900},
          {kT0 + kMin, "status", "paused", "answering", 840}},
         kT0 + 13 * kMin,
         L::Soon,
         "paused-long",
         "paused 12 min",
         kT0 + kMin},
        {"a short pause",
         {{kT0, "status", "paused", "answering", 840}},
         kT0 + 2 * kMin,
         L::Working,
         "paused",
         "paused 2 min",
         kT0},
        {"a finished run, the sample not taken out",
         {{kT0, "status", "running", "answering", 10},
          {kT0 + kMin, "status", "idle"},
          {kT0 + kMin, "run:finished"}},
         kT0 + 9 * kMin,
         L::Soon,
         "sample-waiting",
         "finished 8 min ago",
         kT0 + kMin},
        {"a finished run followed by a jog",
         {{kT0, "run:finished"},
          {kT0, "status", "idle"},
          {kT0 + kMin, "status", "jogging"},
          {kT0 + 2 * kMin, "status", "idle"}},
         kT0 + 3 * kMin,
         L::AtRest,
         "idle",
         "idle 1 min",
         kT0 + 2 * kMin},
        {"a run the operator stopped",
         {{kT0, "status", "idle"}, {kT0, "run:stopped"}},
         kT0 + 3 * kMin,
         L::AtRest,
         "idle",
         "idle 3 min",
         kT0},
        {"a PC shut down at rest",
         {{kT0, "status", "idle"}, {kT0 + kMin, "will"}},
         kT0 + 3 * 86'400'000,
         L::Away,
         "offline",
         "offline for 2 d",
         kT0 + kMin},
        {"a will kept by the broker from before the lab started",
         {{kT0, "will"}},
         kT0 + kMin,
         L::Away,
         "offline",
         "offline",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh LabState for each case, so no saw carries over from one case to the next.
        LabState lab;
        for (const auto& m : c.messages) {
            // since 0 marks the case of a will kept from before the lab started; that will is
            // applied as retained instead of through feed().
            if (m.kind == "will" && c.since == 0) {
                ASSERT_TRUE(lab.apply("korva/saw/status", R"({"state":"offline"})", m.at, true));
                continue;
            }
            feed(lab, m);
        }
        // Every topic names the same saw, so exactly one saw must result.
        ASSERT_EQ(lab.saws().size(), 1u);
        // Levels are compared through attentionLevelKey, the same keys the JSON carries below.
        const Attention a = attentionOf(lab.saws()[0], c.now);
        EXPECT_EQ(attentionLevelKey(a.level), std::string(attentionLevelKey(c.level)));
        EXPECT_EQ(a.reasonKey, c.key);
        EXPECT_EQ(a.reason, c.reason);
        EXPECT_EQ(a.sinceMs, c.since);
        // /api/saws and the stream carry the same decision.
        const auto json = sawJson(lab.saws()[0], c.now)["attention"];
        EXPECT_EQ(json["level"], attentionLevelKey(c.level));
        EXPECT_EQ(json["reason"], c.reason);
    }
}

TEST(LabAttention, DurationsInWords) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5000, "under 1 min"},  {59'999, "under 1 min"}, {kMin, "1 min"},
        {119 * kMin, "119 min"}, {120 * kMin, "2 h"},     {47 * 60 * kMin + kMin, "47 h"},
        {48 * 60 * kMin, "2 d"}};
    // Anything under a minute, negative included, reads "under 1 min". Whole minutes run up to
    // 119, and from 120 min whole hours are used, so 47 h 1 min is still "47 h". From 48 h whole
    // days are used.
    for (const auto& [ms, words] : cases) EXPECT_EQ(durationWords(ms), words) << ms;
}

TEST(LabLastHeard, TheSawsOwnClockWhenItAgreesTheReceiveTimeWhenNot) {
    struct Case {
        const char* what;
        Msg message;
        std::int64_t lastHeard;
        bool clockOff;
    };
    // The saw's stamp is kept when it is 20 s behind. It is replaced by the receive time, with
    // clockOff set, when 10 min behind or 2 min ahead. A retained status keeps its stamp even when
    // it is 3 days old.
    const Case cases[] = {
        {"a clock 20 s behind",
         {kT0, "status", "idle", "answering", -1, -20'000},
         kT0 - 20'000,
         false},
        {"a clock 10 min behind", {kT0, "status", "idle", "answering", -1, -10 * kMin}, kT0, true},
        {"a clock 2 min ahead", {kT0, "status", "idle", "answering", -1, 2 * kMin}, kT0, true},
        // After a lab restart the broker hands over each saw's status as it
        // was kept: the saw spoke when it sent it, not when the lab read it.
        {"a retained status sent 40 s ago",
         {kT0, "retained", "idle", "answering", -1, 40'000},
         kT0 - 40'000,
         false},
        {"a retained status sent 3 days ago",
         {kT0, "retained", "idle", "answering", -1, 3 * 86'400'000},
         kT0 - 3 * 86'400'000,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LabState lab;
        feed(lab, c.message);
        const Saw saw = lab.saws().at(0);
        EXPECT_EQ(saw.lastHeardMs, c.lastHeard);
        EXPECT_EQ(saw.clockOff, c.clockOff);
        // heardMs is the receive time in every case, whatever the stamp says.
        EXPECT_EQ(saw.heardMs, kT0);
        // stateSinceMs follows the time the lab takes as last heard.
        EXPECT_EQ(saw.stateSinceMs, c.lastHeard);
    }
    // A will is the broker's word, not the saw's: last heard stays.
    LabState lab;
    feed(lab, {kT0, "status", "running", "answering", 600});
    feed(lab, {kT0 + kMin, "will"});
    // The will moves stateSinceMs to its arrival but leaves lastHeardMs at the status before it.
    EXPECT_EQ(lab.saws()[0].lastHeardMs, kT0);
    EXPECT_EQ(lab.saws()[0].stateSinceMs, kT0 + kMin);
}

TEST(LabLastRun, ARepeatedOrOlderRunDoesNotUndoWhatFollowed) {
    LabState lab;
    feed(lab, {kT0, "status", "idle"});
    feed(lab, {kT0 + kMin, "run:finished"});
    feed(lab, {kT0 + 2 * kMin, "status", "running", "answering", 900});
    feed(lab, {kT0 + 2 * kMin + 1000, "status", "idle"});  // the next run stopped at once
    // A skew of -2 min at kT0 + 3 min stamps this run's end at kT0 + 1 min, the same end as the
    // first finished run.
    feed(lab, {kT0 + 3 * kMin, "run:finished", "", "", -1, -2 * kMin});  // the same run again
    // This run ends at kT0 + 55 s, older than the first run's end, so it must not replace that
    // run.
    feed(lab,
         {kT0 + 3 * kMin, "run:line lost", "", "", -1, -2 * kMin - 5000});  // an older one, late
    const Saw saw = lab.saws()[0];
    ASSERT_TRUE(saw.lastRun);
    EXPECT_EQ(saw.lastRun->outcome, "finished");
    // The run at kT0 + 2 min came after the finished one, so the saw reads as idle rather than
    // sample-waiting.
    EXPECT_TRUE(saw.lastRun->followed);
    EXPECT_EQ(attentionOf(saw, kT0 + 4 * kMin).reasonKey, "idle");
    // A run reported while the status still shows it running is not followed by it.
    feed(lab, {kT0 + 10 * kMin, "run:finished"});
    feed(lab, {kT0 + 10 * kMin + 500, "status", "idle"});
    EXPECT_EQ(attentionOf(lab.saws()[0], kT0 + 11 * kMin).reasonKey, "sample-waiting");
}

}  // namespace
}  // namespace korva::lab
