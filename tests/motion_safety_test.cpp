// The saw never moves, or keeps moving, unasked: late reports, grey polarity
// boxes, fractional slice numbers, a silent controller, a lost line and the
// Escape key, all in virtual time against the simulated saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using testing::utf8;

// Each test shares one rig with its state reference, and prepare() must run before any click.
class MotionSafety : public ::testing::Test {
  protected:
    void prepare(const std::string& settings = testing::Rig::runSettings("2")) {
        rig.load(settings);
        rig.connectLink();
        rig.view.clearMessages();
    }
    // The yunxing button being enabled is the test's sign that no motion is running.
    bool idle() { return rig.view.isEnabled(Control::yunxing); }
    bool runToEnd() {
        // Runs virtual time until the rig is idle and returns false if two virtual hours pass
        // first.
        return rig.loop.runUntil([this] { return idle(); }, 2h);
    }
    // A report already queued on the line when the motion ended: its bytes
    // wait and the receive event for them runs.
    void lateReport(std::int32_t count) {
        // Setting the threshold to 0 stops the port raising its own event, so the single
        // onSerialEvent call below is the only handling of the injected bytes.
        rig.port.setRThreshold(0);  // whatever the caller left, no event of its own
        rig.port.inject(
            {75, static_cast<std::uint8_t>(count / 256), static_cast<std::uint8_t>(count % 256)});
        rig.link.onSerialEvent();
    }
    std::vector<Text> displays() {
        std::vector<Text> out;
        for (Control c : {Control::xxian, Control::yxian, Control::zxian, Control::sycs})
            out.push_back(rig.view.text(c));
        return out;
    }
    // Only 6-byte writes are kept; the 2-byte frames such as 75, 15 and 75, 17 are skipped.
    std::vector<Bytes> movesSince(std::size_t from) {
        std::vector<Bytes> out;
        for (std::size_t i = from; i < rig.port.writes.size(); ++i) {
            if (rig.port.writes[i].bytes.size() == 6) out.push_back(rig.port.writes[i].bytes);
        }
        return out;
    }

    testing::Rig rig{200.0};
    // The reference is bound after rig is built because rig is declared first, and it follows
    // every later change to the logic's state.
    ControllerState& state = rig.logic.state();
};

// A late report changes nothing, whatever motion it was late for.
void expectIgnored(testing::Rig& rig, const std::function<void()>& late,
                   const std::function<std::vector<Text>()>& displays, const char* label) {
    // The state is copied before the late report so each field can be compared after it.
    const ControllerState before = rig.logic.state();
    const std::vector<Text> shown = displays();
    const std::size_t writes = rig.port.writes.size();
    late();
    const ControllerState& after = rig.logic.state();
    EXPECT_EQ(rig.port.writes.size(), writes) << label << ": nothing is sent";
    EXPECT_EQ(displays(), shown) << label;
    EXPECT_EQ(after.motionKind, before.motionKind) << label;
    EXPECT_EQ(after.reportCount, before.reportCount) << label;
    EXPECT_EQ(after.zCode, before.zCode) << label;
    EXPECT_EQ(after.xCode, before.xCode) << label;
    EXPECT_EQ(after.zPhase, before.zPhase) << label;
    EXPECT_EQ(after.xPhase, before.xPhase) << label;
    // Whatever was stopped stays stopped: t2() must not be restarted by the late report.
    EXPECT_FALSE(rig.logic.t2().isActive()) << label;
}

