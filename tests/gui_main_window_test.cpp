// The real main window on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <functional>
#include <sstream>

#include "saw_model.h"
#include "sim_port.h"
#include "support/rig.h"
#include "support/window_on_saw.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/main_window_layout.h"
#include "ui/qt_event_loop.h"
#include "ui/shell.h"
#include "ui/status_bar.h"

namespace korva {
namespace {

using testing::utf8;

// The window's controls as the operator panel has them:
// name | container | left top width height (twips) | caption | tab
constexpr const char* kExpectedLayout = R"(
Frame9|form1|120 720 3615 3855|Travel Display (mm)|54
Frame8|form1|225 4995 3750 1860|Automatic Control|25
Frame7|form1|270 6975 3705 1770|Manul Operation|23
yq|form1|1215 7290 555 555||17
xz|form1|630 7605 555 555||19
xy|form1|1755 7605 555 555||20
yh|form1|1215 7875 555 555||18
zsds|form1|2340 7335 555 555||22
zsdx|form1|2340 7920 555 555||21
Frame1|form1|4035 630 3375 8175|Operation Pannel|31
Frame3|form1|7755 540 3690 6210|Motor parameter Setting|0
Frame6|form1|7755 6840 3690 1905|Motor Polarity|13
Label10|form1|5460 120 1035 285|VESKAR|30
Label3|Frame9|315 570 1140 375|X Axis|62
xxian|Frame9|1800 480 1455 495||58
Y|Frame9|315 1380 1140 375|Y Axis|61
yxian|Frame9|1800 1320 1455 495||57
Label9|Frame9|315 2190 1140 375|Z Axis|60
zxian|Frame9|1800 2160 1455 495||56
Label4|Frame9|120 3120 1620 375|Unfinished|59
sycs|Frame9|1800 3000 1455 495||55
yunxing|Frame8|180 720 1005 510|Run|26
Command2|Frame8|1380 360 1005 555|Continue|29
Command4|Frame8|1335 1170 1095 510|Pause|27
Command5|Frame8|2595 450 690 960|Stop|28
zzx|Frame7|2700 495 825 870|Stop|24
Frame2(0)|Frame1|90 540 3135 1695|Sample Shape|50
Frame2(2)|Frame1|105 2280 3135 1545|Sample Parameters(mm)|44
Frame2(1)|Frame1|120 3990 3135 1575|Wafer Parameters(mm)|39
Frame2(3)|Frame1|105 5670 3135 2295|Cutting Parameters(mm)|32
Image1(0)|Frame2(0)|405 405 540 480||-
Option1|Frame2(0)|1170 450 1230 420|Round|52
Image1(1)|Frame2(0)|405 945 615 540||-
Option3|Frame2(0)|1170 990 1230 420|Block|51
Label7|Frame2(0)|2520 1155 120 15|mm|53
changd|Frame2(2)|255 450 900 330|Length|48
chang|Frame2(2)|1560 450 1170 375||45
zhijing|Frame2(2)|30 1050 1215 255|Diameter|47
kuang|Frame2(2)|225 1050 855 345|Width|49
zhi|Frame2(2)|1560 990 1170 375||46
Label1(0)|Frame2(1)|120 360 1095 375|Cut Width|43
pk|Frame2(1)|1560 315 1170 375||41
Label1(1)|Frame2(1)|120 960 1095 255|Slice No.|42
ps|Frame2(1)|1560 945 1170 375||40
Label5(0)|Frame2(3)|120 575 1395 435|Lift Height|38
daog|Frame2(3)|1560 480 1215 375||35
Label5(1)|Frame2(3)|120 1100 1155 435|Cut Depth|37
daos|Frame2(3)|1560 1020 1215 375||34
Label5(2)|Frame2(3)|120 1620 1275 435|Blade Kerf|36
hd|Frame2(3)|1560 1560 1215 375||33
Frame4|Frame3|315 525 3060 2325|Moving Speed(mm/min)|1
Frame5|Frame3|315 3255 3060 2640|Cutting Speed(mm/min)|7
Label6(0)|Frame4|315 520 975 330|X Axis|2
Xsedu|Frame4|1560 480 1215 375||5
Label6(1)|Frame4|315 1100 1095 330|Y Axis|3
Yqsudu|Frame4|1560 1042 1215 360||64
Label6(2)|Frame4|315 1620 1095 330|Z Axis|4
Zsudu|Frame4|1560 1590 1215 375||6
Label6(3)|Frame5|315 630 1695 330|X Axis|8
Xqsedu|Frame5|1680 600 1215 375||12
Label6(4)|Frame5|315 1300 1095 330|Y Axis|9
Ysudu|Frame5|1680 1260 1215 375||63
Label6(5)|Frame5|315 1970 975 330|Z Axis|10
Zqsudu|Frame5|1680 1920 1215 375||11
Ck1|Frame6|945 315 1695 645| X Axis|14
Ck2|Frame6|945 765 1695 645| Y Axis|16
Ck3|Frame6|945 1170 1695 750| Z Axis|15
)";

// Converts panel twips to pixels at 15 twips a pixel, rounding to the nearest: adding 7 rounds a
// remainder of 8 or more up, so 1300 gives 1307/15 = 87 while 1042 gives 1049/15 = 69.
int px(int twips) {
    return (twips + 7) / 15;
}

// Reads the visible caption from whichever kind the control is: a frame's title, a label's text or
// a button's text (radio and check buttons included); line edits and pictures yield an empty
// string, matching the empty caption column.
QString captionOf(QWidget* w) {
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
}

// Each test gets a fresh window wired to the simulated saw through the WindowOnSaw base, which
// supplies window, port, dir, link and loop.
class MainWindowTest : public ::testing::Test, protected testing::WindowOnSaw<ui::QtEventLoop> {
  protected:
    MainWindowTest() {
        // Records every message box text and answers Ok, so validator refusals and the exit
        // question never block a test; tests compare `messages` to see which boxes would have
        // appeared.
        window.messageHandler = [this](const QString& text, MessageButtons) {
            messages.push_back(text.toStdString());
            return kAnswerOk;
        };
    }
    // The quantity "2" is what later shows as "slice 1 of 2" and is saved back as Quantity=2 at
    // exit.
    void loadRun() { loadConnected(testing::Rig::runSettings("2")); }
    QWidget* w(const char* name) { return window.control(name); }
    bool on(const char* name) { return w(name)->isEnabled(); }

