// The real main window on the offscreen platform: Escape stops whatever
// moves, wherever the focus is, and never lands in a field as a character;
// the polarity boxes stay two-state whatever the settings file holds.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include "saw_model.h"
#include "sim_port.h"
#include "support/rig.h"
#include "support/window_on_saw.h"
#include "ui/main_window.h"
#include "ui/qt_event_loop.h"
#include "ui/widgets.h"

namespace korva {
namespace {

class GuiSafety : public ::testing::Test, protected testing::WindowOnSaw<ui::QtEventLoop> {
  protected:
    void load(const std::string& ini) {
        window.messageHandler = [](const QString&, MessageButtons) { return kAnswerOk; };
        loadConnected(ini);
    }
    QWidget* w(const char* name) { return window.control(name); }
    void click(const char* name) {
        QTest::mouseClick(static_cast<QAbstractButton*>(w(name)), Qt::LeftButton);
    }
};

TEST_F(GuiSafety, EscapeStopsFromAnyFocusAndNeverTypes) {
    load(testing::Rig::runSettings("2"));
    // Every character a field's filter sees.
    std::vector<int> filtered;
    for (const char* name : {"ps", "xxian", "daog"}) {
        auto* field = static_cast<ui::EntryField*>(w(name));
        field->keyFilter = [&filtered, inner = field->keyFilter](int code) {
            filtered.push_back(code);
            return inner(code);
        };
    }
    const struct {
        const char* label;
        std::vector<const char*> clicks;
        const char* keyTo;  // the control that has the key; nullptr: the window
        bool sendsStop;
    } cases[] = {
        {"idle, in a field", {}, "ps", false},
        {"idle, on a button", {}, "yunxing", false},
        {"jog, in a display", {"zsds"}, "xxian", true},
        {"jog, on its stop button", {"xz"}, "zzx", true},
        {"run, on Pause", {"yunxing"}, "Command4", true},
        {"run, on the window", {"yunxing"}, nullptr, true},
        {"paused run, in a display", {"yunxing", "Command4"}, "zxian", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* name : c.clicks) click(name);
        const Text slices = window.text(Control::ps);
        const std::size_t mark = port.writes.size();
        QWidget* target = c.keyTo ? w(c.keyTo) : &window;
        QTest::keyClick(target, Qt::Key_Escape);
        std::vector<Bytes> sent;
        for (std::size_t i = mark; i < port.writes.size(); ++i)
            sent.push_back(port.writes[i].bytes);
        const std::vector<Bytes> expected =
            c.sendsStop ? std::vector<Bytes>{{75, 17}} : std::vector<Bytes>{};
        EXPECT_EQ(sent, expected);
        EXPECT_TRUE(w("yunxing")->isEnabled()) << "idle afterwards";
        EXPECT_FALSE(w("zzx")->isEnabled());
        EXPECT_FALSE(w("Command5")->isEnabled());
        EXPECT_FALSE(window.logic().t2().isActive());
        EXPECT_EQ(window.text(Control::ps), slices);
    }
    // A field's filter sees Escape as any key (it keeps its text before each
    // key press) and drops it: "ps" at idle and "xxian" during the jog.
    EXPECT_EQ(filtered, (std::vector<int>{27, 27}));

    // Other keys still reach the filter.
    QTest::keyClick(w("ps"), Qt::Key_5);
    EXPECT_EQ(filtered, (std::vector<int>{27, 27, '5'}));
}

TEST_F(GuiSafety, GreyPolarityInTheFileLeavesTwoStateBoxes) {
    std::string ini = testing::Rig::runSettings("2", "0.8", "0.2", 2, 2);
    ini.replace(ini.find("Opposite1=1"), 11, "Opposite1=2");
    load(ini);
    const struct {
        const char* name;
        Qt::CheckState state;
    } boxes[] = {{"Ck1", Qt::Checked}, {"Ck2", Qt::Unchecked}, {"Ck3", Qt::Unchecked}};
    for (const auto& b : boxes) {
        auto* box = static_cast<QCheckBox*>(w(b.name));
        EXPECT_FALSE(box->isTristate()) << b.name;
        EXPECT_EQ(box->checkState(), b.state) << b.name;
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_NE(box->checkState(), Qt::PartiallyChecked) << b.name;
    }
    EXPECT_EQ(window.logic().state().xCode, 8);
    EXPECT_EQ(window.logic().state().yCode, 89);
    EXPECT_EQ(window.logic().state().zCode, 122);
}

}  // namespace
}  // namespace korva
