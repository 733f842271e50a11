// The real window and serial port against korva-sim on a pseudo-terminal:
// the last frames reach the saw before the port closes, a line that goes away
// ends the motion and tells the operator, and the system's end request stops
// the saw and saves.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "support/qt_wait.h"
#include "support/rig.h"
#include "support/sim_process.h"
#include "ui/main_window.h"
#include "ui/qt_event_loop.h"
#include "ui/qt_serial_port.h"
#include "ui/shell.h"

namespace korva {
namespace {

using testing::waitFor;

// Trace lines from the first that contains `from` on, reduced to the frame
// names the test cares about.
std::vector<std::string> commandsAfter(const std::vector<std::string>& trace,
                                       const std::string& from) {
    // Scans the trace in order and switches on at the first line containing `from`, so that line
    // and every later one count. From each counted line it appends each of Go, Pause and Stop
    // whose "command <name>" text appears, always in that fixed order. A trace without `from`
    // gives an empty list.
    std::vector<std::string> out;
    bool started = false;
    for (const auto& line : trace) {
        if (line.find(from) != std::string::npos) started = true;
        if (!started) continue;
        for (const char* name : {"Go", "Pause", "Stop"}) {
            if (line.find(std::string("command ") + name) != std::string::npos) out.push_back(name);
        }
    }
    return out;
}

class PtySafety : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sim options come from a virtual call made in SetUp rather than in the constructor,
        // so the overrides in PtyHangUp and PtyMute take effect here.
        ASSERT_TRUE(sim.start(link, extraSimOptions()));
        // Entry 3 is the number setCommPort opens below. The port, device link and window are
        // built in this order because each takes a reference to the one before.
        map.devices[3] = link;
        port = std::make_unique<ui::QtSerialPort>(map);
        device = std::make_unique<DeviceLink>(linkState, *port);
        window = std::make_unique<ui::MainWindow>(*device, loop, settings);
        // Every message is recorded and answered with OK, so a close that asks for confirmation
        // goes ahead; notices only record their text.
        window->messageHandler = [this](const QString& text, MessageButtons) {
            messages.push_back(text.toStdString());
            return kAnswerOk;
        };
        window->noticeHandler = [this](const QString& text) {
            notices.push_back(text.toStdString());
        };
        // Written after the window exists but before load, which reads this file through
        // `settings`.
        dir.write("Configuration.ini", testing::Rig::runSettings("2"));
        window->load();
        window->logic().t1().stop();
        ASSERT_TRUE(port->setCommPort(3));
        linkState.connected = true;  // as after the greeting
        linkState.expectedCount = u"3";
        port->setInputLen(1);
        window->show();
    }
    virtual QStringList extraSimOptions() { return {"--time-scale", "20"}; }
    void click(const char* name) {
        QTest::mouseClick(static_cast<QAbstractButton*>(window->control(name)), Qt::LeftButton);
    }

    // Members are built in declaration order, so `link` and `settings` can use `dir`. They are
    // destroyed in reverse, so the window goes before the device link and port it refers to, and
    // the sim and the temporary folder go last.
    testing::TempDir dir;
    QString link = QString::fromStdString(dir.file("saw").string());
    testing::SimProcess sim;
    ui::PortMap map;
    ui::QtEventLoop loop;
    std::unique_ptr<ui::QtSerialPort> port;
    LinkState linkState;
    std::unique_ptr<DeviceLink> device;
    IniFile settings{dir.file("Configuration.ini")};
    std::unique_ptr<ui::MainWindow> window;
    std::vector<std::string> messages;
    std::vector<std::string> notices;
};

TEST_F(PtySafety, ExitWithOkDuringAJogStopsTheSaw) {
    click("xz");
    // Waiting until xxian no longer reads "0.00" puts the close in the middle of a motion.
    ASSERT_TRUE(waitFor([&] { return window->text(Control::xxian) != u"0.00"; }, 5000));
    EXPECT_TRUE(window->close());
    // The port is already closed when close returns, so the Stop looked for below had to be
    // written before it.
    EXPECT_FALSE(port->portOpen());
    ASSERT_TRUE(waitFor(
        [&] {
            const auto after = commandsAfter(sim.traceLines(), "move code 88");
            return std::find(after.begin(), after.end(), "Stop") != after.end();
        },
        3000))
        << "the Stop never reached the saw";
    // Exact equality: after that move the trace holds Go, Pause and Stop once each and nothing
    // more.
    EXPECT_EQ(commandsAfter(sim.traceLines(), "move code 88"),
              (std::vector<std::string>{"Go", "Pause", "Stop"}));
}

class PtyHangUp : public PtySafety {
  protected:
    // The base time scale, plus the sim's hang-up option with the value 1.5; SetUp passes these to
    // sim.start.
    QStringList extraSimOptions() override {
        return {"--time-scale", "20", "--hang-up-after", "1.5"};
    }
};

