// The real program, in a process of its own, on a scripted saw on a
// pseudo-terminal, ended under a live motion by what it cannot refuse: the
// display server killed (a dropped remote session, an X or compositor crash),
// SIGSEGV and SIGABRT. The saw's last word is Stop, within 50 ms, and the process
// ends as that event ends it. And a display that cannot be reached at all ends the
// program with one line and status 1, before any settings are touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/child_process.h"
#include "support/pty_peer.h"
#include "support/rig.h"
#include "support/weston.h"
#include "support/xvfb.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PtyPeer;
using Clock = PtyPeer::Clock;

constexpr std::uint8_t kGo = 15, kStop = 17, kQuery = 18;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class LastStop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        dir.write("Configuration.ini", testing::Rig::runSettingsOnLink(link.string()));
        std::filesystem::copy_file(KORVA_CLICKING_PATH, program);
    }
    // The program with `click` made once it works, until the saw hears the
    // Go and the first Query of the motion.
    std::unique_ptr<ChildProcess> startMotion(const std::string& click,
                                              std::map<std::string, std::string> env) {
        env["KORVA_CLICK"] = click;
        ChildProcess::Options options;
        options.args = {program.string()};
        options.setEnv = env;
        // The display is only the one `env` names.
        options.unsetEnv = {"WAYLAND_DISPLAY", "DISPLAY"};
        options.workDir = dir.path();
        options.stderrFile = dir.file("stderr.txt");
        peer.answerQueries(0);  // the move never arrives
        auto child = std::make_unique<ChildProcess>(options);
        const auto began = Clock::now();
        const bool moving = waitUntil(
            [&] {
                const auto go = peer.commandAt(kGo, began);
                return go && peer.commandAt(kQuery, *go).has_value();
            },
            30s);
        EXPECT_TRUE(moving) << "the motion never started: " << dir.read("stderr.txt");
        return moving ? std::move(child) : nullptr;
    }

    // Stop reached the saw once, within 50 ms of the event, and nothing after.
    void expectStopIsTheLastWord(Clock::time_point event) {
        // The peer's thread may not have read the last bytes yet.
        waitUntil([&] { return peer.commandAt(kStop, event).has_value(); }, 2s);
        std::this_thread::sleep_for(50ms);
        std::vector<PtyPeer::Frame> after;
        for (const auto& f : peer.frames())
            if (f.at >= event) after.push_back(f);
        ASSERT_FALSE(after.empty()) << "nothing reached the saw after the event";
        EXPECT_EQ(after.back().bytes, (Bytes{75, kStop})) << "Stop is the saw's last word";
        const auto stop = peer.commandAt(kStop, event);
        ASSERT_TRUE(stop.has_value());
        EXPECT_LT(msBetween(event, *stop), 50.0);
        EXPECT_EQ(std::count_if(after.begin(), after.end(),
                                [](const auto& f) {
                                    return f.bytes == Bytes{75, kStop};
                                }),
                  1);
    }

    testing::TempDir dir;
    std::filesystem::path link = dir.file("saw");
    std::filesystem::path program = dir.file("korva");
    PtyPeer peer{link};
};

TEST_F(LastStop, SawHearsStopWhenTheProcessIsEndedUnderAMotion) {
    enum class Event { DisplayKilled, Segv, Abort };
    const struct {
        const char* label;
        Event event;
        const char* click;
    } cases[] = {
        {"display killed during a Z jog", Event::DisplayKilled, "zsds"},
        {"display killed during a run", Event::DisplayKilled, "yunxing"},
        {"SIGSEGV during a Z jog", Event::Segv, "zsds"},
        {"SIGSEGV during a run", Event::Segv, "yunxing"},
        {"SIGABRT during an X jog", Event::Abort, "xz"},
        {"SIGABRT during a run", Event::Abort, "yunxing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const bool run = std::string(c.click) == "yunxing";
        const std::string settingsBefore = dir.read("Configuration.ini");
        std::filesystem::remove(dir.file("runs.csv"));
        std::unique_ptr<testing::Xvfb> x;
        std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "offscreen"}};
        if (c.event == Event::DisplayKilled) {
            x = std::make_unique<testing::Xvfb>(KORVA_XVFB_PATH);
            ASSERT_TRUE(x->ok()) << "no virtual X server could be started";
            env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x->display()}};
        }
        auto korva = startMotion(c.click, env);
        ASSERT_TRUE(korva);
        std::this_thread::sleep_for(100ms);  // a few polls into the motion

        const auto event = Clock::now();
        int signal = 0;
        if (c.event == Event::DisplayKilled) {
            x->kill();
        } else {
            signal = c.event == Event::Segv ? SIGSEGV : SIGABRT;
            ::kill(korva->pid(), signal);
        }
        const auto status = korva->wait(10s);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        const std::string log = dir.read("stderr.txt");
        if (signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(*status)) << log;
            EXPECT_EQ(WTERMSIG(*status), signal) << "dies by the signal it got";
            EXPECT_NE(
                log.find(std::string("korva: ") + (signal == SIGSEGV ? "SIGSEGV" : "SIGABRT") +
                         " during a motion: Stop sent to the saw; the run journal row and "
                         "the settings were not saved"),
                std::string::npos)
                << log;
            EXPECT_EQ(dir.read("Configuration.ini"), settingsBefore);
        } else {
            ASSERT_TRUE(WIFEXITED(*status)) << log;
            EXPECT_EQ(WEXITSTATUS(*status), 1) << "the platform's own exit status";
            EXPECT_NE(log.find("korva: the program ended during a motion: Stop sent to the saw"),
                      std::string::npos)
                << log;
            // After the Stop, what is still safe: the journal row and the save.
            if (run) {
                EXPECT_NE(dir.read("runs.csv").find(",program exit,"), std::string::npos);
            }
            EXPECT_NE(dir.read("Configuration.ini").find("Quantity=2"), std::string::npos);
            EXPECT_EQ(log.find("not saved"), std::string::npos) << log;
        }

        expectStopIsTheLastWord(event);
        // The next case starts from the same settings.
        dir.write("Configuration.ini", settingsBefore);
    }
}

