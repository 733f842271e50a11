#pragma once
// The serial line on QSerialPort, with the classic communications control's
// numbered ports, read length, receive threshold and receive events.
#include <QObject>
#include <QSerialPort>
#include <map>

#include "link/receive_buffer.h"
#include "link/serial_port.h"

namespace korva::ui {

// Which device each port number 1..14 opens.
class PortMap {
  public:
    // comN entries of the settings file's "ports" section win; the other
    // numbers are the system's serial ports in order of their location.
    static PortMap fromSystem(const std::map<int, QString>& configured);
    QString deviceFor(int number) const;
    // /dev/ttyS2 before /dev/ttyS10: names compare by their text, then by the
    // number they end in.
    static bool locationBefore(const QString& a, const QString& b);
    std::map<int, QString> devices;
};

class QtSerialPort : public QObject, public SerialPort {
  public:
    explicit QtSerialPort(PortMap map, QObject* parent = nullptr);

    bool setCommPort(int number) override;
    void setSettings(std::string_view settings) override;
    void setInputMode(int) override {}  // always bytes
    void setInBufferSize(int size) override { buffer_.setCapacity(size); }
    void setOutBufferSize(int) override {}
    void setInputLen(int length) override { buffer_.setReadLength(length); }
    int inputLen() const override { return buffer_.readLength(); }
    void setSThreshold(int) override {}  // send events are not used
    void setRThreshold(int threshold) override { rThreshold_ = threshold; }
    int rThreshold() const override { return rThreshold_; }
    int inBufferCount() const override { return buffer_.count(); }
    void discardInput() override;
    bool portOpen() const override { return port_.isOpen(); }
    bool open() override;
    void close() override;
    bool drainOutput(std::chrono::milliseconds limit) override;
    bool output(std::span<const std::uint8_t> bytes) override;
    Bytes input() override { return buffer_.take(); }
    int commEvent() const override { return commEvent_; }

    int commPort() const { return number_; }
    const PortMap& portMap() const { return map_; }

  private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    PortMap map_;
    QSerialPort port_;
    int number_ = 1;
    int rThreshold_ = 0;
    int commEvent_ = 0;
    ReceiveBuffer buffer_;
};

}  // namespace korva::ui
