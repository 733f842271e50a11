// The program's end, in virtual time against the simulated saw: the Stop is
// written before anything that only watches the saw hears of the end, and
// nothing from the line moves the saw after it.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/last_stop.h"
#include "progress/progress_text.h"
#include "support/rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;

enum class End { Ok, System, Escape, ManualStop, CycleStop };

TEST(ExitOrder, StopIsWrittenFirstAndNothingFollowsIt) {
    const Bytes stop{75, 17};
    const struct {
        const char* label;
        std::vector<Control> clicks;
        End end;
        bool silent = false;  // the saw has not answered for over a second
    } cases[] = {
        {"OK during a run", {Control::yunxing}, End::Ok},
        {"OK during a paused run", {Control::yunxing, Control::Command4}, End::Ok},
        {"OK during a Z jog", {Control::zsds}, End::Ok},
        {"system end during a silent run", {Control::yunxing}, End::System, true},
        {"system end during a Z jog", {Control::zsdx}, End::System},
        {"Escape during a silent run", {Control::yunxing}, End::Escape, true},
        {"manual Stop during a silent jog", {Control::xz}, End::ManualStop, true},
        {"cycle Stop during a silent run", {Control::yunxing}, End::CycleStop, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::Rig rig{200.0};
        rig.load(testing::Rig::runSettings("2"));
        rig.connectLink();
        rig.logic.progress().attachJournal(rig.dir.file("runs.csv"));
        for (Control click : c.clicks) {
            rig.view.click(click);
            rig.loop.advance(700ms);
        }
        ASSERT_TRUE(rig.logic.motionLive());
        if (c.silent) {
            rig.saw.faults.silent = true;
            rig.loop.advance(1500ms);
            ASSERT_EQ(rig.logic.lineHealth(), LineHealth::Silent);
        }
        const bool exits = c.end == End::Ok || c.end == End::System;

        // Whatever watches the saw hears of the end only once the Stop has
        // gone; on the way out, the journal only once the port is closed.
        std::vector<std::string> heard;
        auto check = [&](const std::string& who) {
            heard.push_back(who);
            // The exit question shows the saw paused once its Pause has gone.
            const Bytes& last = rig.port.writes.back().bytes;
            if (c.end == End::Ok && who == "status" && last == Bytes{75, 16}) return;
            EXPECT_EQ(last, stop) << who << " came before the Stop";
            if (exits && who == "journal") {
                EXPECT_FALSE(rig.port.portOpen());
            }
        };
        rig.logic.progress().onJournalRow = [&](const JournalRow&) { check("journal"); };
        rig.logic.progress().onStatusChanged = [&](const RunStatus&) { check("status"); };
        rig.logic.onLineHealthChanged = [&](LineHealth) { check("line health"); };
        const std::size_t mark = rig.port.writes.size();
        switch (c.end) {
            case End::Ok:
                rig.view.answers = {kAnswerOk};
                ASSERT_TRUE(rig.logic.confirmExit());
                break;
            case End::System:
                rig.logic.endBySystem();
                break;
            case End::Escape:
                rig.logic.onEscape();
                break;
            case End::ManualStop:
                rig.view.click(Control::zzx);
                break;
            case End::CycleStop:
                rig.view.click(Control::Command5);
                break;
        }
        const bool run = c.clicks.front() == Control::yunxing;
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "journal"), run ? 1 : 0);
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "line health"), c.silent ? 1 : 0);
        EXPECT_TRUE(rig.logic.exitProblems().empty());

        // A report already in the line (the arrival of the move under way)
        // and one more event: nothing is handled, nothing is sent.
        const ControllerState before = rig.logic.state();
        const Text shown = rig.view.text(Control::zxian);
        rig.port.inject({75, 0, 200});
        rig.port.setRThreshold(1);  // even were events still raised
        rig.link.onSerialEvent();
        rig.loop.advance(1s);
        EXPECT_EQ(rig.logic.state().motionKind, before.motionKind);
        EXPECT_EQ(rig.logic.state().zPhase, before.zPhase);
        EXPECT_EQ(rig.view.text(Control::zxian), shown) << "no display moved";
        EXPECT_FALSE(rig.logic.t2().isActive());

        std::vector<Bytes> sent;
        for (std::size_t i = mark; i < rig.port.writes.size(); ++i)
            sent.push_back(rig.port.writes[i].bytes);
        const std::vector<Bytes> expected =
            c.end == End::Ok ? std::vector<Bytes>{{75, 16}, stop} : std::vector<Bytes>{stop};
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(rig.saw.frames().back().bytes, stop) << "the saw's last word is the Stop";
    }
}

