// The time from an event that ends the program under a jog, which the program
// cannot refuse, to the Stop frame on the serial line: the display server
// killed, SIGSEGV and SIGABRT sent from outside. The real program in a process
// of its own (with the jog clicked for it once it works), the saw a scripted
// peer on a pseudo-terminal that stamps each frame as it arrives. Prints the
// median and the maximum over 20 runs of each.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#include "support/child_process.h"
#include "support/pty_peer.h"
#include "support/rig.h"
#include "support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using korva::testing::ChildProcess;
using korva::testing::PtyPeer;
using Clock = PtyPeer::Clock;

enum class Event { DisplayKilled, Segv, Abort };

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One end; the latency in milliseconds, or -1 when the program or the saw
// did not come up, -2 when the program did not end, -3 when no Stop came.
double oneEnd(Event event) {
    korva::testing::TempDir dir;
    const auto link = dir.file("saw");
    PtyPeer peer(link);
    if (!peer.ok()) return -1;
    dir.write("Configuration.ini", korva::testing::Rig::runSettingsOnLink(link.string()));
    const auto program = dir.file("korva");
    std::filesystem::copy_file(KORVA_CLICKING_PATH, program);

    std::unique_ptr<korva::testing::Xvfb> x;
    std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "offscreen"}};
    if (event == Event::DisplayKilled) {
        x = std::make_unique<korva::testing::Xvfb>(KORVA_XVFB_PATH);
        if (!x->ok()) return -1;
        env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x->display()}};
    }
    env["KORVA_CLICK"] = "zsds";  // a Z jog
    ChildProcess::Options options;
    options.args = {program.string()};
    options.setEnv = env;
    options.unsetEnv = {"WAYLAND_DISPLAY"};
    options.workDir = dir.path();
    options.stderrFile = "/dev/null";
    peer.answerQueries(0);
    ChildProcess korva(options);
    const auto began = Clock::now();
    if (!waitUntil(
            [&] {
                const auto go = peer.commandAt(15, began);
                return go && peer.commandAt(18, *go).has_value();
            },
            30s))
        return -1;
    std::this_thread::sleep_for(100ms);
    const auto at = Clock::now();
    if (event == Event::DisplayKilled) {
        x->kill();
    } else {
        ::kill(korva.pid(), event == Event::Segv ? SIGSEGV : SIGABRT);
    }
    if (!korva.wait(10s)) return -2;
    // The peer's thread may not have read the last bytes yet.
    waitUntil([&] { return peer.commandAt(17, at).has_value(); }, 2s);
    const auto stop = peer.commandAt(17, at);
    if (!stop) return -3;
    return std::chrono::duration<double, std::milli>(*stop - at).count();
}

}  // namespace

int main() {
    const struct {
        const char* label;
        Event event;
    } events[] = {{"display server killed", Event::DisplayKilled},
                  {"SIGSEGV", Event::Segv},
                  {"SIGABRT", Event::Abort}};
    std::printf("%-22s %5s %12s %12s\n", "event during a jog", "runs", "median (ms)", "max (ms)");
    for (const auto& e : events) {
        std::vector<double> times;
        for (int run = 0; run < 20; ++run) {
            const double ms = oneEnd(e.event);
            if (ms < 0) {
                const char* what = ms == -1   ? "the program or the saw did not come up"
                                   : ms == -2 ? "the program did not end"
                                              : "no Stop came";
                std::fprintf(stderr, "%s, run %d: %s\n", e.label, run + 1, what);
                return 1;
            }
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        std::printf("%-22s %5zu %12.2f %12.2f\n", e.label, times.size(), (times[9] + times[10]) / 2,
                    times.back());
        std::fflush(stdout);
    }
    return 0;
}
