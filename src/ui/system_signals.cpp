#include "ui/system_signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace korva::ui {

namespace {
// The write end for the handler; a plain int is all it may touch.
volatile sig_atomic_t writeFd = -1;

void onSystemSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Async-signal-safe; a full pipe drops the byte, and one pending request
    // is enough to end the program.
    [[maybe_unused]] const ssize_t n = ::write(writeFd, &byte, 1);
    errno = saved;
}
}  // namespace

SystemSignals::SystemSignals(std::initializer_list<int> numbers, QObject* parent)
    : QObject(parent), signals_(numbers) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
    writeFd = fds_[0];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readPending(); });
    struct sigaction action {};
    action.sa_handler = onSystemSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : signals_) ::sigaction(number, &action, nullptr);
}

SystemSignals::~SystemSignals() {
    // Gone with the program's end: a further request, however many follow,
    // has nothing left to end, and must not kill the end half way.
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    for (int number : signals_) ::sigaction(number, &action, nullptr);
    writeFd = -1;
    notifier_.reset();
    for (int fd : fds_) {
        if (fd >= 0) ::close(fd);
    }
}

void SystemSignals::readPending() {
    unsigned char byte = 0;
    while (::read(fds_[1], &byte, 1) == 1) {
        if (onSignal) onSignal(byte);
    }
}

}  // namespace korva::ui
