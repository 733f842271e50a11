#include "ui/display_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cerrno>

#include "link/last_stop.h"

namespace korva::ui {

DisplayWatch::DisplayWatch() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    const int display = xcb_get_file_descriptor(x11->connection());
    if (display < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([display, wake = wake_[0]] {
        // No events asked of the display's socket: the toolkit reads it;
        // a hang-up or an error is reported all the same.
        pollfd watched[2] = {{display, 0, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched[1].revents != 0) return;  // the program ends
            if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                last_stop::send();
                return;
            }
        }
    });
}

DisplayWatch::~DisplayWatch() {
    if (thread_.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace korva::ui
