// The program's end, in virtual time against the simulated saw: the Stop is
// written before anything that only watches the saw hears of the end, and
// nothing from the line moves the saw after it.
#include <gtest/gtest.h>

#include <algorithm>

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
            EXPECT_EQ(rig.port.writes.back().bytes, stop) << who << " came before the Stop";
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

}  // namespace
}  // namespace korva
