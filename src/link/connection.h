#pragma once
// Finding and greeting the controller at start-up: the stored port first, then
// every port number up to 14, each greeted with the handshake frame and given
// one second to echo it. If none answers the dialog offers to scan again from
// port 1 or to give up.
#include <memory>

#include "control/event_loop.h"
#include "link/device_link.h"

namespace korva {

enum class DialogControl { Ll1, Ll2, Cd1, Cd2 };

// The connection dialog as the procedure sees it.
class ConnectionDialogView {
  public:
    virtual ~ConnectionDialogView() = default;
    virtual void setEnabled(DialogControl control, bool enabled) = 0;
    virtual void setVisible(DialogControl control, bool visible) = 0;
    virtual void close() = 0;
};

class ConnectionProcedure {
  public:
    static constexpr int kLastPort = 14;

    ConnectionProcedure(DeviceLink& link, EventLoop& loop, ConnectionDialogView& dialog);
    ~ConnectionProcedure();
    ConnectionProcedure(const ConnectionProcedure&) = delete;
    ConnectionProcedure& operator=(const ConnectionProcedure&) = delete;

    // Dialog events.
    void onLoad();
    void onT2Tick();
    void onTimer1Tick();
    void onConnectClick();  // Cd1
    void onCancelClick();   // Cd2
    // The system ends the program: the greeting ends as on "Cancel", and one
    // that has not begun yet never begins.
    void abandon();

    void connectDevice();
    void openConfiguredPort();
    void handshake();
    void checkHandshakeReply();
    void markConnected();
    void scanPorts();
    void tryNextPort();

    Timer& t2() { return *t2_; }
    Timer& timer1() { return *timer1_; }

  private:
    double portNumber() const;

    DeviceLink& link_;
    LinkState& state_;
    SerialPort& port_;
    EventLoop& loop_;
    ConnectionDialogView& dialog_;
    std::unique_ptr<Timer> t2_;
    std::unique_ptr<Timer> timer1_;
    bool abandoned_ = false;
};

}  // namespace korva
