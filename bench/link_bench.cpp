// The receive path and the report dispatch.
#include <benchmark/benchmark.h>

#include "support/rig.h"

namespace korva {
namespace {

// Bytes of one position report in, the jog display updated out.
void BM_ReceivePathToJogDisplay(benchmark::State& state) {
    testing::Rig rig;
    rig.load(testing::Rig::runSettings("2"));
    rig.connectLink();
    rig.port.attach(testing::kSawPort, nullptr);
    rig.view.click(Control::xz);
    std::uint8_t low = 0;
    for (auto _ : state) {
        rig.port.inject({75, 9, ++low});
    }
    benchmark::DoNotOptimize(rig.view.text(Control::xxian));
}
BENCHMARK(BM_ReceivePathToJogDisplay);

// One dispatch of a stored count to the cycle's Z handler (no arrival).
void BM_DispatchToCycleHandler(benchmark::State& state) {
    testing::Rig rig;
    rig.load(testing::Rig::runSettings("2"));
    rig.connectLink();
    rig.view.click(Control::yunxing);
    ControllerState& s = rig.logic.state();
    std::int32_t count = 0;
    for (auto _ : state) {
        s.reportCount = (count++ % 150);  // below the lift's 200: never arrives
        rig.logic.controller().yunzou();
    }
}
BENCHMARK(BM_DispatchToCycleHandler);

}  // namespace
}  // namespace korva

BENCHMARK_MAIN();
