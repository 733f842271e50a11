// The serial receive path with the report dispatch live: the main window's
// logic, connected, with whatever bytes the controller side of the line sends
// (in any bursts, at any times) while the operator runs, pauses, stops and jogs.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "app/form1_logic.h"
#include "sim_port.h"
#include "support/fake_view.h"
#include "support/virtual_loop.h"

namespace {

using namespace korva;
using namespace std::chrono_literals;

// The settings of a two-slice block run, kept in memory.
class MemorySettings : public SettingsFile {
  public:
    Text readSetting(std::string_view section, std::string_view key) override {
        const auto it = values_.find(std::string(section) + "/" + std::string(key));
        return it == values_.end() ? Text() : it->second;
    }
    std::optional<WriteFailure> writeSettings(std::span<const Setting> settings) override {
        for (const Setting& s : settings)
            values_[std::string(s.section) + "/" + std::string(s.key)] = s.value;
        return std::nullopt;
    }

  private:
    std::map<std::string, Text> values_ = {
        {"mbcz/Diameter", u"20"},   {"mbcz/Diameter1", u"50"},  {"mbcz/Wide", u"0.8"},
        {"mbcz/Quantity", u"2"},    {"mbcz/Highly", u"1"},      {"mbcz/Deep", u"0.5"},
        {"mbcz/Thickness", u"0.2"}, {"mbcz/Round", u"False"},   {"mbcz/Rectangular", u"True"},
        {"ydtjsu/speed1", u"10"},   {"ydtjsu/speed2", u"10"},   {"ydtjsu/speed3", u"10"},
        {"ydtjsu/speed4", u"10"},   {"ydtjsu/speed5", u"10"},   {"ydtjsu/speed6", u"10"},
        {"ydtjsu/Opposite1", u"1"}, {"ydtjsu/Opposite2", u"0"}, {"ydtjsu/Opposite3", u"0"},
        {"ydtjsu/com", u"3"},
    };
};

constexpr Control kActions[] = {Control::yunxing,  Control::Command2, Control::Command4,
                                Control::Command5, Control::zzx,      Control::xz,
                                Control::xy,       Control::yq,       Control::yh,
                                Control::zsds,     Control::zsdx};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testing::VirtualLoop loop;
    testing::FakeView view;
    sim::SimPort port{loop};
    LinkState linkState;
    DeviceLink link{linkState, port};
    MemorySettings settings;
    Form1Logic logic{view, link, loop, settings};
    view.setEvents(&logic);
    view.setCheckValue(Control::Ck1, 1);
    port.attach(3, nullptr);  // nothing answers but the fuzzer's bytes
    logic.onLoad();
    logic.t1().stop();
    if (!port.setCommPort(3)) return 0;
    linkState.portText = u"3";
    linkState.connected = true;
    linkState.expectedCount = u"3";
    port.setInputLen(1);
    port.setInputMode(1);

    // Records: an operator action, a wait or a burst of controller bytes.
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t op = data[pos++];
        switch (op % 4) {
            case 0:
                view.click(kActions[(op / 4) % std::size(kActions)]);
                break;
            case 1:
                loop.advance(std::chrono::milliseconds((op / 4) * 5));
                break;
            default: {
                const std::size_t length = std::min<std::size_t>(op / 4 % 16, size - pos);
                if (port.portOpen()) port.inject(Bytes(data + pos, data + pos + length));
                pos += length;
                loop.advance(1ms);
                break;
            }
        }
    }
    loop.advance(100ms);
    return 0;
}
