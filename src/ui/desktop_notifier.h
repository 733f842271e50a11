#pragma once
// Desktop notifications through the freedesktop notification service on the
// session bus. Sending never waits for the service; with no session bus or no
// service running, a notice goes nowhere and nothing fails.
#include <QDBusConnection>

#include "progress/notifier.h"

namespace korva::ui {

class DesktopNotifier : public Notifier {
  public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    void notify(std::string_view text) override;

  private:
    QDBusConnection bus_;
};

}  // namespace korva::ui
