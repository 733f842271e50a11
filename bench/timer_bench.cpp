// The 30 ms poll timer on Qt's event loop: its real period.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>

#include "ui/qt_event_loop.h"

namespace {

// Runs one 30 ms timer per iteration and records the gap between consecutive ticks in
// milliseconds; the first tick only sets last, as no gap precedes it.
void BM_PollTimerPeriod(benchmark::State& state) {
    korva::ui::QtEventLoop loop;
    std::vector<double> periods;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = -1;
        int ticks = 0;
        auto timer = loop.createTimer(std::chrono::milliseconds(30), [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0) periods.push_back(static_cast<double>(now - last) / 1e6);
            last = now;
            ++ticks;
        });
        clock.start();
        // Waiting for 101 ticks gives 100 periods per iteration.
        timer->start();
        while (ticks < 101) loop.waitForEvents();
        timer->stop();
    }
    // With 100 periods the median is element 50 and p95 element 95 of the sorted list.
    std::sort(periods.begin(), periods.end());
    state.counters["median_ms"] = periods[periods.size() / 2];
    state.counters["p95_ms"] = periods[periods.size() * 95 / 100];
}
BENCHMARK(BM_PollTimerPeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