TEST_F(MotionSafety, LateReportAfterTheEndOfARunStartsNothing) {
    for (const char* slices : {"1", "2", "3"}) {
        SCOPED_TRACE(slices);
        // A separate rig per slice count gives each run fresh settings and an empty write log.
        testing::Rig local{200.0};
        local.load(testing::Rig::runSettings(slices));
        local.connectLink();
        local.view.click(Control::yunxing);
        ASSERT_TRUE(
            local.loop.runUntil([&] { return local.view.isEnabled(Control::yunxing); }, 2h));
        auto shown = [&] {
            std::vector<Text> out;
            for (Control c : {Control::xxian, Control::yxian, Control::zxian, Control::sycs})
                out.push_back(local.view.text(c));
            return out;
        };
        // 200 is the lift's arrival count of the next run's first move; 0
        // and 300 any other count.
        for (std::int32_t count : {200, 0, 300}) {
            expectIgnored(
                local,
                [&] {
                    local.port.inject({75, static_cast<std::uint8_t>(count / 256),
                                       static_cast<std::uint8_t>(count % 256)});
                    // 100 ms of virtual time lets the injected bytes be handled through the port's
                    // own receive path.
                    local.loop.advance(100ms);
                },
                shown, slices);
        }
        // The next run lifts with the box's upward code, not the partner.
        const std::size_t mark = local.port.writes.size();
        local.view.click(Control::yunxing);
        ASSERT_GT(local.port.writes.size(), mark);
        // The new run's first move uses code 122, the code zsds sends in the jog table.
        EXPECT_EQ(local.port.writes[mark].bytes, (Bytes{75, 122, 0, 100, 0, 30}));
    }
}

TEST_F(MotionSafety, LateReportAfterEachStopStartsNothing) {
    prepare();
    const struct {
        const char* label;
        Control start;
        Control stop;
    } cases[] = {
        {"cycle Stop during a traverse", Control::yunxing, Control::Command5},
        {"manual Stop during a Z jog", Control::zsds, Control::zzx},
        {"manual Stop during an X jog", Control::xy, Control::zzx},
    };
    for (const auto& c : cases) {
        rig.view.click(c.start);
        // Three virtual seconds put each start well into its motion before the stop.
        rig.loop.advance(3s);  // a Run is past its lift by now
        rig.view.click(c.stop);
        ASSERT_TRUE(idle()) << c.label;
        // 200, 4000 and 0 are fed in turn after each stop, and each must leave state, displays and
        // writes as they were.
        for (std::int32_t count : {200, 4000, 0})
            expectIgnored(
                rig, [&] { lateReport(count); }, [this] { return displays(); }, c.label);
    }
}

TEST_F(MotionSafety, GreyPolarityInTheFileKeepsTheBoxAndAValidCode) {
    const struct {
        // The axis number is written into the settings key, so Opposite1, Opposite2 and Opposite3
        // are each tried.
        int axis;  // 1..3
        Control box;
        int designState;
        std::uint8_t ControllerState::*code;
        std::uint8_t designCode;
    } cases[] = {
        {1, Control::Ck1, 1, &ControllerState::xCode, 8},
        {2, Control::Ck2, 0, &ControllerState::yCode, 89},
        {3, Control::Ck3, 0, &ControllerState::zCode, 122},
    };
    // These six values are exactly the codes the jog buttons send; any 6-byte move with another
    // code fails the check.
    const std::set<int> wireCodes{88, 8, 89, 7, 122, 12};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        testing::Rig local{200.0};
        std::string ini = testing::Rig::runSettings("2");
        const std::string key = "Opposite" + std::to_string(c.axis) + "=";
        const auto at = ini.find(key) + key.size();
        // Only the one character after the key's equals sign is replaced with 2, which the box
        // cannot hold as a checked or cleared state.
        ini.replace(at, 1, "2");
        local.load(ini);
        local.connectLink();
        EXPECT_EQ(local.view.checkValue(c.box), c.designState);
        // The box shows designState and the code is designCode, not a value taken from the 2 in
        // the file.
        EXPECT_EQ(local.logic.state().*c.code, c.designCode);

        local.view.click(Control::yunxing);
        ASSERT_TRUE(local.loop.runUntil([&] { return local.view.isEnabled(Control::yunxing); }, 2h))
            << "the run ends";
        int moves = 0;
        for (const auto& w : local.port.writes) {
            if (w.bytes.size() != 6) continue;
            ++moves;
            EXPECT_TRUE(wireCodes.contains(w.bytes[1])) << int(w.bytes[1]);
        }
        // A two-slice run sends 13 moves here, the same count the paused-run test expects.
        EXPECT_EQ(moves, 13);
        local.logic.onUnload();
        // onUnload writes the settings back, and the key must hold the box's state rather than the
        // 2 that was loaded.
        EXPECT_NE(local.dir.read("Configuration.ini").find(key + std::to_string(c.designState)),
                  std::string::npos)
            << "saved as the box stands";
    }
}

