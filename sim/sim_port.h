#pragma once
// A bank of numbered serial ports inside the program, wired to simulated saw
// controllers through an event loop: the embedded saw for demos and the
// serial line of every end-to-end test.
#include <map>
#include <vector>

#include "control/event_loop.h"
#include "link/receive_buffer.h"
#include "link/serial_port.h"
#include "saw_model.h"

namespace korva::sim {

struct WriteRecord {
    Nanos at;
    int port;
    Bytes bytes;
};

class SimPort : public SerialPort {
  public:
    explicit SimPort(EventLoop& loop)
        : loop_(loop), input_([&loop](std::function<void()> task) {
              loop.callAfter(Nanos{0}, std::move(task));
          }) {}

    // Port `number` exists; `model` answers on it (nullptr: nothing answers).
    void attach(int number, SawModel* model);
    void detach(int number) { ports_.erase(number); }
    // Bytes take 10 bit times at 9600 baud each way when on.
    void setLineTiming(bool on) { lineTiming_ = on; }
    // Makes every later open fail.
    void setOpenFails(bool fails) { openFails_ = fails; }
    // The device of the selected port vanishes: an open port closes and
    // raises onLost from the loop, writes fail, nothing arrives, and the port
    // will not open again until a saw is attached to it once more.
    void unplug();
    // Puts bytes into the input buffer as if they had just arrived.
    void inject(const Bytes& bytes);

    bool setCommPort(int number) override;
    void setSettings(std::string_view settings) override { settings_ = std::string(settings); }
    void setInputMode(int mode) override { inputMode_ = mode; }
    void setInBufferSize(int size) override { input_.setCapacity(size); }
    void setOutBufferSize(int size) override { outBufferSize_ = size; }
    void setInputLen(int length) override { input_.setReadLength(length); }
    int inputLen() const override { return input_.readLength(); }
    void setSThreshold(int threshold) override { sThreshold_ = threshold; }
    void setRThreshold(int threshold) override { rThreshold_ = threshold; }
    int rThreshold() const override { return rThreshold_; }
    int inBufferCount() const override { return input_.count(); }
    void discardInput() override { input_.clear(); }
    bool portOpen() const override { return open_; }
    bool open() override;
    void close() override;
    bool output(std::span<const std::uint8_t> bytes) override;
    // Runs onDrain (what arrives while a close waits for the output to
    // leave), then answers as drainSucceeds says.
    bool drainOutput(std::chrono::milliseconds) override {
        if (onDrain) onDrain();
        return drainSucceeds;
    }
    std::function<void()> onDrain;
    bool drainSucceeds = true;
    Bytes input() override { return input_.take(); }
    int commEvent() const override { return commEvent_; }

    int commPort() const { return commPort_; }
    const std::string& settings() const { return settings_; }
    int inputMode() const { return inputMode_; }
    // Every frame the program wrote successfully, in order.
    std::vector<WriteRecord> writes;
    // Port numbers in the order they were opened.
    std::vector<int> opens;

  private:
    void deliver(int number, std::uint64_t session, const Bytes& bytes);
    void raiseReceive();
    Nanos byteTime(std::size_t count) const;

    EventLoop& loop_;
    std::map<int, SawModel*> ports_;
    bool lineTiming_ = false;
    bool openFails_ = false;
    bool gone_ = false;
    int commPort_ = 1;
    std::string settings_;
    int inputMode_ = 0;
    int outBufferSize_ = 512;
    int sThreshold_ = 0;
    int rThreshold_ = 0;
    bool open_ = false;
    std::uint64_t session_ = 0;  // bumps at every open/close so stale bytes drop
    Nanos lineFreeAt_{0};        // when the controller-to-PC direction is idle again
    Nanos txFreeAt_{0};          // when the PC-to-controller direction is idle again
    ReceiveBuffer input_;
    int commEvent_ = 0;
};

}  // namespace korva::sim
