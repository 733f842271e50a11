#pragma once
// A headless Wayland compositor of the caller's own: Weston with the CPU
// renderer, on a socket in a runtime folder made for it, killed (as a crashed
// compositor is) when the caller says so.
#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace korva::testing {

class Weston {
  public:
    explicit Weston(const std::string& program);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool ok() const { return server_ != nullptr; }
    // Why it could not be started (its own last words), when !ok().
    const std::string& failure() const { return failure_; }
    // For WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
    const std::string& socket() const { return socket_; }
    std::string runtimeDir() const { return runtimeDir_.string(); }
    void kill();

  private:
    bool start(const std::string& program, const std::string& backend, const std::string& renderer);

    std::filesystem::path runtimeDir_;
    std::string socket_ = "korva-wayland";
    std::string failure_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace korva::testing