TEST_F(MotionSafety, PastedSliceNumberMustBeWhole) {
    prepare(testing::Rig::runSettings("3"));
    const struct {
        const char16_t* pasted;
        const char* after;
        int slicesLeft;
    } cases[] = {
        {u"1.5", "3", 3},
        {u"2.0", "3", 3},
        {u"1e1", "1e1", 10},  // a whole number the key filter lets through
        {u"2", "2", 2},
    };
    for (const auto& c : cases) {
        // Each case starts from 3, so a rejected paste is seen by the field and sycs showing 3
        // again.
        rig.view.paste(Control::ps, u"3");
        rig.view.clearMessages();
        rig.view.paste(Control::ps, c.pasted);
        EXPECT_EQ(utf8(rig.view.text(Control::ps)), c.after) << utf8(c.pasted);
        EXPECT_EQ(utf8(rig.view.text(Control::sycs)), c.after) << utf8(c.pasted);
        // 1e1 is taken as 10 slices, while 1.5 and 2.0 are refused without any message.
        EXPECT_EQ(state.slicesLeft, c.slicesLeft) << utf8(c.pasted);
        EXPECT_TRUE(rig.view.messages.empty()) << utf8(c.pasted);
    }

    // The budget counts the slices the cycle cuts: 1e1 slices of 1.00 mm cut
    // ten times.
    rig.view.paste(Control::ps, u"1e1");
    rig.view.click(Control::yunxing);
    ASSERT_TRUE(rig.view.messages.empty()) << utf8(rig.view.messages[0].text);
    ASSERT_TRUE(runToEnd());
    int cuts = 0;
    // Cuts are counted as moves with code 88, the xz code, so ten slices of 1e1 must give ten.
    for (const auto& m : movesSince(0)) cuts += m[1] == 88 ? 1 : 0;
    EXPECT_EQ(cuts, 10);
}

TEST_F(MotionSafety, StoredFractionIsBudgetedAsTheSlicesItCuts) {
    // 2.5 stored slices of 45 mm: the cycle cuts 2 (90 mm), within the budget.
    std::string ini = testing::Rig::runSettings("2.5", "40", "5");
    prepare(ini);
    // The stored 2.5 is read as 2 slices left, and the run starts with no message.
    ASSERT_EQ(state.slicesLeft, 2);
    rig.view.click(Control::yunxing);
    EXPECT_TRUE(rig.view.messages.empty()) << utf8(rig.view.messages[0].text);
    EXPECT_TRUE(rig.logic.motionLive());
}

