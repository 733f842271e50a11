#pragma once
// A virtual X server of the caller's own, on a display number nobody uses,
// killed (as a crashed or dropped display server is) when the caller says so.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace korva::testing {

class Xvfb {
  public:
    explicit Xvfb(const std::string& program) {
        using namespace std::chrono_literals;
        for (int n = 100 + ::getpid() % 300, tries = 0; tries < 50; ++n, ++tries) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(socket) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = ":" + std::to_string(n);
            ChildProcess::Options options;
            options.args = {program, display_, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
            options.stderrFile = "/dev/null";
            server_ = std::make_unique<ChildProcess>(options);
            for (int waited = 0; waited < 1000 && !std::filesystem::exists(socket); ++waited)
                std::this_thread::sleep_for(10ms);
            if (std::filesystem::exists(socket)) return;
            server_.reset();
        }
        display_.clear();
    }
    bool ok() const { return server_ && !display_.empty(); }
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }
    void kill() { ::kill(server_->pid(), SIGKILL); }

  private:
    std::string display_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace korva::testing