    std::vector<std::string> messages;
};

// Walks every row of the expected layout and checks name, parent, geometry and caption, then
// checks keyboard order, fonts and window chrome.
TEST_F(MainWindowTest, EveryControlStandsWhereThePanelHasIt) {
    std::istringstream rows(kExpectedLayout);
    std::string row;
    std::vector<std::pair<int, QWidget*>> tabs;
    int checked = 0;
    while (std::getline(rows, row)) {
        // The raw string begins and ends with a newline, so the first and last reads are empty
        // rows.
        if (row.empty()) continue;
        std::istringstream fields(row);
        std::string name, parent, place, caption, tab;
        // Only '|' splits fields, so a caption's leading space (as in " X Axis" on the polarity
        // boxes) is kept and compared exactly.
        std::getline(fields, name, '|');
        std::getline(fields, parent, '|');
        std::getline(fields, place, '|');
        std::getline(fields, caption, '|');
        std::getline(fields, tab, '|');
        QWidget* control = w(name.c_str());
        // ASSERT rather than EXPECT: every later check dereferences the control.
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->objectName().toStdString(), name);
        ASSERT_NE(control->parentWidget(), nullptr);
        EXPECT_EQ(control->parentWidget()->objectName().toStdString(), parent) << name;
        int left, top, width, height;
        std::istringstream(place) >> left >> top >> width >> height;
        EXPECT_EQ(control->geometry(), QRect(px(left), px(top), px(width), px(height))) << name;
        EXPECT_EQ(captionOf(control).toStdString(), caption) << name;
        // Rows marked "-" and controls that cannot take focus (frames, labels) stay out of the tab
        // check, because they never appear when tabbing.
        if (tab != "-" && control->focusPolicy() != Qt::NoFocus)
            tabs.emplace_back(std::stoi(tab), control);
        ++checked;
    }
    // Guards the parser: a row skipped or merged by a stray separator would lower the count even
    // if every other check passed.
    EXPECT_EQ(checked, 67);
    // The panel's 790 x 604, and the status line below it.
    EXPECT_EQ(window.size(), QSize(790, 604 + ui::StatusBar::kHeight));
    // The status line starts exactly where the 604-pixel panel ends and spans its full width.
    EXPECT_EQ(window.statusBar().geometry(), QRect(0, 604, 790, ui::StatusBar::kHeight));
    EXPECT_EQ(window.statusBar().focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(window.windowTitle(), "Korva");
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Construction alone must not show the window; tests call show() themselves.
    EXPECT_FALSE(window.isVisible()) << "created hidden";

    // Keyboard order follows the tab numbers through the focusable controls.
    std::sort(tabs.begin(), tabs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Steps along Qt's focus chain past widgets with NoFocus; if it wraps round to `from`, it
    // returns `from` itself, which makes the comparison below fail rather than loop forever.
    auto nextFocusable = [](QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next != from && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
        return next;
    };
    // Each control must be the next focusable one after its predecessor in tab-number order; tab
    // numbers are unique, so the unstable sort above gives one fixed order.
    for (std::size_t i = 1; i < tabs.size(); ++i) {
        EXPECT_EQ(nextFocusable(tabs[i - 1].second), tabs[i].second)
            << tabs[i - 1].second->objectName().toStdString();
    }
    // The jog buttons lie over Frame7 but belong to the window.
    EXPECT_EQ(w("xz")->parentWidget(), &window);
    // Point sizes as the panel sets them per control; a control without its own size would show
    // the window's.
    EXPECT_EQ(w("Xsedu")->font().pointSizeF(), 12.0);
    EXPECT_EQ(w("Label6(0)")->font().pointSizeF(), 14.25);
    EXPECT_EQ(w("Command2")->font().pointSizeF(), 10.5);
    // The manual stop has no size of its own: the window's font, not its frame's.
    EXPECT_EQ(w("zzx")->font(), window.font());
    EXPECT_NE(w("zzx")->font(), w("Frame7")->font());
    // The travel display takes no typing from the operator.
    EXPECT_TRUE(static_cast<QLineEdit*>(w("xxian"))->isReadOnly());
}

// Walks one jog, one run, a pause, a continue and a stop, checking after each step which controls
// are enabled and whether t2 is active.
TEST_F(MainWindowTest, EnabledStatesThroughJogRunPauseAndIdle) {
    loadRun();
    struct State {
        const char* label;
        bool run, panels, frame7, jogs, zzx, pause, resume, stop, poll;
    };
    // Frame8 (Run, Continue, Pause, Stop) stays enabled in every state; only its buttons change.
    auto expect = [&](const State& s) {
        EXPECT_EQ(on("yunxing"), s.run) << s.label;
        for (const char* p : {"Frame1", "Frame3", "Frame6"})
            EXPECT_EQ(on(p), s.panels) << s.label << p;
        EXPECT_EQ(w("Frame7")->isEnabled(), s.frame7) << s.label;
        for (const char* j : {"xz", "xy", "yq", "yh", "zsds", "zsdx"})
            EXPECT_EQ(on(j), s.jogs) << s.label << j;
        EXPECT_EQ(on("zzx"), s.zzx) << s.label;
        EXPECT_EQ(on("Command4"), s.pause) << s.label;
        EXPECT_EQ(on("Command2"), s.resume) << s.label;
        EXPECT_EQ(on("Command5"), s.stop) << s.label;
        EXPECT_TRUE(on("Frame8")) << s.label;
        EXPECT_EQ(window.logic().t2().isActive(), s.poll) << s.label;
        // A field cannot be enabled while its panel is off, because Qt disables every child of a
        // disabled parent.
        EXPECT_FALSE(w("Xsedu")->isEnabled() && !s.panels)
            << "a disabled frame disables its fields";
    };
    // At rest nothing needs stopping, so the manual stop and the run buttons other than Run are
    // off.
    expect({"after load", true, true, true, true, false, false, false, false, false});
    QTest::mouseClick(static_cast<QAbstractButton*>(w("xz")), Qt::LeftButton);
    // While jogging only the manual stop answers; Frame7 stays on so that it can.
    expect({"jogging", false, false, true, false, true, false, false, false, true});
    QTest::mouseClick(static_cast<QAbstractButton*>(w("zzx")), Qt::LeftButton);
    expect({"idle", true, true, true, true, false, false, false, false, false});
    QTest::mouseClick(static_cast<QAbstractButton*>(w("yunxing")), Qt::LeftButton);
    // A refused run would have left a message; streaming the first one makes the failure readable.
    ASSERT_TRUE(messages.empty()) << messages[0];
    expect({"running", false, false, false, false, false, true, false, true, true});
    EXPECT_FALSE(w("zzx")->isEnabled()) << "Frame7 off takes zzx with it";
    QTest::mouseClick(static_cast<QAbstractButton*>(w("Command4")), Qt::LeftButton);
    // The paused row is the only moving state with t2 inactive and Continue enabled.
    expect({"paused", false, false, false, false, false, true, true, true, false});
    QTest::mouseClick(static_cast<QAbstractButton*>(w("Command2")), Qt::LeftButton);
    expect({"continued", false, false, false, false, false, true, false, true, true});
    QTest::mouseClick(static_cast<QAbstractButton*>(w("Command5")), Qt::LeftButton);
    expect({"stopped", true, true, true, true, false, false, false, false, false});
}

// Real key events pass through the window's key filter and then the range validator, so the test
// sees both the refused keys and the messages.
TEST_F(MainWindowTest, TypedKeysReachTheFilterAndTheValidator) {
    window.load();
    window.show();
    auto* speed = static_cast<QLineEdit*>(w("Xsedu"));
    // "5" and "50" fit, but "500" is past 50: the validator shows its range message and puts the
    // field back to "50".
    QTest::keyClicks(speed, "500");
    EXPECT_EQ(messages, std::vector<std::string>{"input data should be between 0.01 and 50"});
    EXPECT_EQ(speed->text(), "50");
    EXPECT_EQ(window.logic().state().xMoveSpeed, 6);
    // The minus sign, the letter and the space are dropped before the text changes.
    QTest::keyClicks(speed, "-e ");
    EXPECT_EQ(speed->text(), "50") << "refused keys never land";

    auto* slices = static_cast<QLineEdit*>(w("ps"));
    // The slice count takes whole numbers only: the dot is dropped, and the unfinished-slice
    // display follows the new count.
    QTest::keyClicks(slices, "1.2");
    EXPECT_EQ(slices->text(), "12");
    EXPECT_EQ(static_cast<QLineEdit*>(w("sycs"))->text(), "12");
    messages.clear();
    QTest::keyClick(slices, Qt::Key_V, Qt::ControlModifier);  // Ctrl+V is code 22: refused
    EXPECT_EQ(slices->text(), "12");
    // The first Backspace leaves "1"; the second would empty the field, which is refused with
    // "input data error" and undone.
    QTest::keyClick(slices, Qt::Key_Backspace);
    QTest::keyClick(slices, Qt::Key_Backspace);
    EXPECT_EQ(messages, std::vector<std::string>{"input data error"}) << "an empty slice number";
    EXPECT_EQ(slices->text(), "1");

    auto* length = static_cast<QLineEdit*>(w("daog"));
    // The fifth typed character is dropped, so "0.001" stops at "0.00".
    QTest::keyClicks(length, "0.001");
    EXPECT_EQ(length->text(), "0.00") << "four characters typed at most";
}

// One edit by the operator in a field, with real key events and the real
// clipboard.
using Edit = std::function<void(QLineEdit*)>;
// The lambdas copy the pointer, so each must be given a string that outlives the call; every
// caller here passes a literal.
Edit type(const char* keys) {
    return [=](QLineEdit* f) { QTest::keyClicks(f, keys); };
}
// Shift+Insert pastes from the system clipboard through the same path as a real paste, not through
// setText.
Edit paste(const char* text) {
    return [=](QLineEdit* f) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(f, Qt::Key_Insert, Qt::ShiftModifier);
    };
}
// Home, then plain Right moves to `from`, then Shift+Right extends the selection by `count`
// characters.
Edit select(int from, int count) {
    return [=](QLineEdit* f) {
        QTest::keyClick(f, Qt::Key_Home);
        for (int i = 0; i < from; ++i) QTest::keyClick(f, Qt::Key_Right);
        for (int i = 0; i < count; ++i) QTest::keyClick(f, Qt::Key_Right, Qt::ShiftModifier);
    };
}
Edit backspace() {
    return [](QLineEdit* f) { QTest::keyClick(f, Qt::Key_Backspace); };
}

// Each case starts a new window on a settings file that fills only the field under test, applies
// the edits, and checks the final text, each textEdited signal and any message.
TEST_F(MainWindowTest, TheFourCharacterLimitHoldsForEveryTypedOrPastedChange) {
    const struct {
        const char* name;
        const char* field;
        const char* loaded;  // put there by the settings file
        std::vector<Edit> edits;
        const char* text;
        std::vector<QString> edited;  // the texts the operator's edits made
        std::vector<std::string> messages;
    } cases[] = {
        {"typing stops at four",
         "Xsedu",
         "",
         {type("0.055")},
         "0.05",
         {"0", "0.", "0.0", "0.05"},
         {}},
        {"a longer loaded text takes no more keys",
         "Xsedu",
         "1.0000000",
         {type("1")},
         "1.0000000",
         {},
         {}},
        {"and can be shortened", "Xsedu", "1.0000000", {backspace()}, "1.000000", {"1.000000"}, {}},
        {"typing over one of its characters",
         "Xsedu",
         "1.0000000",
         {select(8, 1), type("5")},
         "1.0000000",
         {},
         {}},
        {"a paste keeps the leading characters that fit",
         "Xsedu",
         "",
         {paste("0.125")},
         "0.12",
         {"0.12"},
         {}},
        {"12345 pasted is 1234",
         "Xsedu",
         "",
         {paste("12345")},
         "50",
         {"1234"},
         {"input data should be between 0.01 and 50"}},
        {"a paste over a selection fills what was freed",
         "Xsedu",
         "1.0000000",
         {select(3, 6), paste("55")},
         "1.05",
         {"1.05"},
         {}},
        {"a paste replacing everything",
         "Zqsudu",
         "1.0000000",
         {select(0, 9), paste("2.5")},
         "2.5",
         {"2.5"},
         {}},
        {"a paste into a full field", "Xsedu", "2.25", {paste("5")}, "2.25", {}, {}},
        {"the sample fields alike", "daog", "", {paste("0.125"), type("9")}, "0.12", {"0.12"}, {}},
    };
    // Cases run in order and share the fixture's directory, so each rewrites the settings file
    // before its window reads it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the section key of the field under test carries the loaded text; the other two are
        // written empty so they cannot disturb the case.
        dir.write("Configuration.ini",
                  std::string("[mbcz]\nHighly=") +
                      (c.field == std::string("daog") ? c.loaded : "") +
                      "\n[ydtjsu]\nspeed1=" + (c.field == std::string("Xsedu") ? c.loaded : "") +
                      "\nspeed6=" + (c.field == std::string("Zqsudu") ? c.loaded : "") + "\n");
        // Each case is a start of its own, which reads the file once.
        IniFile startSettings{dir.file("Configuration.ini")};
        // A window of its own per case, on the fixture's link and loop, so no state leaks between
        // cases.
        ui::MainWindow win{link, loop, startSettings};
        std::vector<std::string> shown;
        // Messages go to this case's own list, not the fixture's, so each case's expected messages
        // stand alone.
        win.messageHandler = [&](const QString& text, MessageButtons) {
            shown.push_back(text.toStdString());
            return kAnswerOk;
        };
        win.load();
        // Stops t1 before any edits are made.
        win.logic().t1().stop();
        win.show();
        auto* field = static_cast<QLineEdit*>(win.control(c.field));
        ASSERT_EQ(field->text(), c.loaded) << "program-set texts stay as they are";
        field->setFocus();
        // textEdited fires only for edits by the user, never for setText, so `seen` lists exactly
        // the texts the operator's edits produced; a refused key or paste leaves no entry.
        QSignalSpy edits(field, &QLineEdit::textEdited);
        for (const Edit& edit : c.edits) edit(field);
        EXPECT_EQ(field->text(), c.text);
        std::vector<QString> seen;
        for (const auto& args : edits) seen.push_back(args.at(0).toString());
        EXPECT_EQ(seen, c.edited);
        EXPECT_EQ(shown, c.messages);
    }
}

