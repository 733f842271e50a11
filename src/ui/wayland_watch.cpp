#include "ui/wayland_watch.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link/last_stop.h"

namespace korva::ui {

namespace {

QtMessageHandler passOn = nullptr;

// Where the toolkit connects, as the Wayland client library finds it.
bool compositorAddress(sockaddr_un& address) {
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty()) path = "wayland-0";
    if (!path.startsWith('/')) path = qgetenv("XDG_RUNTIME_DIR") + '/' + path;
    address = {};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

// The toolkit's two warnings before its _exit: "The Wayland connection
// broke. Did the Wayland compositor die?" (the compositor hung up) and "The
// Wayland connection experienced a fatal error: ..." (a protocol error).
bool endsTheProgram(const QString& text) {
    return text.startsWith(u"The Wayland connection");
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool ending = endsTheProgram(text);
    if (ending) last_stop::send();  // the display watch may have sent it already
    if (passOn) passOn(type, context, text);
    // Sent by now: this says so, and that nothing else was kept.
    if (ending) last_stop::sendBeforeAbruptEnd();
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(u"wayland");
}

}  // namespace

void watchWaylandConnection() {
    if (!onWayland()) return;
    passOn = qInstallMessageHandler(onMessage);
}

std::vector<int> waylandConnections() {
    std::vector<int> found;
    sockaddr_un compositor;
    if (!onWayland() || !compositorAddress(compositor)) return found;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return found;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(fds)) continue;
        // A connected socket's peer name is the path its listener is bound to.
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sun_family == AF_UNIX &&
            std::strncmp(peer.sun_path, compositor.sun_path, sizeof peer.sun_path) == 0)
            found.push_back(static_cast<int>(fd));
    }
    ::closedir(fds);
    return found;
}

}  // namespace korva::ui
