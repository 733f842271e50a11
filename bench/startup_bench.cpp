// From program start to the main window on screen, and the program's resident
// memory once it works, against korva-sim.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <fstream>

#include "support/qt_wait.h"
#include "support/rig.h"
#include "support/sim_process.h"
#include "ui/shell.h"

namespace {

// Reads the VmRSS entry of /proc/self/status, given in kB, and divides by 1024: 51200 kB gives 50.
// Gives 0 when the entry or file is absent.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return 0;
}

// Each iteration starts korva-sim on a link in a temp dir, points the settings at it, starts the
// shell and records startup time and memory.
void BM_StartUpToMainWindow(benchmark::State& state) {
    for (auto _ : state) {
        korva::testing::TempDir dir;
        const std::string link = dir.file("saw").string();
        korva::testing::SimProcess sim;
        if (!sim.start(QString::fromStdString(link))) {
            state.SkipWithError("korva-sim did not start");
            return;
        }
        std::string settings = korva::testing::Rig::runSettings("2");
        // The run settings hold com=3; switching to com=1 makes the [ports] com1 line route the
        // port to the sim's link.
        settings.replace(settings.find("com=3"), 5, "com=1");
        dir.write("Configuration.ini", "[ports]\ncom1=" + link + "\n" + settings);
        korva::ui::Shell shell(dir.file("Configuration.ini"));
        QElapsedTimer clock;
        double shownMs = 0;
        bool working = false;
        shell.onMainWindowShown = [&](korva::ui::MainWindow&) {
            shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        };
        shell.onWorking = [&](korva::ui::MainWindow&) { working = true; };
        clock.start();
        shell.start();
        // Waits up to 20000 ms for the shell to report working.
        korva::testing::waitFor([&] { return working; }, 20000);
        state.counters["main_window_ms"] = shownMs;
        // main_window_ms less a fixed 3000 ms.
        state.counters["after_splash_ms"] = shownMs - 3000.0;
        state.counters["rss_mb"] = residentMegabytes();
        // From here every message the window raises gets kAnswerOk from this handler.
        shell.mainWindow()->messageHandler = [](const QString&, korva::MessageButtons) {
            return korva::kAnswerOk;
        };
        shell.mainWindow()->close();
    }
}
// One start per run, reported in milliseconds.
BENCHMARK(BM_StartUpToMainWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The QApplication is created before any benchmark builds the shell.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
