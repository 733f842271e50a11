// The simulated controller's frame parser: any bytes from the program, in any
// bursts at any times, with any fault switched on.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "saw_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono_literals;
    if (size < 2) return 0;
    korva::sim::SawModel saw(1.0 + data[0] % 40);
    const std::uint8_t faults = data[1];
    saw.faults.silent = faults & 1;
    saw.faults.wrongHandshake = faults & 2;
    saw.faults.strayBytes = faults & 4;
    saw.faults.splitReports = faults & 8;
    saw.faults.skipValues = faults & 16;
    saw.faults.dropEveryNthReport = (faults >> 5) & 3;
    saw.faults.stallAfterReports = faults & 128 ? 3 : -1;
    std::size_t replied = 0;
    saw.reply = [&replied](korva::Bytes bytes) { replied += bytes.size(); };

    // Bursts: a length byte (low 4 bits) and a time step (high 4 bits, in
    // steps of 50 ms), then that many bytes.
    korva::sim::Nanos now{0};
    std::size_t pos = 2;
    while (pos < size) {
        const std::uint8_t head = data[pos++];
        const std::size_t length = std::min<std::size_t>(head & 15, size - pos);
        now += (head >> 4) * 50ms;
        saw.receive(std::span(data + pos, length), now);
        pos += length;
        (void)saw.count(now);
        (void)saw.motionState(now);
        (void)saw.positions(now);
    }
    for (const auto& frame : saw.frames()) {
        if (frame.bytes.empty() || frame.bytes.front() != 75) std::abort();
        (void)korva::sim::SawModel::describe(frame);
    }
    return 0;
}