// A position report that reaches the program while the exit's close waits for
// the Stop to leave: the arrival of the move under way, which handled would
// send the next move behind the Stop. A port may raise its receive event
// during that wait whether or not it keeps to the receive threshold.
TEST(ExitOrder, ReportDeliveredDuringTheDrainMovesNothing) {
    const Bytes stop{75, 17};
    const struct {
        const char* label;
        bool keepsThreshold;  // the port raises events only at threshold 1
        End end;
    } cases[] = {
        {"OK, port keeps the threshold", true, End::Ok},
        {"OK, port raises regardless", false, End::Ok},
        {"system end, port keeps the threshold", true, End::System},
        {"system end, port raises regardless", false, End::System},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::Rig rig;
        rig.load(testing::Rig::runSettings("2"));
        rig.connectLink();
        rig.view.click(Control::yunxing);
        rig.saw.faults.silent = true;  // the run stays on its first move, the Z lift
        rig.loop.advance(100ms);
        ASSERT_EQ(rig.logic.state().motionKind, MotionKind::CycleZ);
        const int liftCount = 2 * rig.logic.state().liftHeight;
        bool delivered = false;
        rig.port.onDrain = [&] {
            rig.port.inject({75, static_cast<std::uint8_t>(liftCount / 256),
                             static_cast<std::uint8_t>(liftCount % 256)});
            if (!c.keepsThreshold || rig.port.rThreshold() >= 1) {
                delivered = true;
                rig.link.onSerialEvent();
            }
        };
        const ControllerState before = rig.logic.state();
        const std::size_t mark = rig.port.writes.size();
        if (c.end == End::Ok) {
            rig.view.answers = {kAnswerOk};
            ASSERT_TRUE(rig.logic.confirmExit());
        } else {
            rig.logic.endBySystem();
        }
        EXPECT_EQ(delivered, !c.keepsThreshold) << "the receive threshold is 0 before the drain";
        std::vector<Bytes> sent;
        for (std::size_t i = mark; i < rig.port.writes.size(); ++i)
            sent.push_back(rig.port.writes[i].bytes);
        const std::vector<Bytes> expected =
            c.end == End::Ok ? std::vector<Bytes>{{75, 16}, stop} : std::vector<Bytes>{stop};
        EXPECT_EQ(sent, expected) << "nothing after the Stop";
        EXPECT_EQ(rig.logic.state().motionKind, before.motionKind) << "no arrival handled";
        EXPECT_EQ(rig.logic.state().zPhase, before.zPhase);
        EXPECT_TRUE(rig.logic.exitProblems().empty());
    }
}

// A Stop the driver has not taken when the drain's limit runs out is named
// for the log: the operator must look at the machine.
TEST(ExitOrder, StopNotTakenWithinTheDrainLimitIsNamed) {
    testing::Rig rig;
    rig.load(testing::Rig::runSettings("2"));
    rig.connectLink();
    rig.view.click(Control::zsds);
    rig.loop.advance(100ms);
    rig.port.drainSucceeds = false;
    rig.logic.endBySystem();
    ASSERT_EQ(rig.logic.exitProblems().size(), 1u);
    EXPECT_EQ(rig.logic.exitProblems()[0],
              "serial line: the Stop was not taken by the port's driver within 200 ms; stop the "
              "saw at the machine if it moves");
}