// The Wayland compositor killed under a motion: the toolkit says the
// connection broke and ends the process with _exit, which runs no exit hook
// and leaves no time for the journal row or the save. A session that asks
// the toolkit to reconnect (desktops that restart their compositor) is not
// followed: the operator has lost the window, so the saw stops all the same.
// The status is the toolkit's own (1 or 255, by version), a failure either way.
TEST_F(LastStop, SawHearsStopWhenTheCompositorIsKilledUnderAMotion) {
    const struct {
        const char* label;
        const char* click;
        bool reconnect;
    } cases[] = {
        {"compositor killed during a Z jog", "zsds", false},
        {"compositor killed during a run", "yunxing", false},
        {"compositor killed during an X jog, reconnection asked for", "xz", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string settingsBefore = dir.read("Configuration.ini");
        std::filesystem::remove(dir.file("runs.csv"));
        testing::Weston weston(KORVA_WESTON_PATH);
        if (!weston.ok())
            GTEST_SKIP() << "no Wayland compositor could be started: " << weston.failure();
        std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "wayland"},
                                               {"WAYLAND_DISPLAY", weston.socket()},
                                               {"XDG_RUNTIME_DIR", weston.runtimeDir()}};
        if (c.reconnect) env["QT_WAYLAND_RECONNECT"] = "1";
        auto korva = startMotion(c.click, env);
        ASSERT_TRUE(korva);
        std::this_thread::sleep_for(100ms);  // a few polls into the motion

        const auto event = Clock::now();
        weston.kill();
        const auto status = korva->wait(10s);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        const std::string log = dir.read("stderr.txt");
        ASSERT_TRUE(WIFEXITED(*status)) << log;
        EXPECT_NE(WEXITSTATUS(*status), 0) << "the toolkit's own _exit";
        EXPECT_NE(log.find("The Wayland connection broke"), std::string::npos) << log;
        EXPECT_NE(log.find("korva: the program ended during a motion: Stop sent to the saw; the "
                           "run journal row and the settings were not saved"),
                  std::string::npos)
            << log;
        EXPECT_EQ(dir.read("Configuration.ini"), settingsBefore);
        EXPECT_FALSE(std::filesystem::exists(dir.file("runs.csv")));
        expectStopIsTheLastWord(event);
    }
}

// A display variable that names nothing: one line, status 1, no abort and no
// core dump, and the settings file as it was.
TEST_F(LastStop, UnreachableDisplayEndsWithOneLineAndStatusOne) {
    std::filesystem::remove(program);
    std::filesystem::copy_file(KORVA_PROGRAM_PATH, program);
    int unused = 100 + ::getpid() % 300;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
    const std::string settings = dir.read("Configuration.ini");
    const struct {
        const char* label;
        std::map<std::string, std::string> env;
        std::vector<std::string> unset;
        std::string names;
    } cases[] = {
        {"X11",
         {{"DISPLAY", ":" + std::to_string(unused)}},
         {"WAYLAND_DISPLAY"},
         "DISPLAY=:" + std::to_string(unused)},
        // A session's runtime folder, with no compositor under that name.
        {"Wayland",
         {{"WAYLAND_DISPLAY", "korva-nobody"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_RUNTIME_DIR", dir.path().string()}},
         {"DISPLAY"},
         "WAYLAND_DISPLAY=korva-nobody"},
        // No runtime folder at all (a root shell, an ssh login): the display
        // library's own complaint on stderr is not a second line.
        {"Wayland without a runtime folder",
         {{"WAYLAND_DISPLAY", "korva-nobody"}, {"XDG_SESSION_TYPE", "wayland"}},
         {"DISPLAY", "XDG_RUNTIME_DIR"},
         "WAYLAND_DISPLAY=korva-nobody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ChildProcess::Options options;
        options.args = {program.string()};
        options.setEnv = c.env;
        options.unsetEnv = c.unset;
        options.unsetEnv.push_back("QT_QPA_PLATFORM");
        options.workDir = dir.path();
        options.stderrFile = dir.file("stderr.txt");
        ChildProcess korva(options);
        const auto status = korva.wait(20s);
        ASSERT_TRUE(status.has_value());
        const std::string log = dir.read("stderr.txt");
        ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status) << ": " << log;
        EXPECT_EQ(WEXITSTATUS(*status), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(log.rfind("korva: cannot reach the display (" + c.names + ")", 0), 0u) << log;
        EXPECT_EQ(dir.read("Configuration.ini"), settings);
        EXPECT_FALSE(std::filesystem::exists(dir.file("core")));
    }
}

}  // namespace
}  // namespace korva
