#include "support/weston.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace korva::testing {

Weston::Weston(const std::string& program) {
    if (!std::filesystem::exists(program)) {
        failure_ = "weston is not installed (Debian package weston)";
        return;
    }
    // mkdtemp makes it 0700, as the protocol's runtime folder must be.
    std::string dir = (std::filesystem::temp_directory_path() / "korva-wayland.XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        failure_ = "no runtime folder could be made";
        return;
    }
    runtimeDir_ = dir;
    // A recent Weston (14 in Debian 13) names the backend and the renderer;
    // Weston 10 (Debian 12) takes the backend's file and --use-pixman.
    if (!start(program, "--backend=headless", "--renderer=pixman"))
        start(program, "--backend=headless-backend.so", "--use-pixman");
}

Weston::~Weston() {
    server_.reset();
    std::error_code ignored;
    if (!runtimeDir_.empty()) std::filesystem::remove_all(runtimeDir_, ignored);
}

bool Weston::start(const std::string& program, const std::string& backend,
                   const std::string& renderer) {
    using namespace std::chrono_literals;
    const auto log = runtimeDir_ / "weston.log";
    ChildProcess::Options options;
    // No weston.ini and no idle timeout: the same compositor as any user,
    // root included.
    options.args = {program,       backend,        renderer, "--socket=" + socket_,
                    "--no-config", "--idle-time=0"};
    options.setEnv = {{"XDG_RUNTIME_DIR", runtimeDir_.string()}};
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    options.stderrFile = log;
    auto server = std::make_unique<ChildProcess>(options);
    const auto socket = runtimeDir_ / socket_;
    for (int waited = 0; waited < 1000; ++waited) {
        if (std::filesystem::exists(socket)) {
            server_ = std::move(server);
            return true;
        }
        if (server->wait(10ms)) break;  // it refused these options, or failed
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    failure_ += program + " " + backend + " " + renderer + ": " + text.str() + "\n";
    return false;
}

void Weston::kill() {
    if (server_) ::kill(server_->pid(), SIGKILL);
}

}  // namespace korva::testing
