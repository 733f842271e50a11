/*
 * Exercises the sample entry fields through the Rig's fake view. Pasting or typing into a field
 * runs its key filter and validator, which may show a message and write a fallback text back.
 * Changes to the width, cut width or kerf recompute the slice count shown in ps and sycs and held
 * in slicesLeft. Tests that need a particular cut width and kerf build their own Rig from a short
 * settings text; the others share the fixture loaded with defaults. A fallback written by one
 * validator runs the validators again, so edits are checked one after another.
 */
#include <gtest/gtest.h>

#include "support/rig.h"

namespace korva {
namespace {

using testing::utf8;

class SampleFieldsTest : public ::testing::Test {
  protected:
    SampleFieldsTest() { rig.load(); }
    testing::Rig rig;
    testing::FakeView& view = rig.view;
    ControllerState& state = rig.logic.state();
};

// Loads cut width and kerf, then enters the width as the operator would.
struct SliceCount {
    std::string slices;
    std::vector<Text> messages;
};
// Builds a fresh Rig whose settings give Wide and Thickness, pastes the width into zhi, and
// returns what ps then shows together with the messages raised on the way.
SliceCount countFor(const char* width, const char* cutWidth, const char* kerf) {
    testing::Rig rig;
    rig.load(std::string("[mbcz]\nWide=") + cutWidth + "\nThickness=" + kerf +
             "\nRectangular=True\n");
    rig.view.paste(Control::zhi, testing::fromAscii(width));
    return {utf8(rig.view.text(Control::ps)), rig.view.messageTexts()};
}

TEST(SliceCount, NearExactMultiples) {
    // Traced: 30 / (0.1 + 0.2) gives 100 but 30 / 0.3 gives 99. 0.7 / 0.1 gives 7, 100 / (0.1 +
    // 0.1) gives 500, 0 / 1 gives 0 and 50 / (0.8 + 0.2) gives 50. The first two pin the result
    // near an exact multiple.
    const struct {
        const char *width, *cutWidth, *kerf, *slices;
    } cases[] = {
        {"30", "0.3", "0", "99"},     {"30", "0.1", "0.2", "100"}, {"0.7", "0.1", "0", "7"},
        {"100", "0.1", "0.1", "500"}, {"0", "1", "0", "0"},        {"50", "0.8", "0.2", "50"},
    };
    for (const auto& c : cases) {
        const SliceCount result = countFor(c.width, c.cutWidth, c.kerf);
        EXPECT_EQ(result.slices, c.slices) << c.width << "/(" << c.cutWidth << "+" << c.kerf << ")";
        EXPECT_TRUE(result.messages.empty());
    }
}

TEST(SliceCount, TooManySlicesEndsAtZero) {
    testing::Rig rig;
    // 100 / (0.1 + 0.09) is above 526, past the 500 that SliceNumberValidator accepts, so the
    // count is refused and both displays and slicesLeft end at 0.
    rig.load("[mbcz]\nWide=0.1\nThickness=0.09\nRectangular=True\n");
    rig.view.paste(Control::zhi, u"100");
    EXPECT_EQ(rig.view.messageTexts(), std::vector<Text>{u"Dicing too much"});
    EXPECT_EQ(utf8(rig.view.text(Control::ps)), "0");
    EXPECT_EQ(utf8(rig.view.text(Control::sycs)), "0");
    EXPECT_EQ(rig.logic.state().slicesLeft, 0);
}

TEST_F(SampleFieldsTest, SliceNumberValidator) {
    // Each case starts from a valid "7" so the fallback shows. A pasted "2.5" is refused and 7
    // stays. 500 is taken and 501 is not, and "1e3" reads as 1000. 32768, an empty text and "abc"
    // fall back to 1 with an error.
    const struct {
        const char16_t* text;
        const char* message;
        const char* after;
        int slicesLeft;
    } cases[] = {
        {u"500", nullptr, "500", 500},
        {u"501", "Dicing too much", "0", 0},
        {u"32768", "input data error", "1", 1},
        {u"", "input data error", "1", 1},
        {u"2.5", nullptr, "7", 7},  // a pasted fraction is dropped like a typed "."
        {u"abc", "input data error", "1", 1},
        {u"1e3", "Dicing too much", "0", 0},
    };
    for (const auto& c : cases) {
        view.paste(Control::ps, u"7");
        view.clearMessages();
        view.paste(Control::ps, c.text);
        if (c.message) {
            EXPECT_EQ(view.messageTexts(), std::vector<Text>{testing::fromAscii(c.message)})
                << utf8(c.text);
        } else {
            EXPECT_TRUE(view.messages.empty()) << utf8(c.text);
        }
        EXPECT_EQ(utf8(view.text(Control::ps)), c.after);
        EXPECT_EQ(utf8(view.text(Control::sycs)), c.after);
        EXPECT_EQ(state.slicesLeft, c.slicesLeft) << utf8(c.text);
    }
}

// The slice number as the operator and the program set it, one edit after
// the other: the key filter's rule holds for what the operator types or
// pastes; the counts the program writes (negative ones, 1E+07) and the
// stored texts go through the validator as any text does, and the count keeps
// following the width, the cut width and the kerf.
TEST(SliceNumber, TypedPastedAndProgramSetTexts) {
    // The steps share one Rig loaded with Wide=1 and Thickness=0, so each expected count follows
    // from the state the earlier steps left.
    enum class By { Type, Paste };
    const struct Step {
        By by;
        Control field;
        const char16_t* text;
        const char* slices;  // ps and sycs afterwards
        int slicesLeft;
        std::vector<Text> messages;
    } steps[] = {
        {By::Paste, Control::ps, u"2.5", "", 0, {}},  // refused whole: the file had no Quantity
        {By::Type, Control::ps, u".", "", 0, {}},
        {By::Paste, Control::zhi, u"30", "30", 30, {}},
        {By::Paste, Control::hd, u"-2", "-30", -30, {}},  // 30 / (1 - 2)
        {By::Paste, Control::hd, u"0", "30", 30, {}},
        {By::Paste, Control::zhi, u"100", "100", 100, {}},
        {By::Paste, Control::pk, u"1e-5", "1", 1, {u"input data error"}},  // 1E+07 slices
        {By::Paste, Control::pk, u"2", "50", 50, {}},
        {By::Paste, Control::ps, u"1.5", "50", 50, {}},
        {By::Type, Control::ps, u"1.", "0", 0, {u"Dicing too much"}},  // 501; the stop dropped
        {By::Paste, Control::zhi, u"10", "5", 5, {}},
        {By::Paste, Control::ps, u"12", "12", 12, {}},
    };
    testing::Rig rig;
    rig.load("[mbcz]\nWide=1\nThickness=0\nRectangular=True\n");
    ASSERT_TRUE(rig.view.messages.empty());
    // Traced: width 30 over a pitch of 1 gives 30, and width 100 with kerf 0 gives 100. A cut
    // width of 1e-5 would give 1E+07, which is refused to 1. A cut width of 2 gives 50. Typing
    // "1." after "50" makes 501, refused to 0. Width 10 over 2 gives 5.
    for (const Step& step : steps) {
        const std::string what = std::string(step.by == By::Type ? "type " : "paste ") +
                                 std::string(controlName(step.field)) + " " + utf8(step.text);
        rig.view.clearMessages();
        if (step.by == By::Type) {
            rig.view.type(step.field, step.text);
        } else {
            rig.view.paste(step.field, step.text);
        }
        EXPECT_EQ(rig.view.messageTexts(), step.messages) << what;
        EXPECT_EQ(utf8(rig.view.text(Control::ps)), step.slices) << what;
        EXPECT_EQ(utf8(rig.view.text(Control::sycs)), step.slices) << what;
        EXPECT_EQ(rig.logic.state().slicesLeft, step.slicesLeft) << what;
    }
}

TEST(SliceNumber, StoredTextsGoThroughTheValidator) {
    const struct {
        const char* stored;
        const char* slices;
        int slicesLeft;
        std::vector<Text> messages;
    } cases[] = {
        {"2.5", "2.5", 2, {}},
        {"-3", "-3", -3, {}},
        {"1E+07", "1", 1, {u"input data error"}},
        {"600", "0", 0, {u"Dicing too much"}},
    };
    for (const auto& c : cases) {
        testing::Rig rig;
        // Only Quantity is stored. Stored "2.5" and "-3" are kept as text while slicesLeft gets 2
        // and -3, unlike the pasted "2.5" in TypedPastedAndProgramSetTexts, which is refused
        // whole.
        rig.load(std::string("[mbcz]\nQuantity=") + c.stored + "\n");
        EXPECT_EQ(rig.view.messageTexts(), c.messages) << c.stored;
        EXPECT_EQ(utf8(rig.view.text(Control::ps)), c.slices) << c.stored;
        EXPECT_EQ(utf8(rig.view.text(Control::sycs)), c.slices) << c.stored;
        EXPECT_EQ(rig.logic.state().slicesLeft, c.slicesLeft) << c.stored;
    }
}

TEST_F(SampleFieldsTest, EmptyLimitAndFailurePathsPerField) {
    // A cut width and a width are set first, so the kerf and cut width cases have a slice count to
    // compute.
    view.paste(Control::pk, u"1");
    state.widthText = u"50";  // a width the slice count can use
    // Each case starts from "5". daog and chang accept an empty text. daos, hd and pk answer
    // "blank"; daos falls back to 1, while hd and pk stay empty. Above a limit (100 for daog and
    // pk, 200 for chang, 10 for hd), the limit is written back, and a non-number gives 1.
    const struct {
        Control field;
        const char16_t* text;
        std::vector<Text> messages;
        const char* after;
    } cases[] = {
        {Control::daog, u"", {}, ""},
        {Control::daos, u"", {u"input data cannot be blank"}, "1"},
        {Control::daog, u"101", {u"input data cannot be more than 100"}, "100"},
        {Control::daos, u"100", {}, "100"},
        {Control::daog, u"x", {u"input data must be a number"}, "1"},
        {Control::daos, u"1e", {u"input data must be a number"}, "1"},
        {Control::chang, u"201", {u"input data cannot be more than 200"}, "200"},
        {Control::chang, u"", {}, ""},
        {Control::chang, u"e", {u"input data must be a number"}, "1"},
        {Control::hd, u"", {u"input data cannot be blank"}, ""},
        {Control::hd, u"11", {u"input data cannot be more than 10"}, "10"},
        {Control::pk, u"101", {u"input data cannot be more than 100"}, "100"},
        {Control::pk, u"", {u"input data cannot be blank"}, ""},
    };
    // Option3 keeps chang visible for the chang cases, as ShapeOptionsSwitchLabelsAndCutLength
    // shows.
    view.setSelected(Control::Option3, true);
    for (const auto& c : cases) {
        view.paste(c.field, u"5");
        view.clearMessages();
        view.paste(c.field, c.text);
        EXPECT_EQ(view.messageTexts(), c.messages) << controlName(c.field) << " " << utf8(c.text);
        EXPECT_EQ(utf8(view.text(c.field)), c.after) << controlName(c.field) << " " << utf8(c.text);
    }
}

TEST_F(SampleFieldsTest, BlockLengthBecomesTheCutLengthAlsoAfterTheSetBack) {
    view.setSelected(Control::Option3, true);
    view.paste(Control::chang, u"200");
    EXPECT_EQ(utf8(state.cutLengthText), "200");
    EXPECT_TRUE(view.messages.empty());
    // 201 is refused and 200 written back, and cutLengthText follows that set-back.
    view.paste(Control::chang, u"201");
    EXPECT_EQ(utf8(state.cutLengthText), "200");
    view.setSelected(Control::Option1, true);
    view.paste(Control::chang, u"5");
    EXPECT_EQ(utf8(state.cutLengthText), "") << "round: the length is not used";
}

TEST_F(SampleFieldsTest, ShapeOptionsSwitchLabelsAndCutLength) {
    view.paste(Control::chang, u"40");
    view.setSelected(Control::Option1, true);
    EXPECT_FALSE(view.isVisible(Control::chang));
    EXPECT_FALSE(view.isVisible(Control::changd));
    EXPECT_FALSE(view.isVisible(Control::kuang));
    EXPECT_TRUE(view.isVisible(Control::zhijing));
    view.paste(Control::pk, u"1");
    view.paste(Control::hd, u"0");  // no width yet: the count fails and hd becomes 1
    view.clearMessages();
    // hd is 1 after the failed count above, so 50 / (1 + 1) gives 25. With Option1, the width also
    // becomes the cut length.
    view.paste(Control::zhi, u"50");
    EXPECT_EQ(utf8(state.widthText), "50");
    EXPECT_EQ(utf8(state.cutLengthText), "50");
    EXPECT_EQ(utf8(view.text(Control::ps)), "25");

    view.setSelected(Control::Option3, true);
    EXPECT_TRUE(view.isVisible(Control::chang));
    EXPECT_TRUE(view.isVisible(Control::kuang));
    EXPECT_FALSE(view.isVisible(Control::zhijing));
    EXPECT_EQ(utf8(state.cutLengthText), "40");
}

TEST(SampleFieldsZeroPitch, FailsInTheCallingValidator) {
    testing::Rig rig;
    // Wide and Thickness of 0 give a pitch of 0, so the first width entered divides by zero.
    rig.load("[mbcz]\nWide=0\nThickness=0\nRectangular=True\n");  // loaded unchecked
    testing::FakeView& view = rig.view;
    ControllerState& state = rig.logic.state();
    view.paste(Control::zhi, u"30");
    // The outer run and the nested run on "1" both divide by zero.
    EXPECT_EQ(view.messageTexts(), (std::vector<Text>{u"input data error", u"input data error"}));
    EXPECT_EQ(utf8(view.text(Control::zhi)), "1");
    EXPECT_EQ(utf8(state.widthText), "1");

    state.widthText = u"20";
    view.paste(Control::hd, u"2");  // 20 / (0 + 2)
    EXPECT_EQ(utf8(view.text(Control::ps)), "10");
    view.clearMessages();
    // A kerf of 0 makes the pitch 0 again. This time the message differs, hd is set back to 1, and
    // its nested run counts 20 / (0 + 1).
    view.paste(Control::hd, u"0");
    EXPECT_EQ(view.messageTexts(), std::vector<Text>{u"input data must be a number"});
    EXPECT_EQ(utf8(view.text(Control::hd)), "1");
    EXPECT_EQ(utf8(view.text(Control::ps)), "20") << "the nested run counts with a pitch of 1";
}

TEST_F(SampleFieldsTest, WidthWaitsForACutWidth) {
    view.paste(Control::pk, u"");
    view.clearMessages();
    const Text before = state.widthText;
    view.paste(Control::zhi, u"30");
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(state.widthText, before);
}

TEST_F(SampleFieldsTest, KeyFiltersDropBlanksSignsAndPunctuation) {
    for (Control f : {Control::chang, Control::zhi, Control::pk, Control::ps, Control::daog,
                      Control::daos, Control::hd}) {
        view.paste(f, u"");
        view.clearMessages();
        view.type(f, u"- /_,\t\u0016");
        EXPECT_EQ(utf8(view.text(f)), "") << controlName(f);
    }
    // In ps a typed "." is dropped as well, so "1.2" becomes "12".
    view.type(Control::ps, u"1.2");
    EXPECT_EQ(utf8(view.text(Control::ps)), "12");
    state.widthText = u"50";
    view.paste(Control::pk, u"1");
    view.paste(Control::hd, u"");
    view.clearMessages();
    // "e" gets past the kerf's key filter, and the validator refuses it and writes back 1.
    view.type(Control::hd, u"e");
    EXPECT_EQ(view.messageTexts(), std::vector<Text>{u"input data must be a number"});
    EXPECT_EQ(utf8(view.text(Control::hd)), "1");
}

TEST_F(SampleFieldsTest, HostileTextsEndInADefinedState) {
    // pk 1 and hd 0 give a pitch of 1, so the fields that recompute the count have a nonzero
    // divisor.
    view.setSelected(Control::Option3, true);
    view.paste(Control::pk, u"1");
    view.paste(Control::hd, u"0");
    const std::u16string longText(300, u'7');
    const std::vector<std::u16string> texts = {
        u"", u"  ", u"-1", u"+1", u"1e2", u"1e400", u"abc", u".", u"0.0001", longText, u"\u0001"};
    for (Control f : {Control::chang, Control::zhi, Control::pk, Control::ps, Control::daog,
                      Control::daos, Control::hd}) {
        for (const auto& text : texts) {
            view.clearMessages();
            EXPECT_NO_THROW(view.paste(f, text)) << controlName(f) << " " << utf8(text);
            // Two is the most that one paste raises elsewhere in these tests: a failure plus the
            // nested run's failure.
            EXPECT_LE(view.messages.size(), 2u);
        }
    }
}

}  // namespace
}  // namespace korva
