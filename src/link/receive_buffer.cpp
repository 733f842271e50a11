/*
 * Keeps the port's waiting input within a capacity, hands it out by read length, and raises
 * receive events again from the loop while a handler drains it only partly.
 */
#include "link/receive_buffer.h"

#include <algorithm>

namespace korva {

void ReceiveBuffer::clear() {
    bytes_.clear();
    ++generation_;
}

void ReceiveBuffer::append(std::span<const std::uint8_t> bytes) {
    // Room is clamped at zero; capacity 1024 with 1020 waiting keeps 4 of 10 arriving bytes.
    const auto room = static_cast<std::size_t>(std::max(0, capacity_ - count()));
    const auto fits = std::min(room, bytes.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(fits));
}

Bytes ReceiveBuffer::take() {
    const std::size_t n = readLength_ == 0
                              ? bytes_.size()
                              : std::min(bytes_.size(), static_cast<std::size_t>(readLength_));
    Bytes out(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

void ReceiveBuffer::raiseEvents(std::function<bool()> mayRaise, std::function<void()> raise) {
    if (bytes_.empty() || !mayRaise()) return;
    const std::size_t before = bytes_.size();
    raise();
    // A follow-up is posted only when the handler took some bytes but not all, and none is pending
    // yet.
    if (bytes_.empty() || bytes_.size() >= before || followUpPending_) return;
    followUpPending_ = true;
    post_(
        [this, generation = generation_, mayRaise = std::move(mayRaise), raise = std::move(raise)] {
            followUpPending_ = false;
            if (generation == generation_) raiseEvents(mayRaise, raise);
        });
}

}  // namespace korva
