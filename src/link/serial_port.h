#pragma once
// The serial line to the motion controller, with the operations of a classic
// communications control: numbered port, line settings, read length, receive
// threshold and one receive event per arrival of bytes.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace korva {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kCommEventReceive = 2;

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
    virtual void close() = 0;

    // Writes all bytes; false when the port is closed or the device is gone.
    [[nodiscard]] virtual bool output(std::span<const std::uint8_t> bytes) = 0;
    // Reads waiting bytes according to the read length.
    virtual Bytes input() = 0;
    virtual int commEvent() const = 0;

    // Raised for every event of the port (OnComm).
    std::function<void()> onComm;
};

}  // namespace korva
