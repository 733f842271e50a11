/*
 * Tests the desktop notifier over D-Bus, using a dbus-daemon started just for the test. A
 * recording service on that bus receives the Notify call, so the test can check the argument
 * signature, the application name, the body, the empty icon, the suppress-sound hint and the
 * German translation. A second test checks that notify() returns within 100 ms when the bus
 * address leads nowhere or when nothing serves the notification name. If no dbus-daemon can be
 * started, the bus-based parts are skipped.
 */
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include "support/qt_wait.h"
#include "ui/desktop_notifier.h"
#include "ui/translation.h"

namespace korva {
namespace {

// A private session bus for one test, ended with it.
class PrivateBus {
  public:
    // Any failure to find, start or read the daemon leaves the address empty, so up() is false and
    // the test skips.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) return;
        process_.start(daemon, {"--session", "--nofork", "--print-address=1"});
        if (!process_.waitForStarted(5000)) return;
        if (!testing::waitFor([this] { return process_.canReadLine(); }, 5000)) return;
        // With --print-address=1 the daemon writes its bus address as its first line of output.
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    // The daemon is killed with the bus object, so each test's bus ends with that test.
    ~PrivateBus() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QDBusConnection connect(const QString& name) {
        // The name given here is the one later passed to disconnectFromBus.
        return QDBusConnection::connectToBus(address_, name);
    }
    bool up() const { return !address_.isEmpty(); }

  private:
    QProcess process_;
    QString address_;
};

// The notification service, as a desktop runs it: records every Notify.
class NotificationService : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Only Notify on the notifications interface is handled; anything else returns false.
        if (message.interface() != "org.freedesktop.Notifications" ||
            message.member() != "Notify") {
            return false;
        }
        calls.push_back(message);
        // The reply carries the call count as the notification id, so the caller gets an answer.
        connection.send(message.createReply(QVariantList{uint(calls.size())}));
        return true;
    }
    std::vector<QDBusMessage> calls;
};

TEST(DesktopNotifier, SendsOneNotifyToTheService) {
    PrivateBus bus;
    if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
    QDBusConnection desktop = bus.connect("desktop");
    ASSERT_TRUE(desktop.isConnected());
    NotificationService service;
    ASSERT_TRUE(desktop.registerVirtualObject("/org/freedesktop/Notifications", &service));
    ASSERT_TRUE(desktop.registerService("org.freedesktop.Notifications"));

    ui::DesktopNotifier notifier(bus.connect("korva"));
    notifier.notify("Run finished: 5 slices in 1:12:40");
    ASSERT_TRUE(testing::waitFor([&] { return !service.calls.empty(); }, 5000));

    const QList<QVariant> args = service.calls.front().arguments();
    ASSERT_EQ(args.size(), 8);
    // The signature must match the eight arguments of Notify in order, ending with hints and a
    // timeout.
    EXPECT_EQ(service.calls.front().signature(), "susssasa{sv}i");
    EXPECT_EQ(args[0].toString(), "Korva");
    EXPECT_EQ(args[3].toString(), "Run finished: 5 slices in 1:12:40");
    EXPECT_EQ(args[4].toString(), "");
    QVariantMap hints;
    // The hints map arrives as a D-Bus argument and is streamed into a QVariantMap before it can
    // be read.
    args[6].value<QDBusArgument>() >> hints;
    EXPECT_TRUE(hints.value("suppress-sound").toBool()) << "no sound";
    EXPECT_EQ(service.calls.size(), 1u);

    // In the operator's language: the logic's English goes in, German comes out.
    ASSERT_EQ(ui::installTranslations({"de_DE"}, {KORVA_TRANSLATIONS_DIR}), "de");
    notifier.notify("Run finished: 5 slices in 1:12:40");
    // Translations are reset right after notify() and before the service is checked, so the German
    // text shows the message was translated when it was sent.
    ui::installTranslations({}, {});
    ASSERT_TRUE(testing::waitFor([&] { return service.calls.size() == 2; }, 5000));
    EXPECT_EQ(service.calls.back().arguments()[3].toString(),
              "Lauf beendet: 5 Scheiben in 1:12:40");

    desktop.unregisterService("org.freedesktop.Notifications");
    desktop.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("desktop");
    QDBusConnection::disconnectFromBus("korva");
}

// A desktop without the service, and a machine without a session bus: the
// notice goes nowhere and the window's thread does not wait for an answer.
TEST(DesktopNotifier, NothingHappensWithoutServiceOrBus) {
    QElapsedTimer took;
    took.start();
    ui::DesktopNotifier noBus(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none"));
    noBus.notify("Run stopped after 3 of 5 slices");
    // Even with an unreachable bus address, notify() must return in under 100 ms.
    EXPECT_LT(took.elapsed(), 100);

    PrivateBus bus;
    if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
    ui::DesktopNotifier noService(bus.connect("bare"));
    took.restart();
    noService.notify("Run stopped after 3 of 5 slices");
    noService.notify("Run stopped after 4 of 5 slices");
    // Two calls with no service behind the name still return in under 100 ms together, so nothing
    // waits for a reply.
    EXPECT_LT(took.elapsed(), 100);
    QDBusConnection::disconnectFromBus("bare");
    QDBusConnection::disconnectFromBus("none");
}

}  // namespace
}  // namespace korva
