// The real main window and its boxes on the offscreen platform: Escape in any
// box presses the lit stop while the saw moves and keeps its own meaning at
// rest, a silence that comes and goes leaves one notice, and a journal row
// that cannot be written at the exit is named on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "saw_model.h"
#include "sim_port.h"
#include "support/rig.h"
#include "support/virtual_loop.h"
#include "support/window_on_saw.h"
#include "ui/main_window.h"
#include "ui/qt_event_loop.h"

namespace korva {
namespace {

using namespace std::chrono_literals;

std::vector<QMessageBox*> openBoxes(const QWidget& window) {
    std::vector<QMessageBox*> out;
    for (auto* box : window.findChildren<QMessageBox*>())
        if (box->isVisible()) out.push_back(box);
    return out;
}

void escapeIn(QWidget* box) {
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
}

// The window against the simulated saw, on the loop `Loop`, shown and ready
// to run.
template <typename Loop>
struct Bench : testing::WindowOnSaw<Loop> {
    Bench() {
        this->window.messageHandler = [](const QString&, MessageButtons) { return kAnswerOk; };
        this->loadConnected(testing::Rig::runSettings("2"));
        this->window.show();
    }
    void click(const char* name) {
        QTest::mouseClick(static_cast<QAbstractButton*>(this->window.control(name)),
                          Qt::LeftButton);
    }
    std::vector<Bytes> sentSince(std::size_t mark) const {
        std::vector<Bytes> out;
        for (std::size_t i = mark; i < this->port.writes.size(); ++i)
            out.push_back(this->port.writes[i].bytes);
        return out;
    }
};

TEST(GuiExit, EscapeInEachBoxStopsWhileTheSawMovesAndKeepsItsMeaningAtRest) {
    const Bytes stop{75, 17}, pause{75, 16};
    const struct {
        const char* label;
        const char* motion;  // the button that sets the saw going; nullptr: at rest
        bool question;       // the exit question, else a box of the window
        bool modal;          // for a box: a message box rather than a notice
        std::vector<Bytes> sent;
        bool boxStays;
    } cases[] = {
        {"exit question, run", "yunxing", true, false, {pause, stop}, false},
        {"exit question, jog", "yq", true, false, {pause, stop}, false},
        {"exit question, at rest", nullptr, true, false, {pause}, false},
        {"notice, jog", "xz", false, false, {stop}, true},
        {"notice, at rest", nullptr, false, false, {}, false},
        {"message box, run", "yunxing", false, true, {stop}, true},
        {"message box, at rest", nullptr, false, true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bench<ui::QtEventLoop> bench;
        bench.window.messageHandler = nullptr;  // the real boxes
        if (c.motion) {
            bench.click(c.motion);
            ASSERT_TRUE(bench.window.logic().motionLive());
        } else {
            bench.click("xz");  // at rest after a jog, the port open
            bench.click("zzx");
        }
        const std::size_t mark = bench.port.writes.size();
        bool stayed = false;
        if (c.question) {
            QTimer::singleShot(0, [] { escapeIn(QApplication::activeModalWidget()); });
            EXPECT_FALSE(bench.window.close()) << "the program stays open";
        } else if (c.modal) {
            QTimer::singleShot(0, [&stayed] {
                QWidget* box = QApplication::activeModalWidget();
                escapeIn(box);
                stayed = box->isVisible();
                if (stayed) static_cast<QMessageBox*>(box)->done(QMessageBox::Ok);
            });
            bench.window.messageBox(u"Cut width changed", MessageButtons::Ok);
        } else {
            bench.window.showNotice(u"The run journal cannot be written.");
            const auto boxes = openBoxes(bench.window);
            ASSERT_EQ(boxes.size(), 1u);
            escapeIn(boxes[0]);
            stayed = boxes[0]->isVisible();
        }
        EXPECT_EQ(bench.sentSince(mark), c.sent) << "never a Go";
        EXPECT_EQ(stayed, c.boxStays);
        EXPECT_TRUE(bench.window.isVisible());
        EXPECT_FALSE(bench.window.logic().motionLive());
        EXPECT_TRUE(bench.window.control("yunxing")->isEnabled()) << "at rest";
        EXPECT_FALSE(bench.window.logic().t2().isActive());
    }
}

// A field's context menu is a box of the window too: Escape in it during a
// jog presses the lit stop (and the menu goes), at rest it only closes it.
TEST(GuiExit, EscapeInAFieldsContextMenuStopsTheJog) {
    for (const bool jog : {true, false}) {
        SCOPED_TRACE(jog ? "jog" : "at rest");
        Bench<ui::QtEventLoop> bench;
        if (jog) bench.click("xz");
        ASSERT_EQ(bench.window.logic().motionLive(), jog);
        // A field the jog leaves open (a travel display).
        QLineEdit* field = nullptr;
        for (auto* edit : bench.window.findChildren<QLineEdit*>())
            if (!field && edit->isEnabled() && edit->isVisible()) field = edit;
        ASSERT_NE(field, nullptr);
        const std::size_t mark = bench.port.writes.size();
        bool menuSeen = false;
        QTimer::singleShot(50, [&menuSeen] {
            QWidget* menu = QApplication::activePopupWidget();
            menuSeen = menu != nullptr;
            if (!menu) return;
            QTest::keyClick(menu, Qt::Key_Escape);
            // Whatever happened, the menu must not outlive the test case.
            if (QWidget* still = QApplication::activePopupWidget()) still->close();
        });
        QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(5, 5),
                               field->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(field, &open);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menuSeen; }, 2000));
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 2000));
        const std::vector<Bytes> expected =
            jog ? std::vector<Bytes>{{75, 17}} : std::vector<Bytes>{};
        std::vector<Bytes> sent = bench.sentSince(mark);
        std::erase(sent, Bytes{75, 18});  // the poll's Queries while the menu was open
        EXPECT_EQ(sent, expected);
        EXPECT_FALSE(bench.window.logic().motionLive());
        EXPECT_TRUE(bench.window.control("yunxing")->isEnabled()) << "at rest";
    }
}