// The slice count refuses fractions from the operator in every form, yet shows whatever the
// program computes from width and kerf, even a negative count.
TEST_F(MainWindowTest, TheSliceNumberTakesWholeCountsFromTheOperatorAndFollowsTheProgram) {
    // No Quantity in the file: the slice number starts empty.
    dir.write("Configuration.ini", "[mbcz]\nWide=1\nThickness=0\nRectangular=True\n");
    // Loads the file written above, which has no Quantity.
    window.load();
    window.logic().t1().stop();
    window.show();
    // `left` is the unfinished-slice display, which must show the same text as the count at every
    // step.
    auto* slices = static_cast<QLineEdit*>(w("ps"));
    auto* left = static_cast<QLineEdit*>(w("sycs"));
    auto* width = static_cast<QLineEdit*>(w("zhi"));
    auto* kerf = static_cast<QLineEdit*>(w("hd"));
    const struct Step {
        const char* name;
        QLineEdit* field;
        std::vector<Edit> edits;
        const char* slices;
    } steps[] = {
        {"a pasted fraction into the empty field", slices, {paste("2.5")}, ""},
        {"typed, the stop is dropped", slices, {type("3.5")}, "35"},
        {"a fraction pasted over the text", slices, {select(0, 2), paste("1.5")}, "35"},
        {"a whole count pasted over it", slices, {select(0, 2), paste("7")}, "7"},
        {"the width counts the slices", width, {type("30")}, "30"},
        {"a negative kerf: a negative count", kerf, {select(0, 1), paste("-2")}, "-30"},
        {"and the count follows again", kerf, {select(0, 2), type("0")}, "30"},
    };
    // The steps build on one another: each starts from the texts the previous step left.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.field->setFocus();
        for (const Edit& edit : step.edits) edit(step.field);
        EXPECT_EQ(slices->text(), step.slices);
        EXPECT_EQ(left->text(), step.slices);
        // No step raises a box, not even the refused pastes or the negative count.
        EXPECT_EQ(messages, std::vector<std::string>{});
    }
}

