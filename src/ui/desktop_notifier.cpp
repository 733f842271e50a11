/*
 * Turns each notice text into a Notify call to the freedesktop notification service on the session
 * bus. The call is sent without waiting, and its reply is never read. The text becomes the
 * notification's summary, in operator text, and the body is left empty.
 */
#include "ui/desktop_notifier.h"

#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "ui/translation.h"

namespace korva::ui {

DesktopNotifier::DesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

void DesktopNotifier::notify(std::string_view text) {
    // With no bus connected, the notice is dropped silently.
    if (!bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints.insert("suppress-sound", true);
    hints.insert("desktop-entry", QString("korva"));
    // The arguments follow the order of the Notify method's parameters; replaces_id 0 asks for a
    // new notification each time.
    call << QString("Korva")                                                      // app_name
         << uint(0)                                                               // replaces_id
         << QString("korva")                                                      // app_icon
         << operatorText(QString::fromUtf8(text.data(), qsizetype(text.size())))  // summary
         << QString()                                                             // body
         << QStringList()                                                         // actions
         << hints << int(-1);  // expire_timeout: the server's
    // The reply, or the error of a missing service, is of no interest.
    call.setAutoStartService(true);
    // send queues the message and returns at once.
    bus_.send(call);
}

}  // namespace korva::ui