// While the exit question is open the saw stands (it was sent Pause): the
// title, the status the lab feed publishes and the time left say so, and
// the question's wait is not counted as motion. Cancel goes back to what was.
TEST(ExitOrder, TheExitQuestionShowsThePausedSaw) {
    const struct {
        const char* label;
        std::vector<Control> clicks;
        Activity going;
        const char* heldTitle;  // empty: "paused — slice 1 of 2"
    } cases[] = {
        {"run", {Control::yunxing}, Activity::Running, "Korva \u2014 paused \u2014 slice 1 of 2"},
        {"Z jog", {Control::zsds}, Activity::Jogging, "Korva \u2014 paused \u2014 jog Z"},
        {"paused run",
         {Control::yunxing, Control::Command4},
         Activity::Paused,
         "Korva \u2014 paused \u2014 slice 1 of 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::Rig rig;
        rig.load(testing::Rig::runSettings("2"));
        rig.connectLink();
        for (Control click : c.clicks) {
            rig.view.click(click);
            rig.loop.advance(300ms);
        }
        RunTracker& progress = rig.logic.progress();
        ASSERT_EQ(progress.status().activity, c.going);
        const std::optional<int> leftBefore = progress.status().secondsLeft;
        const Text titleBefore = rig.view.title;
        std::vector<Activity> published;
        progress.onStatusChanged = [&](const RunStatus& s) { published.push_back(s.activity); };
        std::optional<int> held;
        rig.view.whileOpen = [&](const Text&) {
            EXPECT_EQ(progress.status().activity, Activity::Paused);
            EXPECT_EQ(toUtf8(rig.view.title), std::string(c.heldTitle));
            held = progress.status().secondsLeft;
            rig.loop.advance(20s);  // the operator thinks it over
            EXPECT_EQ(progress.status().activity, Activity::Paused);
            EXPECT_EQ(progress.status().secondsLeft, held) << "the time left holds";
            EXPECT_EQ(toUtf8(rig.view.title), std::string(c.heldTitle));
        };
        rig.view.answers = {kAnswerCancel};
        ASSERT_FALSE(rig.logic.confirmExit());
        rig.view.whileOpen = nullptr;
        if (c.going != Activity::Paused) {
            ASSERT_FALSE(published.empty());
            EXPECT_EQ(published.front(), Activity::Paused) << "the lab hears of the pause";
        }
        EXPECT_EQ(progress.status().activity, c.going) << "Cancel: back to what was";
        EXPECT_EQ(progress.status().secondsLeft, held) << "the time left as it was";
        if (leftBefore) {
            ASSERT_TRUE(held.has_value());
            EXPECT_LE(std::abs(*held - *leftBefore), 1);
        }
        if (c.going != Activity::Running) {
            EXPECT_EQ(rig.view.title, titleBefore);
        }
        if (c.going == Activity::Running) {
            rig.loop.advance(3s);
            ASSERT_TRUE(progress.status().secondsLeft.has_value());
            EXPECT_LT(*progress.status().secondsLeft, *leftBefore) << "counting on";
            EXPECT_GT(*progress.status().secondsLeft, *leftBefore - 5);
        }
    }
}

// The record of the last-resort Stop follows the live motion: set from the
// first frame of a jog or a run, kept while paused, cleared by every stop.
TEST(ExitOrder, LastResortRecordFollowsTheMotion) {
    testing::Rig rig;
    rig.load(testing::Rig::runSettings("2"));
    rig.connectLink();
    const struct {
        Control start;
        Control end;
    } cases[] = {{Control::xz, Control::zzx}, {Control::yunxing, Control::Command5}};
    for (const auto& c : cases) {
        ASSERT_FALSE(last_stop::motionLive());
        rig.view.click(c.start);
        rig.loop.advance(200ms);
        EXPECT_TRUE(last_stop::motionLive());
        if (c.start == Control::yunxing) {
            rig.view.click(Control::Command4);
            EXPECT_TRUE(last_stop::motionLive()) << "a paused run is live";
        }
        rig.view.click(c.end);
        EXPECT_FALSE(last_stop::motionLive());
    }
    rig.view.click(Control::yunxing);
    EXPECT_TRUE(last_stop::motionLive());
    rig.port.unplug();
    rig.loop.advance(1ms);
    EXPECT_FALSE(last_stop::motionLive()) << "the line lost ends the motion";
    last_stop::reset();
}

}  // namespace
}  // namespace korva
