// The time from the system's end signal (SIGTERM) to the Stop frame on the
// serial line, with a run under way and the journal's file hung (a pipe whose
// buffer is full and that nobody reads). The whole program in-process, the
// saw a scripted peer on a pseudo-terminal that stamps each frame as it
// arrives. Prints the median and the maximum over 20 runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>

#include "support/pty_peer.h"
#include "support/qt_wait.h"
#include "support/rig.h"
#include "ui/shell.h"

namespace {

using korva::testing::PtyPeer;
using korva::testing::waitFor;

// One end of the program; the latency in milliseconds, or a negative value
// when something did not come up.
double oneEnd() {
    korva::testing::TempDir dir;
    const auto link = dir.file("saw");
    PtyPeer peer(link);
    if (!peer.ok()) return -1;
    dir.write("Configuration.ini", korva::testing::Rig::runSettingsOnLink(link.string()));

    const auto csv = dir.file("runs.csv");
    if (::mkfifo(csv.c_str(), 0644) != 0) return -1;
    const int pipe = ::open(csv.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const std::string block(4096, 'x');
    while (::write(pipe, block.data(), block.size()) > 0) {
    }

    double ms = -1;
    {
        korva::ui::Shell shell(dir.file("Configuration.ini"));
        shell.catchSystemSignals();
        shell.splash().t1().setInterval(1);
        bool working = false;
        shell.onWorking = [&working](korva::ui::MainWindow&) { working = true; };
        shell.start();
        if (waitFor([&] { return working; }, 20000) && shell.linkState().connected) {
            auto& window = *shell.mainWindow();
            window.messageHandler = [](const QString&, korva::MessageButtons) {
                return korva::kAnswerOk;
            };
            peer.answerQueries(0);
            const auto began = PtyPeer::Clock::now();
            QTest::mouseClick(static_cast<QAbstractButton*>(window.control("yunxing")),
                              Qt::LeftButton);
            if (waitFor([&] { return peer.commandAt(18, began).has_value(); }, 3000)) {
                const auto signalled = PtyPeer::Clock::now();
                std::raise(SIGTERM);
                waitFor([&] { return peer.commandAt(17, signalled).has_value(); }, 10000);
                if (const auto stop = peer.commandAt(17, signalled))
                    ms = std::chrono::duration<double, std::milli>(*stop - signalled).count();
                waitFor([&] { return !window.isVisible(); }, 10000);
                // The end asked the application to quit; serve that request
                // so that the next program's modal loops run.
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
                QCoreApplication::exec();
            }
        }
    }
    ::close(pipe);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<double> times;
    for (int run = 0; run < 20; ++run) {
        const double ms = oneEnd();
        if (ms < 0) {
            std::fprintf(stderr, "run %d: the program or the saw did not come up\n", run + 1);
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = (times[9] + times[10]) / 2;
    std::printf(
        "SIGTERM to Stop on the line, journal hung, %zu runs: median %.2f ms, max %.2f ms\n",
        times.size(), median, times.back());
    return 0;
}
