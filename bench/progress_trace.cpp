// The time left of a 5-slice run in real time: the program's logic on Qt's
// event loop, its 30 ms poll on a real timer, and the simulated saw on a
// 9600-baud line moving `--time-scale` times faster than nominal. Prints the
// estimate against the time the run then really took, every few seconds and
// at 25 %, 50 % and 75 % of the run.
//
//     build/bench/korva_progress_trace [--time-scale 60]
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/form1_logic.h"
#include "params/ini_file.h"
#include "saw_model.h"
#include "sim_port.h"
#include "support/fake_view.h"
#include "support/rig.h"
#include "ui/qt_event_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

// 10 mm block, 5 slices; X moving 20 mm/min, Y 5, Z 10; X cutting 2, Y 10,
// Z 5: 1833 s nominal.
const char kSettings[] =
    "[mbcz]\nDiameter=10\nDiameter1=50\nWide=0.8\nQuantity=5\nHighly=1\nDeep=0.5\n"
    "Thickness=0.2\nRound=False\nRectangular=True\n[ydtjsu]\nspeed1=20\nspeed2=10\n"
    "speed3=10\nspeed4=2\nspeed5=5\nspeed6=5\nOpposite1=1\nOpposite2=0\nOpposite3=0\ncom=3\n";

struct Sample {
    double at;  // seconds since Run
    double estimate;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double scale = 60.0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--time-scale") == 0) scale = std::atof(argv[i + 1]);
    }

    using namespace korva;
    testing::TempDir dir;
    dir.write("Configuration.ini", kSettings);
    ui::QtEventLoop loop;
    testing::FakeView view;
    sim::SawModel saw(scale);
    sim::SimPort port(loop);
    port.attach(3, &saw);
    port.setLineTiming(true);
    LinkState linkState;
    DeviceLink link(linkState, port);
    IniFile settings(dir.file("Configuration.ini"));
    Form1Logic logic(view, link, loop, settings);
    view.setEvents(&logic);
    view.setCheckValue(Control::Ck1, 1);
    logic.onLoad();
    logic.t1().stop();
    if (!port.setCommPort(3)) return 1;
    linkState.portText = u"3";
    linkState.connected = true;
    linkState.expectedCount = u"3";
    port.setInputLen(1);
    port.setInputMode(1);

    std::vector<Sample> samples;
    std::optional<double> endedAt;
    const auto started = Clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(Clock::now() - started).count();
    };
    logic.progress().onStatusChanged = [&](const RunStatus& s) {
        if (s.activity == Activity::Idle && !endedAt) {
            endedAt = since();
            QCoreApplication::quit();
        }
    };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (auto e = logic.progress().estimateSeconds()) samples.push_back({since(), *e});
    });
    sampler.start(50);
    std::printf("5 slices, 1833 s nominal, saw %.0f times faster: about %.0f s\n", scale,
                1833 / scale);
    view.click(Control::yunxing);
    QCoreApplication::exec();
    if (!endedAt || samples.empty()) return 1;

    const double total = *endedAt;
    std::printf("run took %.3f s\n\n   at s   truth s  estimate s   error\n", total);
    double worst = 0;
    for (double fraction : {0.1, 0.25, 0.5, 0.75, 0.9}) {
        const Sample* nearest = &samples.front();
        for (const auto& s : samples) {
            if (std::abs(s.at - fraction * total) < std::abs(nearest->at - fraction * total)) {
                nearest = &s;
            }
        }
        const double truth = total - nearest->at;
        const double error = nearest->estimate - truth;
        const bool checked = fraction == 0.25 || fraction == 0.5 || fraction == 0.75;
        if (checked) worst = std::max(worst, std::abs(error) / std::max(0.02 * truth, 1.0));
        std::printf("%7.2f %9.3f %11.3f %+7.2f %%%s\n", nearest->at, truth, nearest->estimate,
                    100 * error / truth, checked ? "" : "  (not a checkpoint)");
    }
    std::printf("\nworst error at 25/50/75 %% as a share of the bound (2 %% or 1 s): %.2f\n",
                worst);
    return worst <= 1.0 ? 0 : 2;
}
