/*
 * Checks how the speed entry fields drive the controller's speed parameters through a fake window:
 * typing keys one at a time, pasting text, and clearing. Each test types or pastes into a field of
 * `view`, then reads the parameter from `state`, the field text, or the recorded message boxes.
 * Key presses pass through the controller's key filter before the fake applies them, while pastes
 * bypass it and go through the paste check instead. Every text change then fires the field's
 * change handler synchronously, so each assertion sees the state right after that keystroke or
 * paste.
 */
#include <gtest/gtest.h>

#include "support/rig.h"

namespace korva {
namespace {

using testing::utf8;

// Members are bound in declaration order before the constructor body runs, so `view` and `state`
// refer into `rig` and stay valid once `rig.load()` has run.
class SpeedFieldsTest : public ::testing::Test {
  protected:
    SpeedFieldsTest() { rig.load(); }
    testing::Rig rig;
    testing::FakeView& view = rig.view;
    ControllerState& state = rig.logic.state();
};

// Sends each key as a separate `type` call so the parameter can be recorded after every
// intermediate text ("1", "1.", "1.5", "1.55").
TEST_F(SpeedFieldsTest, TypingSetsTheParameterKeystrokeByKeystroke) {
    std::vector<int> seen;
    for (char16_t key : std::u16string(u"1.55")) {
        view.type(Control::Xqsedu, std::u16string(1, key));
        seen.push_back(state.xCutSpeed);
    }
    EXPECT_EQ(seen, (std::vector<int>{300, 300, 200, 193}));
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(SpeedFieldsTest, OverTheLimitShowsTheAxisMessageAndSetsTheLimitBack) {
    const struct {
        Control field;
        const char16_t* typed;
        const char* message;
        const char* setBack;
        // A pointer to member lets one loop read a different `ControllerState` field for each
        // case.
        std::int16_t ControllerState::*parameter;
        int parameterAfter;
    } cases[] = {
        {Control::Xsedu, u"500", "input data should be between 0.01 and 50", "50",
         &ControllerState::xMoveSpeed, 6},
        {Control::Zsudu, u"25", "input data should be between 0.01and 20", "20",
         &ControllerState::zMoveSpeed, 15},
        {Control::Yqsudu, u"60", "input data should be between 0.01and 50", "50",
         &ControllerState::yMoveSpeed, 6},
        {Control::Ysudu, u"51", "input data should be between 0.01 and 50", "50",
         &ControllerState::yCutSpeed, 6},
        {Control::Zqsudu, u"21", "input data should be between 0.01and 20", "20",
         &ControllerState::zCutSpeed, 15},
        {Control::Xqsedu, u"99", "input data should be between 0.01 and 50", "50",
         &ControllerState::xCutSpeed, 6},
    };
    for (const auto& c : cases) {
        view.clearMessages();
        view.type(c.field, c.typed);
        // ASSERT stops the test before `messages[0]` is read when no box, or more than one box,
        // was shown.
        ASSERT_EQ(view.messages.size(), 1u) << controlName(c.field);
        // Each case's expected text is compared exactly, spacing included, so the two axis limits
        // are checked with their own wording.
        EXPECT_EQ(utf8(view.messages[0].text), c.message);
        EXPECT_EQ(utf8(view.text(c.field)), c.setBack);
        EXPECT_EQ(state.*c.parameter, c.parameterAfter);
    }
    // 5 then 0 in Xsedu gave 60 then 6 before the third key.
    view.clear(Control::Xsedu);
    // Xsedu still holds "50" from the first case, and the clear above is needed; otherwise "5"
    // would be appended to that text.
    view.type(Control::Xsedu, u"5");
    EXPECT_EQ(state.xMoveSpeed, 60);
}

// Each case types whole strings key by key; the expected text is what remains after the handler
// rejects a key, e.g. "12." ends as "12".
TEST_F(SpeedFieldsTest, RefusedShapesRestoreTheTextBeforeTheKeystroke) {
    const struct {
        const char16_t* typed;
        const char* text;
    } cases[] = {
        {u"05", "0"}, {u".", ""},        {u"12.", "12"},    {u"1..", "1."},
        {u"00", "0"}, {u"0.05", "0.05"}, {u"7.25", "7.25"}, {u"1.5.", "1.5"},
    };
    for (const auto& c : cases) {
        // `clear` pastes empty text, so every case starts from an empty field whatever the
        // previous one left.
        view.clear(Control::Xsedu);
        view.type(Control::Xsedu, c.typed);
        EXPECT_EQ(utf8(view.text(Control::Xsedu)), c.text) << utf8(c.typed);
    }
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(SpeedFieldsTest, KeyFilterLetsOnlyDigitsPointAndControlKeysThrough) {
    // Only the "1" survives; the filter drops every other key here, and the fake view skips keys
    // the filter turns into 0.
    view.type(Control::Xsedu, u"-+/e E,a1");
    EXPECT_EQ(utf8(view.text(Control::Xsedu)), "1");
    // Backspace reaches the fake view as key code 8, which removes the last character.
    view.backspace(Control::Xsedu);
    EXPECT_EQ(utf8(view.text(Control::Xsedu)), "");
}

TEST_F(SpeedFieldsTest, ZeroAndClearingKeepTheParameter) {
    view.type(Control::Xsedu, u"0.05");
    EXPECT_EQ(state.xMoveSpeed, 6000);
    view.clear(Control::Xsedu);
    view.type(Control::Xsedu, u"0.01");
    EXPECT_EQ(state.xMoveSpeed, 30000);
    view.clear(Control::Xsedu);
    // "0.00" and clearing the field are both expected to keep the last accepted value (30000 from
    // "0.01") rather than set a new one.
    view.type(Control::Xsedu, u"0.00");
    EXPECT_EQ(state.xMoveSpeed, 30000);
    view.clear(Control::Xsedu);
    EXPECT_EQ(state.xMoveSpeed, 30000);
}

TEST_F(SpeedFieldsTest, PastingARefusedShapeRestoresTheTextBeforeTheLastKey) {
    view.type(Control::Ysudu, u"12");
    // A paste replaces the whole text, so "05" is refused and the field falls back to "1", not to
    // the "12" shown before the paste.
    view.paste(Control::Ysudu, u"05");
    EXPECT_EQ(utf8(view.text(Control::Ysudu)), "1");
    EXPECT_EQ(state.yCutSpeed, 300);
}

// Pastes skip the key filter, so these texts reach the paste check and change handler unfiltered,
// including control characters and text longer than the field.
TEST_F(SpeedFieldsTest, HostileTextsNeverLeaveTheParameterRange) {
    const struct {
        Control field;
        std::int16_t ControllerState::*parameter;
        int lowest;
    } fields[] = {{Control::Xsedu, &ControllerState::xMoveSpeed, 6},
                  {Control::Yqsudu, &ControllerState::yMoveSpeed, 6},
                  {Control::Zsudu, &ControllerState::zMoveSpeed, 15},
                  {Control::Xqsedu, &ControllerState::xCutSpeed, 6},
                  {Control::Ysudu, &ControllerState::yCutSpeed, 6},
                  {Control::Zqsudu, &ControllerState::zCutSpeed, 15}};
    // Three hundred nines; the fake view cuts a paste to the field's 4 characters before the paste
    // check sees it.
    const std::u16string longText(300, u'9');
    for (const auto& f : fields) {
        for (const std::u16string text :
             {u"", u" ", u"-5", u"+5", u"1e3", u"1e400", u"abc", u".", u"0.001", u"1\u0001",
              u"\u0008", u"9999", u" 12", u"1-2", longText.c_str()}) {
            view.clear(f.field);
            view.type(f.field, u"5");  // a known good value first
            const int before = state.*f.parameter;
            EXPECT_NO_THROW(view.paste(f.field, text));
            const int after = state.*f.parameter;
            // A paste may leave the parameter unchanged or set it, but any new value must lie
            // between the axis's lowest value and 30000.
            EXPECT_TRUE(after == before || (after >= f.lowest && after <= 30000))
                << controlName(f.field) << " " << utf8(text) << " gave " << after;
        }
    }
    view.clear(Control::Zqsudu);
    view.paste(Control::Zqsudu, longText);  // the field holds 4 characters: 9999
    EXPECT_EQ(state.zCutSpeed, 15);
}

}  // namespace
}  // namespace korva
