/*
 * Finds the display's sockets, which are the X connection's descriptor or else the Wayland
 * connections, and polls them on a thread of its own together with the read end of a wake pipe. A
 * hang-up or error on any display socket sends the last-resort Stop once and ends the thread. The
 * destructor writes one byte to the pipe so the thread returns, joins it, and then closes both
 * pipe ends.
 */
#include "ui/display_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cerrno>

#include "link/last_stop.h"
#include "ui/wayland_watch.h"

namespace korva::ui {

DisplayWatch::DisplayWatch() {
    std::vector<int> display;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        if (const int fd = xcb_get_file_descriptor(x11->connection()); fd >= 0)
            display.push_back(fd);
    } else {
        display = waylandConnections();
    }
    // With no socket found, or no pipe made, no thread is started and the destructor has nothing
    // to join.
    if (display.empty() || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    // The thread captures its own copy of the descriptor list and the pipe's read end.
    thread_ = std::thread([display, wake = wake_[0]] {
        // No events asked of the display's sockets: the toolkit reads them;
        // a hang-up or an error is reported all the same.
        std::vector<pollfd> watched{{wake, POLLIN, 0}};
        for (const int fd : display) watched.push_back({fd, 0, 0});
        for (;;) {
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                // A signal interrupting poll is retried; any other error ends the watch without a
                // Stop.
                if (errno == EINTR) continue;
                return;
            }
            // Any event on the wake pipe means the destructor wrote to it.
            if (watched[0].revents != 0) return;  // the program ends
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (!(watched[i].revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
                last_stop::send();
                return;
            }
        }
    });
}

DisplayWatch::~DisplayWatch() {
    if (thread_.joinable()) {
        const char byte = 0;
        // The write's result is ignored; the byte only has to make poll return.
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    // Ends still at -1 were never opened and are skipped.
    for (int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace korva::ui