// Setting stay-on-top through QWidget::setWindowFlags would hide the window and could give it a
// new native handle; keepAboveOthers must do it without either.
TEST_F(MainWindowTest, TopmostOnTheSameNativeWindowWithoutABlink) {
    window.load();
    window.logic().t1().stop();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Captured before the call, so identity, handle and position can be compared afterwards.
    const WId id = window.winId();
    const QWindow* native = window.windowHandle();
    const QPoint place = window.pos();
    // Counts Hide events on the window; returning false lets every event through unchanged.
    struct HideCounter : QObject {
        int hides = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            hides += e->type() == QEvent::Hide;
            return false;
        }
    } counter;
    window.installEventFilter(&counter);

    ui::keepAboveOthers(window);

    // No hide at all, not even a hide and show within the same call.
    EXPECT_EQ(counter.hides, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowHandle(), native);
    EXPECT_EQ(window.winId(), id);
    EXPECT_EQ(window.pos(), place);
    // The flag must reach both the native window and the widget's own flags.
    EXPECT_TRUE(window.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint) << "the rest as it was";
    window.removeEventFilter(&counter);
}

// A loaded text longer than four characters is shown whole, and the shape radio buttons decide
// which size labels and fields are visible.
TEST_F(MainWindowTest, ProgramSetTextsKeepTheirLengthAndShapesSwitchLabels) {
    dir.write("Configuration.ini", "[mbcz]\nDiameter1=123456789\nRound=True\n");
    window.load();
    window.show();
    // Nine digits from the file, past the four-character limit that applies only to the operator's
    // edits.
    EXPECT_EQ(static_cast<QLineEdit*>(w("zhi"))->text(), "123456789");
    EXPECT_TRUE(w("zhijing")->isVisible());
    EXPECT_FALSE(w("chang")->isVisible());
    EXPECT_FALSE(w("changd")->isVisible());
    EXPECT_FALSE(w("kuang")->isVisible());
    // Clicks at a point inside the Block button so that the click lands on it and checks it.
    QTest::mouseClick(static_cast<QAbstractButton*>(w("Option3")), Qt::LeftButton, {},
                      QPoint(5, 10));
    EXPECT_TRUE(static_cast<QRadioButton*>(w("Option3"))->isChecked());
    EXPECT_FALSE(static_cast<QRadioButton*>(w("Option1"))->isChecked());
    EXPECT_TRUE(w("chang")->isVisible());
    EXPECT_TRUE(w("kuang")->isVisible());
    EXPECT_FALSE(w("zhijing")->isVisible());
}