TEST_F(MotionSafety, SilenceIsToldOnceAfterOneSecondAndTheMotionGoesOn) {
    prepare();
    std::vector<LineHealth> health;
    rig.logic.onLineHealthChanged = [&](LineHealth h) { health.push_back(h); };
    const struct {
        const char* label;
        Control start;
        Control stop;
    } cases[] = {{"jog", Control::xz, Control::zzx}, {"run", Control::yunxing, Control::Command5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        rig.view.notices.clear();
        rig.saw.faults.silent = false;
        rig.view.click(c.start);
        // The first 300 ms include an answered query, so the line starts out Answering.
        rig.loop.advance(300ms);  // the query at 300 ms is answered
        EXPECT_EQ(rig.logic.lineHealth(), LineHealth::Answering);
        rig.saw.faults.silent = true;
        // The saw goes quiet at 300 ms, and 970 ms later there is still no notice; the next 30 ms
        // make a full second and bring exactly one.
        rig.loop.advance(970ms);
        EXPECT_TRUE(rig.view.notices.empty()) << "not at 0.97 s";
        const std::size_t queries = rig.port.writes.size();
        rig.loop.advance(30ms);
        ASSERT_EQ(rig.view.notices.size(), 1u) << "at 1 s";
        EXPECT_EQ(rig.view.notices[0], Text(Form1Logic::kSilentNotice));
        EXPECT_EQ(rig.logic.lineHealth(), LineHealth::Silent);
        rig.loop.advance(5s);
        EXPECT_EQ(rig.view.notices.size(), 1u) << "once";
        // More than 150 further writes in five seconds show the polling carries on while the line
        // is silent.
        EXPECT_GT(rig.port.writes.size(), queries + 150) << "the poll goes on";
        EXPECT_TRUE(rig.logic.motionLive());

        // Reports come back, then stop again: told a second time.
        rig.saw.faults.silent = false;
        // One answer sets the line back to Answering, so the next second of silence brings a
        // second notice.
        rig.loop.advance(100ms);
        EXPECT_EQ(rig.logic.lineHealth(), LineHealth::Answering);
        rig.saw.faults.silent = true;
        rig.loop.advance(1100ms);
        EXPECT_EQ(rig.view.notices.size(), 2u);
        rig.view.click(c.stop);
    }
    EXPECT_EQ(health.front(), LineHealth::Answering);
    // Each case reports Silent twice, so both cases give four.
    EXPECT_TRUE(std::count(health.begin(), health.end(), LineHealth::Silent) == 4);
}

TEST_F(MotionSafety, APausedRunIsNotSupervisedAndASilentRunFinishesWhenAnswered) {
    prepare();
    rig.view.click(Control::yunxing);
    rig.loop.advance(2s);
    // The run is paused for ten seconds with no notice, because nothing is polled while paused.
    rig.view.click(Control::Command4);
    rig.loop.advance(10s);
    EXPECT_TRUE(rig.view.notices.empty()) << "a paused run does not poll";

    rig.view.click(Control::Command2);
    rig.saw.faults.silent = true;
    rig.loop.advance(3s);
    EXPECT_EQ(rig.view.notices.size(), 1u);
    rig.saw.faults.silent = false;
    // Once the saw answers again the run goes on by itself to the end, with sycs back at 2 and 13
    // moves sent.
    ASSERT_TRUE(runToEnd()) << "the run carries on by itself";
    EXPECT_EQ(utf8(rig.view.text(Control::sycs)), "2");
    EXPECT_EQ(movesSince(0).size(), 13u);
    EXPECT_EQ(rig.view.notices.size(), 1u);
}

TEST_F(MotionSafety, LostLineEndsTheMotionWithoutSendingAndTells) {
    prepare();
    int endedByLoss = 0;
    rig.logic.onMotionEndedByLineLoss = [&] { ++endedByLoss; };
    const struct {
        const char* label;
        std::vector<Control> clicks;
    } cases[] = {
        {"jog", {Control::yh}},
        {"run", {Control::yunxing}},
        {"paused run", {Control::yunxing, Control::Command4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        rig.view.notices.clear();
        // The port is attached again at the start of each case because the previous case unplugged
        // it.
        rig.port.attach(testing::kSawPort, &rig.saw);  // plugged in again
        for (Control click : c.clicks) {
            rig.view.click(click);
            rig.loop.advance(500ms);
        }
        ASSERT_TRUE(rig.logic.motionLive());
        // The last bytes sent and the notice text are taken before the unplug; the notice is built
        // from the three travel displays as they stood.
        const Bytes lastSent = rig.linkState.txBytes;
        const Text shown =
            Form1Logic::lostNotice(rig.view.text(Control::xxian), rig.view.text(Control::yxian),
                                   rig.view.text(Control::zxian));
        rig.port.unplug();
        rig.loop.advance(1ms);
        // No bytes go out after the loss, not even a Stop.
        EXPECT_EQ(rig.linkState.txBytes, lastSent) << "no Stop attempted";
        EXPECT_EQ(rig.view.notices, std::vector<Text>{shown});
        EXPECT_EQ(rig.logic.lineHealth(), LineHealth::Lost);
        EXPECT_TRUE(idle());
        EXPECT_FALSE(rig.view.isEnabled(Control::zzx));
        EXPECT_FALSE(rig.view.isEnabled(Control::Command5));
        EXPECT_FALSE(rig.logic.t2().isActive());
        EXPECT_FALSE(state.running);
        EXPECT_FALSE(rig.logic.motionLive());
        EXPECT_EQ(utf8(rig.view.text(Control::yxian)), "0.00");
        rig.loop.advance(5s);
        // After a loss the line is Lost, not Silent, so five more seconds bring no silence notice.
        EXPECT_EQ(rig.view.notices.size(), 1u) << "no silence notice follows";
    }
    EXPECT_EQ(endedByLoss, 3);

    // Still unplugged: Run says so; plugged in again, Run opens the port.
    rig.view.clearMessages();
    rig.view.click(Control::xz);
    // With the port still unplugged a jog gives the connection message; once it is attached again,
    // yunxing opens the port and starts.
    EXPECT_EQ(rig.view.messageTexts(), std::vector<Text>{u"Connecting equipment fail"});
    rig.port.attach(testing::kSawPort, &rig.saw);
    rig.view.click(Control::yunxing);
    EXPECT_TRUE(rig.port.portOpen());
    EXPECT_TRUE(rig.logic.motionLive());
    rig.loop.advance(100ms);
    EXPECT_EQ(rig.logic.lineHealth(), LineHealth::Answering);
}

TEST_F(MotionSafety, LostLineAtIdleShowsNothing) {
    prepare();
    rig.view.click(Control::xz);
    // Starting and stopping a jog leaves the port open with nothing moving, so the unplug happens
    // at idle.
    rig.view.click(Control::zzx);  // idle with the port open
    ASSERT_TRUE(rig.port.portOpen());
    rig.port.unplug();
    rig.loop.advance(10ms);
    // A loss at idle shows neither a notice nor a message but still sets the line to Lost.
    EXPECT_TRUE(rig.view.notices.empty());
    EXPECT_TRUE(rig.view.messages.empty());
    EXPECT_EQ(rig.logic.lineHealth(), LineHealth::Lost);
    EXPECT_TRUE(idle());
}

TEST_F(MotionSafety, EscapeClicksTheEnabledStopOrNothing) {
    prepare();
    const struct {
        const char* label;
        std::vector<Control> clicks;
        bool sendsStop;
    } cases[] = {
        {"idle", {}, false},
        {"jog", {Control::zsdx}, true},
        {"run", {Control::yunxing}, true},
        {"paused run", {Control::yunxing, Control::Command4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (Control click : c.clicks) {
            rig.view.click(click);
            rig.loop.advance(500ms);
        }
        const std::size_t mark = rig.port.writes.size();
        // Escape is called straight on the logic, and the writes after the mark are exactly what
        // it sent.
        rig.logic.onEscape();
        std::vector<Bytes> sent;
        for (std::size_t i = mark; i < rig.port.writes.size(); ++i)
            sent.push_back(rig.port.writes[i].bytes);
        const std::vector<Bytes> expected =
            c.sendsStop ? std::vector<Bytes>{{75, 17}} : std::vector<Bytes>{};
        EXPECT_EQ(sent, expected);
        EXPECT_TRUE(idle());
        EXPECT_FALSE(rig.logic.motionLive());
        EXPECT_FALSE(rig.logic.t2().isActive());
        if (c.sendsStop) {
            EXPECT_EQ(rig.port.rThreshold(), 0) << "receive events off";
        }
    }
}

}  // namespace
}  // namespace korva