// Escape is a key press like any other for a field: the speed field keeps
// its text as it stood before it, and a refused paste goes back to that.
TEST(GuiExit, EscapeInAFieldIsAKeyPressForTheFieldsSavedText) {
    Bench<ui::QtEventLoop> bench;
    auto* speed = static_cast<QLineEdit*>(bench.window.control("Xsedu"));
    speed->clear();
    QTest::keyClicks(speed, "12");
    QTest::keyClick(speed, Qt::Key_Escape);
    EXPECT_EQ(speed->text(), "12") << "Escape types nothing";
    speed->selectAll();
    speed->insert(".5");  // a refused shape, as a paste over the field
    EXPECT_EQ(speed->text(), "12") << "back to the text before the Escape key";
}

TEST(GuiExit, SilenceComingAndGoingThreeTimesLeavesOneNotice) {
    Bench<testing::VirtualLoop> bench;
    bench.window.noticeHandler = nullptr;
    bench.click("xz");
    auto silentNotices = [&] {
        int n = 0;
        for (auto* box : openBoxes(bench.window))
            n += box->text() == QString::fromUtf16(Form1Logic::kSilentNotice);
        return n;
    };
    int told = 0;
    bench.window.logic().onLineHealthChanged = [&told](LineHealth h) {
        told += h == LineHealth::Silent;
    };
    for (int i = 0; i < 3; ++i) {
        bench.saw.faults.silent = true;
        bench.loop.advance(1500ms);
        bench.saw.faults.silent = false;
        bench.loop.advance(300ms);
    }
    EXPECT_EQ(told, 3) << "each silence was seen";
    EXPECT_EQ(silentNotices(), 1);

    // Once the operator has closed it, the next silence shows it again.
    for (auto* box : openBoxes(bench.window)) box->close();
    QApplication::processEvents();
    bench.saw.faults.silent = true;
    bench.loop.advance(1500ms);
    EXPECT_EQ(silentNotices(), 1);
}

// A folder of its own file system, in a mount namespace of this process:
// full, or read-only.
class JournalFolder {
  public:
    JournalFolder(const std::filesystem::path& at, bool full) : at_(at) {
        std::filesystem::create_directories(at);
        if (::unshare(CLONE_NEWNS) != 0) return;
        // Nothing mounted here reaches the rest of the system.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        if (::mount("korva-test", at.c_str(), "tmpfs", 0, "size=64k") != 0) return;
        mounted_ = true;
        if (full) {
            std::ofstream filler(at / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size())) {
            }
        } else {
            ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        }
    }
    ~JournalFolder() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

TEST(GuiExit, JournalRowThatCannotBeWrittenAtTheExitIsNamedOnStderr) {
    const struct {
        const char* label;
        bool full;
        const char* why;
    } cases[] = {
        {"full", true, "cannot append (No space left on device)"},
        {"read-only", false, "cannot open (Read-only file system)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bench<ui::QtEventLoop> bench;
        JournalFolder folder(bench.dir.file("journal"), c.full);
        if (!folder.ok()) GTEST_SKIP() << "no mount namespace for this user";
        const auto csv = bench.dir.file("journal") / "runs.csv";
        bench.window.logic().progress().attachJournal(csv);
        bench.click("yunxing");

        std::fflush(stderr);
        const int saved = ::dup(2);
        const auto log = bench.dir.file("stderr.txt");
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
        const bool closed = bench.window.close();
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        EXPECT_TRUE(closed);
        EXPECT_EQ(bench.port.writes.back().bytes, (Bytes{75, 17}));

        std::ifstream in(log);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(
            text.find("korva: run journal: " + csv.string() + ": " + c.why + "; row not written: "),
            std::string::npos)
            << text;
        EXPECT_NE(text.find(",program exit,"), std::string::npos) << "the row itself: " << text;
        EXPECT_NE(bench.dir.read("Configuration.ini").find("Quantity=2"), std::string::npos)
            << "the settings are saved all the same";
    }
}

}  // namespace
}  // namespace korva