// Cancelling the exit question during a run pauses and resumes the saw; answering Ok stops it,
// closes the port and saves the settings.
TEST_F(MainWindowTest, ExitAsksAndSavesOnlyOnOk) {
    loadRun();
    window.show();
    QTest::mouseClick(static_cast<QAbstractButton*>(w("yunxing")), Qt::LeftButton);
    // Clears the run's own writes, so only the exit's traffic is counted.
    port.writes.clear();
    window.messageHandler = [](const QString& text, MessageButtons buttons) {
        EXPECT_EQ(text, "Are you sure to Exit");
        EXPECT_EQ(buttons, MessageButtons::OkCancel);
        return kAnswerCancel;
    };
    // close() returns false when the close is refused, and the window stays.
    EXPECT_FALSE(window.close());
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(port.writes[0].bytes, (Bytes{75, 16}));
    EXPECT_EQ(port.writes[1].bytes, (Bytes{75, 15})) << "running: Go again";
    // Back to the running state: t2 is active again, as it was before the question.
    EXPECT_TRUE(window.logic().t2().isActive());

    // Removing the file proves that the Quantity found afterwards was written by this exit.
    std::filesystem::remove(dir.file("Configuration.ini"));
    window.messageHandler = [](const QString&, MessageButtons) { return kAnswerOk; };
    port.writes.clear();
    EXPECT_TRUE(window.close());
    // Only the last write is checked: the same two bytes that the exit test names stop.
    EXPECT_EQ(port.writes.back().bytes, (Bytes{75, 17}));
    EXPECT_FALSE(port.portOpen());
    EXPECT_NE(dir.read("Configuration.ini").find("Quantity=2\n"), std::string::npos);
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

// The status line below the panel as the operator jogs, runs, pauses and
// stops the simulated saw.
TEST_F(MainWindowTest, TheStatusLineSaysWhatTheSawDoes) {
    // Follows the status line through a jog, a run, a pause and a stop; the exact times in the
    // text vary, so running and stopped texts are checked by prefix and infix only.
    loadRun();
    window.show();
    ui::StatusBar& bar = window.statusBar();
    const auto state = [&] {
        // Refreshes by hand after pending events, so the text is read after the window has applied
        // the change.
        QApplication::processEvents();  // the title's change reaches the line
        window.refreshStatusLine();
        return bar.stateLabel().text().toStdString();
    };
    const auto click = [&](const char* name) {
        QTest::mouseClick(static_cast<QAbstractButton*>(w(name)), Qt::LeftButton);
    };
    EXPECT_EQ(state(), "At rest");
    EXPECT_FALSE(bar.progressBar().isVisible());

    // The Y-down jog button; at rest afterwards, the line goes back to "At rest".
    click("yh");
    EXPECT_EQ(state(), "Jogging Y down");
    click("zzx");
    EXPECT_EQ(state(), "At rest");

    click("yunxing");
    // The line gives the slice count and what is left, joined by em dashes.
    EXPECT_TRUE(state().starts_with("Running: slice 1 of 2 \u2014 ")) << state();
    EXPECT_NE(state().find(" left \u2014 ends "), std::string::npos) << state();
    EXPECT_TRUE(bar.progressBar().isVisible());
    EXPECT_EQ(bar.healthLabel().text().toStdString(), "Controller answering");
    click("Command4");
    EXPECT_TRUE(state().starts_with("Paused: slice 1 of 2, ")) << state();
    EXPECT_TRUE(state().ends_with(" \u2014 Continue or Stop")) << state();
    // A paused state is drawn bold on a filled background, so it stands out.
    EXPECT_TRUE(bar.stateLabel().font().bold());
    EXPECT_TRUE(bar.stateLabel().autoFillBackground());
    click("Command5");
    EXPECT_TRUE(state().starts_with("Stopped ")) << state();
    EXPECT_NE(state().find(" at slice 1 of 2, after 0:0"), std::string::npos) << state();
    // The stop clears the pause emphasis and hides the progress bar.
    EXPECT_FALSE(bar.stateLabel().font().bold());
    EXPECT_FALSE(bar.progressBar().isVisible());
    // The result stays until the saw moves again.
    QTest::qWait(300);
    // 300 ms of real time pass, and the stopped result still stands; only a new motion replaces
    // it.
    EXPECT_TRUE(state().starts_with("Stopped ")) << state();
    click("xz");
    EXPECT_EQ(state(), "Jogging X left");
    click("zzx");
}

// Latin letters come from a face that tells l, 1 and I apart; the Song face
// only draws what that face lacks (the Chinese). SimSun, where installed,
// draws both as it always did.
TEST(OperatorFont, LatinLettersInALegibleFaceAndChineseInTheSongFace) {
    // The operator font lists several families; Qt falls back through them character by character.
    const QFont font = ui::operatorFont(12);
    // Returns the first listed family that really resolved to itself and has a glyph for `c`; the
    // name check skips families that are not installed, since QRawFont then opens some other face.
    const auto drawnBy = [&](char32_t c) {
        for (const QString& family : font.families()) {
            QFont face = font;
            face.setFamilies({family});
            const QRawFont raw = QRawFont::fromFont(face);
            if (raw.familyName() == family && raw.supportsCharacter(c)) return family;
        }
        return QString();
    };
    const QString latin = drawnBy(U'l');
    ASSERT_FALSE(latin.isEmpty());
    EXPECT_EQ(drawnBy(U'1'), latin);
    EXPECT_EQ(drawnBy(U'I'), latin);
    // A Chinese character, which the Latin face is not expected to draw.
    const QString chinese = drawnBy(U'\u884c');
    EXPECT_FALSE(chinese.isEmpty()) << "no face for Chinese";
    // With SimSun installed, one face may draw both scripts, so the separation checks apply only
    // without it.
    if (latin != "SimSun") {
        EXPECT_FALSE(latin.startsWith("AR PL")) << "the Song stand-in draws l like 1";
        EXPECT_NE(latin, chinese);
    }
    EXPECT_EQ(font.pointSizeF(), 12.0);
}

// Each control a name of its own; pictures explained; displays read-only.
TEST_F(MainWindowTest, ControlsHaveNamesTooltipsAndReadOnlyDisplays) {
    // Walks the layout's items and checks, for each one that can take focus, its accessible name,
    // tooltip, description and read-only or editable state.
    QStringList names;
    for (const auto& item : ui::mainWindowLayout()) {
        QWidget* control = w(item.name);
        // Frames, labels and pictures that cannot take focus are never reached by a screen reader
        // through the keyboard, so they are skipped.
        if (control->focusPolicy() == Qt::NoFocus) continue;
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(reader, nullptr) << item.name;
        const QString name = reader->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << item.name;
        names << name;
        // Picture buttons have no visible text, so the tooltip repeats the name and a description
        // must exist.
        if (item.kind == ui::Kind::PictureButton) {
            EXPECT_EQ(control->toolTip(), name) << item.name;
            EXPECT_FALSE(reader->text(QAccessible::Description).isEmpty()) << item.name;
        }
        // Read-only holds only for displays and editable only for text fields; buttons are
        // neither.
        EXPECT_EQ(reader->state().readOnly, item.kind == ui::Kind::Display) << item.name;
        EXPECT_EQ(reader->state().editable, item.kind == ui::Kind::TextField) << item.name;
    }
    // 33 focusable controls, and no two share a name.
    EXPECT_EQ(names.size(), 33);
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << "names repeat";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w("xz"))->text(QAccessible::Name),
              "Jog X left");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w("Yqsudu"))->text(QAccessible::Name),
              "Moving speed, Y axis (mm/min)");
    QAccessibleInterface* display = QAccessible::queryAccessibleInterface(w("sycs"));
    EXPECT_EQ(display->text(QAccessible::Name), "Unfinished slices");
    // The accessible value follows a text set by the program, not only typed text.
    window.setText(Control::sycs, u"7");
    EXPECT_EQ(display->text(QAccessible::Value), "7");
}