TEST_F(PtyHangUp, LineGoingAwayDuringARunEndsItAndTellsTheOperator) {
    click("yunxing");
    // The streamed messages[0] is evaluated only when the assertion fails, that is, when there is
    // a message to show.
    ASSERT_TRUE(messages.empty()) << messages[0];
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); }, 5000));
    ASSERT_EQ(notices.size(), 1u);
    // The notice ends with the travel the displays showed before the reset.
    EXPECT_EQ(notices[0].rfind("The serial line to the saw is lost. The saw may still be moving: "
                               "stop it at the machine if needed. Last travel shown: X ",
                               0),
              0u)
        << notices[0];
    EXPECT_TRUE(window->control("yunxing")->isEnabled()) << "back at idle";
    EXPECT_FALSE(window->logic().t2().isActive());
    EXPECT_EQ(window->logic().lineHealth(), LineHealth::Lost);
    EXPECT_FALSE(port->portOpen());

    // The next Run tries the port again and says it cannot.
    click("yunxing");
    EXPECT_EQ(messages, std::vector<std::string>{"Connecting equipment fail"});
    EXPECT_EQ(notices.size(), 1u);
}

class PtyMute : public PtySafety {
  protected:
    QStringList extraSimOptions() override { return {"--time-scale", "200", "--mute", "1", "1.5"}; }
};

TEST_F(PtyMute, SilenceIsToldAndTheRunFinishesOnceAnswersComeBack) {
    click("yunxing");
    ASSERT_TRUE(messages.empty()) << messages[0];
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); }, 5000));
    // Silent rather than Lost: the port stays in use and t2 keeps running, unlike in the hang-up
    // case above.
    EXPECT_EQ(window->logic().lineHealth(), LineHealth::Silent);
    EXPECT_TRUE(window->logic().t2().isActive()) << "the poll goes on";
    ASSERT_TRUE(waitFor([&] { return window->control("yunxing")->isEnabled(); }, 20000))
        << "the run finishes by itself";
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "The saw controller does not answer. Check the serial cable. The saw "
                           "may still be moving: stop it at the machine if needed."}));
    int moves = 0;
    // Each trace line containing "move code" adds one, since the bool converts to 0 or 1.
    for (const auto& line : sim.traceLines()) moves += line.find("move code") != std::string::npos;
    EXPECT_EQ(moves, 13) << "every move of a two-slice run";
    EXPECT_EQ(window->logic().lineHealth(), LineHealth::Answering);
}

// Uses the whole Shell instead of the fixture, so start-up, the connection dialog, signal catching
// and the final save all run through the program's own code.
TEST(PtySystemEnd, SigtermDuringAJogStopsTheSawAndSaves) {
    testing::TempDir dir;
    const std::string link = dir.file("saw").string();
    testing::SimProcess sim;
    ASSERT_TRUE(sim.start(QString::fromStdString(link), {"--time-scale", "20"}));
    dir.write("Configuration.ini", testing::Rig::runSettingsOnLink(link));

    ui::Shell shell(dir.file("Configuration.ini"));
    shell.catchSystemSignals();  // as the program does
    bool working = false;
    shell.onDialogShown = [&](ui::ConnectionDialog& dialog) {
        // If the dialog is still open after 15000 ms, it is cancelled. The dialog is the timer's
        // context object, so the callback is dropped if the dialog is destroyed first.
        QTimer::singleShot(15000, &dialog, [&dialog] { dialog.procedure().onCancelClick(); });
    };
    shell.onWorking = [&](ui::MainWindow&) { working = true; };
    shell.start();
    ASSERT_TRUE(waitFor([&] { return working; }, 20000));
    ASSERT_TRUE(shell.linkState().connected);
    ui::MainWindow& window = *shell.mainWindow();
    // Clicks yq and waits for yxian to leave "0.00", so the signal arrives during a motion.
    QTest::mouseClick(static_cast<QAbstractButton*>(window.control("yq")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return window.text(Control::yxian) != u"0.00"; }, 5000));
    window.setText(Control::ps, u"7");  // an entry only the save can carry to the file

    // The signal goes to this test process itself, where the handler installed by
    // catchSystemSignals takes it.
    std::raise(SIGTERM);
    ASSERT_TRUE(waitFor(
        [&] {
            const auto after = commandsAfter(sim.traceLines(), "move code 89");
            return std::find(after.begin(), after.end(), "Stop") != after.end();
        },
        3000))
        << "the Stop never reached the saw";
    // Unlike the close in ExitWithOkDuringAJogStopsTheSaw, the system end sends Stop straight
    // after Go, with no Pause between them.
    EXPECT_EQ(commandsAfter(sim.traceLines(), "move code 89"),
              (std::vector<std::string>{"Go", "Stop"}));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(shell.port().portOpen());
    const std::string saved = dir.read("Configuration.ini");
    EXPECT_NE(saved.find("Quantity=7"), std::string::npos) << saved;
    // The save writes the link path under com2 as well as the edited Quantity.
    EXPECT_NE(saved.find("com2=" + link), std::string::npos);
}

}  // namespace
}  // namespace korva
