// For a whole simulated run: the time from the report that completes a move
// reaching the program to the next move frame leaving it, in-process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "support/rig.h"

namespace korva {
namespace {

using Clock = std::chrono::steady_clock;

// Stamps each receive event and each move frame the program writes.
class TimingPort : public SerialPort {
  public:
    // Replaces the wrapped port's onComm so that every receive event is stamped first and then
    // handed on to this port's own onComm. The program installs its handler on this object, so the
    // stamp is always taken before the program sees the data.
    explicit TimingPort(SerialPort& inner) : inner_(inner) {
        inner_.onComm = [this] {
            lastReceive_ = Clock::now();
            if (onComm) onComm();
        };
    }
    // Settings, queries and input pass straight to the wrapped port. Only receive events and
    // output are observed.
    bool setCommPort(int n) override { return inner_.setCommPort(n); }
    void setSettings(std::string_view s) override { inner_.setSettings(s); }
    void setInputMode(int m) override { inner_.setInputMode(m); }
    void setInBufferSize(int s) override { inner_.setInBufferSize(s); }
    void setOutBufferSize(int s) override { inner_.setOutBufferSize(s); }
    void setInputLen(int l) override { inner_.setInputLen(l); }
    int inputLen() const override { return inner_.inputLen(); }
    void setSThreshold(int t) override { inner_.setSThreshold(t); }
    void setRThreshold(int t) override { inner_.setRThreshold(t); }
    int rThreshold() const override { return inner_.rThreshold(); }
    int inBufferCount() const override { return inner_.inBufferCount(); }
    void discardInput() override { inner_.discardInput(); }
    bool portOpen() const override { return inner_.portOpen(); }
    bool open() override { return inner_.open(); }
    void close() override { inner_.close(); }
    // Only six-byte writes, the move frames, are timed. Each is measured from the most recent
    // receive stamp, so two frames after one receive are both counted from that receive. Frames
    // written before any receive are not timed.
    bool output(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() == 6 && lastReceive_) {
            latencies.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - *lastReceive_).count());
        }
        return inner_.output(bytes);
    }
    Bytes input() override { return inner_.input(); }
    int commEvent() const override { return inner_.commEvent(); }

    // Microseconds, one entry per timed move frame, in the order they were written.
    std::vector<double> latencies;

  private:
    SerialPort& inner_;
    // Empty until the first receive event, which keeps move frames sent before any report out of
    // the figures.
    std::optional<Clock::time_point> lastReceive_;
};

// Each iteration builds a fresh rig and drives one whole simulated run. The latencies from all
// five runs are pooled before any statistics are taken.
void BM_ArrivalToNextMoveFrame(benchmark::State& state) {
    std::vector<double> all;
    for (auto _ : state) {
        testing::TempDir dir;
        testing::VirtualLoop loop;
        testing::FakeView view;
        sim::SawModel saw(50.0);
        sim::SimPort simPort(loop);
        simPort.attach(testing::kSawPort, &saw);
        TimingPort port(simPort);
        LinkState linkState;
        DeviceLink link(linkState, port);
        dir.write("Configuration.ini", testing::Rig::runSettings("5"));
        IniFile settings(dir.file("Configuration.ini"));
        Form1Logic logic(view, link, loop, settings);
        view.setEvents(&logic);
        view.setCheckValue(Control::Ck1, 1);
        logic.onLoad();
        logic.t1().stop();
        (void)port.setCommPort(testing::kSawPort);
        linkState.connected = true;
        linkState.expectedCount = u"3";
        port.setInputLen(1);
        view.click(Control::yunxing);
        // The run counts as finished when the run button is enabled again. The two-hour value is
        // the limit given to the loop.
        loop.runUntil([&] { return view.isEnabled(Control::yunxing); }, std::chrono::hours(2));
        // Latencies are pooled before the port is destroyed at the end of the iteration.
        all.insert(all.end(), port.latencies.begin(), port.latencies.end());
    }
    // Sorting makes the middle and last elements the median and the maximum. For seven values, the
    // median is all[3]. With no timed frames, both counters report 0.
    std::sort(all.begin(), all.end());
    state.counters["moves"] = static_cast<double>(all.size());
    state.counters["median_us"] = all.empty() ? 0 : all[all.size() / 2];
    state.counters["max_us"] = all.empty() ? 0 : all.back();
}
BENCHMARK(BM_ArrivalToNextMoveFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korva

BENCHMARK_MAIN();