// The notices about the saw's motion carry the warning sign; the others stay
// plain.
TEST_F(MainWindowTest, MotionNoticesCarryTheWarningSign) {
    // Shows notices one at a time and reads the icon of each box, checking which texts get the
    // warning sign.
    window.load();
    window.show();
    // Finds the box by its text, keeps the last match, then closes it so it stays out of the way
    // of the next lookup; if no box is found it yields NoIcon, after the EXPECT has already
    // failed.
    const auto iconOf = [&](TextView text) {
        window.showNotice(text);
        QMessageBox* shown = nullptr;
        for (auto* box : window.findChildren<QMessageBox*>())
            if (box->text() == QString::fromStdU16String(std::u16string(text))) shown = box;
        EXPECT_NE(shown, nullptr);
        const auto icon = shown ? shown->icon() : QMessageBox::NoIcon;
        if (shown) shown->close();
        return icon;
    };
    EXPECT_EQ(iconOf(Form1Logic::kSilentNotice), QMessageBox::Warning);
    EXPECT_EQ(iconOf(Form1Logic::kLostNotice), QMessageBox::Warning);
    // A journal failure also warns, since it concerns the runs themselves.
    EXPECT_EQ(iconOf(u"The run journal cannot be written: disk full. The saw works as before; "
                     u"runs are not recorded."),
              QMessageBox::Warning);
    // A status-feed notice has nothing to do with the saw's motion, so it shows no icon.
    EXPECT_EQ(iconOf(u"The lab status feed is off: [mqtt] names no host."), QMessageBox::NoIcon);
}

}  // namespace
}  // namespace korva
