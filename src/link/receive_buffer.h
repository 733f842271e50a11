#pragma once
// The input side of a serial port as the communications control keeps it: a
// buffer of limited size, reads of every waiting byte or of one byte at a
// time, and receive events that follow one another while bytes wait.
#include <cstdint>
#include <functional>
#include <span>

#include "link/serial_port.h"

namespace korva {

class ReceiveBuffer {
  public:
    // How the port has a task run later from its event loop (never nested).
    using Post = std::function<void(std::function<void()>)>;
    explicit ReceiveBuffer(Post post) : post_(std::move(post)) {}

    void setCapacity(int bytes) { capacity_ = bytes; }
    void setReadLength(int length) { readLength_ = length; }
    int readLength() const { return readLength_; }
    int count() const { return static_cast<int>(bytes_.size()); }
    // Discards every waiting byte; a follow-up event already posted is void.
    void clear();
    // Bytes that arrived; what does not fit is lost, as on the hardware.
    void append(std::span<const std::uint8_t> bytes);
    // Every waiting byte (read length 0) or one byte (read length 1).
    Bytes take();

    // Raises a receive event through `raise` when bytes wait and `mayRaise`
    // holds. Level-triggered like a driver's "data available": while the
    // handler takes bytes and some still wait, another event follows from the
    // loop, so a stray byte never leaves the reports lagging behind.
    void raiseEvents(std::function<bool()> mayRaise, std::function<void()> raise);

  private:
    Post post_;
    Bytes bytes_;
    int capacity_ = 1024;
    int readLength_ = 0;
    std::uint64_t generation_ = 0;
    bool followUpPending_ = false;
};

}  // namespace korva
