#pragma once
// The serial line to the motion controller, with the operations of a classic
// communications control: numbered port, line settings, read length, receive
// threshold and one receive event per arrival of bytes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace korva {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kCommEventReceive = 2;

// How long a close waits for written bytes to leave: a Stop is two bytes,
// about 2 ms at 9600 baud, so this covers a full output buffer with room.
inline constexpr std::chrono::milliseconds kDrainLimit{200};

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Selects the port number that the next open uses; false when the number
    // cannot name a port (the port stays as it was).
    [[nodiscard]] virtual bool setCommPort(int number) = 0;
    virtual void setSettings(std::string_view settings) = 0;  // "9600,N,8,1"
    virtual void setInputMode(int mode) = 0;                  // 1: binary
    virtual void setInBufferSize(int size) = 0;
    virtual void setOutBufferSize(int size) = 0;
    // 0: a read returns every waiting byte; 1: a read returns one byte.
    virtual void setInputLen(int length) = 0;
    virtual int inputLen() const = 0;
    virtual void setSThreshold(int threshold) = 0;
    // 1: raise a receive event whenever bytes arrive; 0: raise none.
    virtual void setRThreshold(int threshold) = 0;
    virtual int rThreshold() const = 0;

    virtual int inBufferCount() const = 0;
    virtual void discardInput() = 0;  // InBufferCount := 0

    virtual bool portOpen() const = 0;
    // Opens the selected port; false when it cannot be opened.
    [[nodiscard]] virtual bool open() = 0;
    // Closes at once; bytes still queued for the line are lost. Call
    // drainOutput first (closeDrained does both).
    virtual void close() = 0;
    // Waits, at most `limit`, until every byte written has left for the line;
    // false when some were still queued. A port that hands its bytes over as
    // they are written has nothing to wait for.
    virtual bool drainOutput(std::chrono::milliseconds limit) {
        (void)limit;
        return true;
    }
    // Lets the written bytes leave (bounded), then closes; false when some
    // were still queued at the close and are lost.
    bool closeDrained() {
        if (!portOpen()) return true;
        const bool drained = drainOutput(kDrainLimit);
        close();
        return drained;
    }

    // Writes all bytes; false when the port is closed or the device is gone.
    [[nodiscard]] virtual bool output(std::span<const std::uint8_t> bytes) = 0;
    // Reads waiting bytes according to the read length.
    virtual Bytes input() = 0;
    virtual int commEvent() const = 0;

    // Raised for every event of the port (OnComm).
    std::function<void()> onComm;
    // Raised once, from the event loop, when an open port fails for good: the
    // adapter was unplugged or the device reported a fatal error. The port is
    // closed by then; a later open may bring it back.
    std::function<void()> onLost;
};

}  // namespace korva
