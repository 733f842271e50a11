/*
 * Starts a run through the Rig's fake view, port and logic. Each case loads settings for a
 * two-slice run, connects the link, changes entries and clicks yunxing, then checks the messages,
 * port writes, controller state and which controls are enabled. A refused start must leave the
 * window as it was, which a Snapshot taken before the click and compared after it checks. An
 * accepted start opens the port, writes two frames and locks the window.
 */
#include <gtest/gtest.h>

#include "support/rig.h"

namespace korva {
namespace {

using testing::utf8;

// A window ready to run two slices, with one entry changed per case.
class RunStartTest : public ::testing::Test {
  protected:
    // Messages are cleared last, so anything shown while loading or connecting is not counted as a
    // refusal.
    RunStartTest() {
        rig.load(testing::Rig::runSettings("2"));
        rig.connectLink();
        view.clearMessages();
    }
    // Everything the refusal must leave as it was.
    struct Snapshot {
        // One flag per control, indexed by Control values from 0 to kControlCount - 1.
        std::vector<bool> enabled;
        ControllerState state;
        std::size_t writes;
        bool polling;
    };
    Snapshot snapshot() {
        Snapshot s{{}, rig.logic.state(), rig.port.writes.size(), rig.logic.t2().isActive()};
        for (std::size_t i = 0; i < kControlCount; ++i)
            s.enabled.push_back(view.isEnabled(static_cast<Control>(i)));
        return s;
    }
    // Compares the enabled flags, the write count, whether t2 is active, and only motionKind,
    // running and liftHeight from the state. Field texts are not compared, so a refusal may reset
    // a text and still pass.
    void expectUnchanged(const Snapshot& before, const std::string& label) {
        const Snapshot after = snapshot();
        EXPECT_EQ(after.enabled, before.enabled) << label;
        EXPECT_EQ(after.writes, before.writes) << label;
        EXPECT_EQ(after.polling, before.polling) << label;
        EXPECT_EQ(after.state.motionKind, before.state.motionKind) << label;
        EXPECT_EQ(after.state.running, before.state.running) << label;
        EXPECT_EQ(after.state.liftHeight, before.state.liftHeight) << label;
    }
    testing::Rig rig;
    testing::FakeView& view = rig.view;
};

TEST_F(RunStartTest, RefusalsInOrderEachWithItsMessage) {
    // The message shown is the one from the first check that fails. Emptying both Xsedu and chang
    // gives the X speed message, and Zqsudu "0" with Yqsudu empty gives the Y one, so X is checked
    // before the length and Y before Z.
    const struct {
        std::vector<std::pair<Control, const char16_t*>> entries;
        const char16_t* message;
    } cases[] = {
        {{{Control::Xqsedu, u""}}, u"please confirm the X axis speed"},
        {{{Control::Xsedu, u""}, {Control::chang, u""}}, u"please confirm the X axis speed"},
        {{{Control::Ysudu, u""}}, u"please confirm the Y axis speed"},
        {{{Control::Zqsudu, u"0"}}, u"please confirm the Z axis speed"},
        {{{Control::Zqsudu, u"0"}, {Control::Yqsudu, u""}}, u"please confirm the Y axis speed"},
        {{{Control::chang, u""}}, u"please checked the (Length) date "},
        {{{Control::zhi, u""}}, u"please checked the (Diameter) date "},
        {{{Control::pk, u"0"}}, u"please checked the (Cut Width) date"},
        {{{Control::daog, u""}}, u"please checked the (Lift Height) date "},
        {{{Control::daos, u"0"}}, u"please checked the (Cut Depth) date"},
        {{{Control::hd, u"0"}}, u"please checked the (Blade Kerf) date"},
        {{{Control::ps, u"101"}, {Control::pk, u"0.8"}, {Control::hd, u"0.2"}},
         u"Cutting too many tablets"},
        {{{Control::ps, u"00"}}, u"slice number cannot be zero"},
    };
    // A fresh Rig per case keeps one case's edits out of the next, unlike reusing the fixture's
    // rig.
    for (const auto& c : cases) {
        testing::Rig rig;
        rig.load(testing::Rig::runSettings("2"));
        rig.connectLink();
        // Entries set straight into the fields, past their validators, as a
        // damaged settings file or an earlier session could leave them.
        for (const auto& [field, text] : c.entries) {
            // The view's events are detached around setText so no validator or handler reacts,
            // then reattached so the click below reaches rig.logic.
            rig.logic.state().fieldsReady = 0;
            rig.view.setEvents(nullptr);
            rig.view.setText(field, text);
            rig.view.setEvents(&rig.logic);
        }
        rig.view.clearMessages();
        const std::size_t writes = rig.port.writes.size();
        rig.view.click(Control::yunxing);
        EXPECT_EQ(rig.view.messageTexts(), std::vector<Text>{c.message}) << utf8(c.message);
        EXPECT_EQ(rig.port.writes.size(), writes);
        EXPECT_TRUE(rig.view.isEnabled(Control::yunxing));
        EXPECT_FALSE(rig.logic.t2().isActive());
    }
}

// Each text is placed past the validators, so the refusal comes from the run start itself. The run
// start also writes "0" into ps and sycs while the snapshot stays unchanged.
TEST_F(RunStartTest, EmptyOrZeroSliceNumberIsRefusedAndSetToZero) {
    for (const char16_t* text : {u"", u"0", u"0.1", u"-3"}) {
        view.setEvents(nullptr);
        view.setText(Control::ps, text);
        view.setEvents(&rig.logic);
        view.clearMessages();
        const Snapshot before = snapshot();
        view.click(Control::yunxing);
        EXPECT_EQ(view.messageTexts(), std::vector<Text>{u"slice number cannot be zero"})
            << utf8(text);
        EXPECT_EQ(utf8(view.text(Control::ps)), "0");
        EXPECT_EQ(utf8(view.text(Control::sycs)), "0");
        expectUnchanged(before, utf8(text));
    }
}

TEST_F(RunStartTest, NotConnectedOrPortThatWillNotOpenChangesNothing) {
    rig.linkState.connected = false;
    Snapshot before = snapshot();
    view.click(Control::yunxing);
    EXPECT_EQ(view.messageTexts(), std::vector<Text>{u"Connecting equipment fail"});
    expectUnchanged(before, "not connected");

    // Connected again, but with the port refusing to open: the same message appears, and still
    // nothing is written or locked.
    rig.linkState.connected = true;
    rig.port.setOpenFails(true);
    view.clearMessages();
    before = snapshot();
    view.click(Control::yunxing);
    EXPECT_EQ(view.messageTexts(), std::vector<Text>{u"Connecting equipment fail"});
    expectUnchanged(before, "port will not open");
}

TEST_F(RunStartTest, ConvertsEntriesIntoDeviceUnits) {
    // Traced from the table: lift "1" gives 100 and depth "0.5" gives 50, and liftPlusDepth is
    // their sum, 150. Length "20" gives 2000. yStep is (cutWidth + kerf) * 100, so 0.8 + 0.2 gives
    // 100 and 1 + 1 gives 200. ".575" gives 58 as a lift but 57 as a length, so the two are not
    // rounded alike.
    const struct {
        const char16_t *lift, *depth, *length, *cutWidth, *kerf;
        int liftHeight, cutDepth, liftPlusDepth, cutLength, yStep;
    } cases[] = {
        {u"1", u"0.5", u"20", u"0.8", u"0.2", 100, 50, 150, 2000, 100},
        {u".575", u"1", u".575", u"0.8", u"0.2", 58, 100, 158, 57, 100},
        {u"100", u"100", u"200", u"1", u"1", 10000, 10000, 20000, 20000, 200},
    };
    for (const auto& c : cases) {
        testing::Rig rig;
        rig.load(testing::Rig::runSettings("2"));
        rig.connectLink();
        rig.view.paste(Control::daog, c.lift);
        rig.view.paste(Control::daos, c.depth);
        rig.view.paste(Control::chang, c.length);
        rig.view.paste(Control::pk, c.cutWidth);
        rig.view.paste(Control::hd, c.kerf);
        rig.view.paste(Control::ps, u"2");
        rig.view.clearMessages();
        rig.view.click(Control::yunxing);
        ASSERT_TRUE(rig.view.messages.empty()) << utf8(rig.view.messages[0].text);
        const ControllerState& s = rig.logic.state();
        EXPECT_EQ(
            (std::vector<int>{s.liftHeight, s.cutDepth, s.liftPlusDepth, s.cutLength, s.yStep}),
            (std::vector<int>{c.liftHeight, c.cutDepth, c.liftPlusDepth, c.cutLength, c.yStep}))
            << utf8(c.lift);
    }
}

TEST_F(RunStartTest, BudgetOfExactlyOneHundredPasses) {
    // With the loaded settings, "100" still starts the run, while the refusal table's "101" with
    // its cut width and kerf ends in "Cutting too many tablets".
    view.paste(Control::ps, u"100");
    view.click(Control::yunxing);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(rig.logic.t2().isActive());
}

TEST_F(RunStartTest, RunLocksTheWindowOpensThePortAndSendsTheLift) {
    ASSERT_FALSE(rig.port.portOpen());
    // Set to 0 first, so the 1 read after the click can only come from the run start.
    rig.port.setRThreshold(0);
    view.click(Control::yunxing);
    EXPECT_TRUE(rig.port.portOpen());
    EXPECT_EQ(rig.port.rThreshold(), 1);
    ASSERT_EQ(rig.port.writes.size(), 2u);
    const std::int16_t zMove = rig.logic.state().zMoveSpeed;
    // The last byte is the low 8 bits of zMoveSpeed, since the cast keeps only those.
    EXPECT_EQ(rig.port.writes[0].bytes,
              (Bytes{75, 122, 0, 100, 0, static_cast<std::uint8_t>(zMove)}));
    EXPECT_EQ(rig.port.writes[1].bytes, (Bytes{75, 15}));
    EXPECT_TRUE(rig.logic.state().zFromZero);
    EXPECT_TRUE(rig.logic.state().running);
    EXPECT_EQ(rig.logic.state().motionKind, MotionKind::CycleZ);
    // Checked one control at a time, so a failure names the control through controlName.
    for (Control c : {Control::yunxing, Control::Frame1, Control::Frame3, Control::Frame6,
                      Control::Frame7, Control::xz, Control::xy, Control::yq, Control::yh,
                      Control::zsds, Control::zsdx, Control::Command2, Control::zzx}) {
        EXPECT_FALSE(view.isEnabled(c)) << controlName(c);
    }
    for (Control c : {Control::Command4, Control::Command5, Control::Frame8}) {
        EXPECT_TRUE(view.isEnabled(c)) << controlName(c);
    }
}

}  // namespace
}  // namespace korva
