#include "ui/wayland_watch.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QString>
#include <QVersionNumber>
#include <cerrno>
#include <cstring>

#include "link/last_stop.h"

namespace korva::ui {

namespace {

QtMessageHandler passOn = nullptr;
bool mayReconnect = false;

// Whether something listens on the socket the toolkit connects to again: a
// compositor restarted in place, or the session's wrapper that holds the
// socket while it restarts one.
bool compositorListens() {
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty()) path = "wayland-0";
    if (!path.startsWith('/')) path = qgetenv("XDG_RUNTIME_DIR") + '/' + path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    const bool listens = ::connect(probe, reinterpret_cast<const sockaddr*>(&address),
                                   sizeof address) == 0 ||
                         errno == EAGAIN;  // there, with a full backlog
    ::close(probe);
    return listens;
}

// The toolkit's two warnings before its _exit: "The Wayland connection
// broke. Did the Wayland compositor die?" (the compositor hung up) and "The
// Wayland connection experienced a fatal error: ..." (a protocol error).
// Told to reconnect (QT_WAYLAND_RECONNECT), it brings the window back on a
// compositor that listens again and the program goes on with the motion in
// hand; with nothing listening it ends all the same.
bool endsTheProgram(const QString& text) {
    if (!text.startsWith(u"The Wayland connection")) return false;
    return !(mayReconnect && text.startsWith(u"The Wayland connection broke") &&
             compositorListens());
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool ending = endsTheProgram(text);
    if (ending) last_stop::send();  // before anything that may block
    if (passOn) passOn(type, context, text);
    // Already sent: this only says so, and that nothing else was kept.
    if (ending) last_stop::sendBeforeAbruptEnd();
}

}  // namespace

void watchWaylandConnection() {
    if (!QGuiApplication::platformName().startsWith(u"wayland")) return;
    // The toolkit reconnects from 6.6 on; before, it ends at once.
    mayReconnect = qEnvironmentVariableIsSet("QT_WAYLAND_RECONNECT") &&
                   QLibraryInfo::version() >= QVersionNumber(6, 6);
    passOn = qInstallMessageHandler(onMessage);
}

}  // namespace korva::ui
