#include "ui/program.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "link/last_stop.h"
#include "params/ini_file.h"
#include "ui/command_line.h"
#include "ui/display_watch.h"
#include "ui/shell.h"
#include "ui/translation.h"
#include "ui/wayland_watch.h"

namespace korva::ui {

namespace {

// What the toolkit says while it connects to the display, held back: when the
// connection fails, its several lines and its abort give way to one line and
// status 1; when it works, they go out as they would have.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> held;

// What the display libraries write to stderr themselves while the toolkit
// connects (libwayland's "XDG_RUNTIME_DIR is invalid", Xlib's complaints),
// held in a memory file in place of stderr: dropped when the connection
// fails, passed on when it works.
class HeldStderr {
  public:
    HeldStderr() {
        std::fflush(stderr);
        held_ = ::memfd_create("korva-held-stderr", MFD_CLOEXEC);
        if (held_ < 0) return;
        real_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (real_ < 0 || ::dup2(held_, STDERR_FILENO) < 0) release(false);
    }
    ~HeldStderr() { release(true); }
    HeldStderr(const HeldStderr&) = delete;
    HeldStderr& operator=(const HeldStderr&) = delete;

    // Puts stderr back; what was held goes out when `pass` is set.
    void release(bool pass) {
        std::fflush(stderr);
        if (real_ >= 0) {
            ::dup2(real_, STDERR_FILENO);
            if (pass) copyHeld();
            ::close(real_);
            real_ = -1;
        }
        if (held_ >= 0) ::close(held_);
        held_ = -1;
    }

  private:
    void copyHeld() const {
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(held_, buffer, sizeof buffer, at);
            if (n <= 0) return;
            if (::write(STDERR_FILENO, buffer, static_cast<size_t>(n)) != n) return;
            at += n;
        }
    }
    int held_ = -1;
    int real_ = -1;
};
HeldStderr* heldStderr = nullptr;

void holdWhileConnecting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        if (heldStderr) heldStderr->release(false);
        const std::string line =
            unreachableDisplayLine(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        // Nothing has been opened or written yet; no abort, no core dump.
        std::_Exit(1);
    }
    held.push_back({type, QByteArray(context.category ? context.category : ""), text});
}

}  // namespace

std::string unreachableDisplayLine(const char* display, const char* waylandDisplay) {
    std::string where;
    if (waylandDisplay && *waylandDisplay) where = std::string("WAYLAND_DISPLAY=") + waylandDisplay;
    if (display && *display) where = (where.empty() ? "" : where + " or ") + "DISPLAY=" + display;
    if (where.empty()) where = "the display the toolkit was given";
    return "korva: cannot reach the display (" + where +
           "): no display server answers there, or it refuses this user; start korva inside a "
           "running desktop session, or without a screen under a virtual X server: "
           "xvfb-run korva\n";
}

int runProgram(int argc, char** argv, std::function<void(Shell&, MainWindow&)> onWorking) {
    // --help, --version, a wrong option and a missing display end here,
    // before any window, port or settings file.
    if (const auto status = handleCommandLine(argc, argv)) return *status;
    // A compositor that goes away under a motion means the operator has lost
    // the window: the saw is stopped and Korva ends, as on X11, rather than
    // the toolkit reconnecting (Qt 6.6 on) with the motion going on unseen.
    qunsetenv("QT_WAYLAND_RECONNECT");
    const QtMessageHandler previous = qInstallMessageHandler(holdWhileConnecting);
    auto connecting = std::make_unique<HeldStderr>();
    heldStderr = connecting.get();
    QApplication app(argc, argv);
    heldStderr = nullptr;
    connecting.reset();
    qInstallMessageHandler(previous);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    held.clear();
    // From here on a crash, an abort or an exit() under a live motion stops
    // the saw first.
    last_stop::installHooks();
    watchWaylandConnection();
    const DisplayWatch displayWatch;
    QApplication::setApplicationName("Korva");
    // The operator's language, from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
    installSystemTranslations();
    // Ties the windows to the installed desktop entry (icon and name in docks).
    QGuiApplication::setDesktopFileName("io.github.korva.Korva");
    const std::filesystem::path programDir = QCoreApplication::applicationDirPath().toStdString();
    // Installed, the program's folder is the system's.
    const bool systemInstall = isSystemInstall(programDir);
    const auto settingsPath = chooseSettingsPath(programDir, std::getenv("XDG_CONFIG_HOME"),
                                                 std::getenv("HOME"), systemInstall);
    Shell shell(settingsPath, isInstalledProgramFile(settingsPath, programDir, systemInstall));
    if (onWorking) shell.onWorking = [&shell, onWorking](MainWindow& w) { onWorking(shell, w); };
    // Shutdown, logout, a service manager or Ctrl+C: stop the saw and save.
    shell.catchSystemSignals();
    shell.start();
    return QApplication::exec();
}

}  // namespace korva::ui
