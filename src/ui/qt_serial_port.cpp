#include "ui/qt_serial_port.h"

#include <QDeadlineTimer>
#include <QSerialPortInfo>
#include <QTimer>
#include <algorithm>

#include "link/last_stop.h"

namespace korva::ui {

bool PortMap::locationBefore(const QString& a, const QString& b) {
    auto split = [](const QString& s) {
        qsizetype digits = s.size();
        while (digits > 0 && s[digits - 1].isDigit()) --digits;
        return std::pair{s.left(digits), s.mid(digits).toLongLong()};
    };
    return split(a) < split(b);
}

PortMap PortMap::fromSystem(const std::map<int, QString>& configured) {
    PortMap map;
    auto ports = QSerialPortInfo::availablePorts();
    std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return locationBefore(a.systemLocation(), b.systemLocation());
    });
    for (int n = 1; n <= static_cast<int>(ports.size()); ++n) {
        map.devices[n] = ports[static_cast<qsizetype>(n - 1)].systemLocation();
    }
    for (const auto& [number, path] : configured) map.devices[number] = path;
    return map;
}

QString PortMap::deviceFor(int number) const {
    const auto it = devices.find(number);
    return it == devices.end() ? QString() : it->second;
}

QtSerialPort::QtSerialPort(PortMap map, QObject* parent)
    : QObject(parent), map_(std::move(map)), buffer_([this](std::function<void()> task) {
          QTimer::singleShot(0, this, std::move(task));
      }) {
    connect(&port_, &QSerialPort::readyRead, this, [this] { onReadyRead(); });
    connect(&port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(e); });
}

bool QtSerialPort::setCommPort(int number) {
    if (number < 1 || number > 255 || port_.isOpen()) return false;
    number_ = number;
    return true;
}

void QtSerialPort::setSettings(std::string_view) {
    // The controller speaks "9600,N,8,1" and nothing else; applied at open.
}

bool QtSerialPort::open() {
    if (port_.isOpen()) return false;
    const QString device = map_.deviceFor(number_);
    if (device.isEmpty()) return false;  // no such port, like a missing COM port
    port_.setPortName(device);
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setParity(QSerialPort::NoParity);
    port_.setDataBits(QSerialPort::Data8);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    buffer_.clear();
    if (!port_.open(QIODevice::ReadWrite)) return false;
    port_.clear(QSerialPort::Input);  // a port opens with an empty input buffer
    // Where the last-resort Stop goes should the process end under a motion.
    last_stop::setPort(static_cast<int>(port_.handle()));
    return true;
}

void QtSerialPort::close() {
    last_stop::setPort(-1);  // before the number can be reused
    if (port_.isOpen()) port_.close();
    buffer_.clear();
}

bool QtSerialPort::drainOutput(std::chrono::milliseconds limit) {
    // QSerialPort keeps written bytes in its own buffer until the event loop
    // hands them to the driver; closing before that loses them. Once the
    // driver has them, closing the terminal lets them go out.
    if (!port_.isOpen()) return true;
    const QDeadlineTimer deadline(limit.count());
    while (port_.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!port_.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) break;
    }
    return port_.bytesToWrite() == 0;
}

void QtSerialPort::discardInput() {
    buffer_.clear();
    if (port_.isOpen()) {
        port_.readAll();
        port_.clear(QSerialPort::Input);
    }
}

bool QtSerialPort::output(std::span<const std::uint8_t> bytes) {
    // After the last-resort Stop (sent from another thread or a handler as
    // the process ends) nothing else goes to the saw.
    if (!port_.isOpen() || !last_stop::frameAllowed()) return false;
    const auto size = static_cast<qint64>(bytes.size());
    if (port_.write(reinterpret_cast<const char*>(bytes.data()), size) != size) return false;
    // Hand the frame to the driver now, not when the event loop next runs: a
    // Stop must not wait behind whatever the window does next.
    port_.flush();
    return true;
}

void QtSerialPort::onReadyRead() {
    const QByteArray data = port_.readAll();
    buffer_.append(std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                             static_cast<std::size_t>(data.size())));
    buffer_.raiseEvents([this] { return port_.isOpen() && rThreshold_ >= 1 && onComm; },
                        [this] {
                            commEvent_ = kCommEventReceive;
                            onComm();
                        });
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    // An unplugged or failing device closes the port; later writes are
    // dropped and a motion command may open it again. Errors of a port that
    // is not open (a failed open while probing) lose no line.
    if (error == QSerialPort::ResourceError || error == QSerialPort::PermissionError) {
        const bool wasOpen = port_.isOpen();
        last_stop::setPort(-1);
        if (wasOpen) port_.close();
        buffer_.clear();
        // Told from the loop, never from inside a write or read that failed.
        if (wasOpen)
            QTimer::singleShot(0, this, [this] {
                if (onLost) onLost();
            });
    }
}

}  // namespace korva::ui
