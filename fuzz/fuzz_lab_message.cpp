// What the lab page's service reads from the broker: any topic and payload
// is taken in or counted as ignored, never a crash, and the lab never holds
// more machines than its limit or a saw in a state it does not know.
// Input: the topic, a NUL byte, the payload (the whole input is a payload for
// both of a saw's topics when there is no NUL).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lab_state.h"

namespace {

using namespace korva::lab;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    LabState lab(4);
    const auto nul = input.find('\0');
    if (nul == std::string_view::npos) {
        lab.apply("korva/saw/status", input, 1);
        lab.apply("korva/saw/runs", input, 2);
    } else {
        const auto topic = input.substr(0, nul);
        const auto payload = input.substr(nul + 1);
        for (int i = 0; i < 6; ++i) lab.apply(topic, payload, i);
    }
    require(lab.machines() <= 4);
    std::uint64_t ignored = 0;
    for (const auto n : lab.counters().ignored) ignored += n;
    require(ignored <= lab.counters().received);
    for (const auto& saw : lab.saws()) {
        const auto& s = saw.status.state;
        require(s == "idle" || s == "jogging" || s == "running" || s == "paused" || s == "offline");
        require(saw.machine.size() <= kMaxMachineName);
    }
    return 0;
}
