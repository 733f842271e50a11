#pragma once
// Watches the connection to the display server from a thread of its own.
// When the server goes away (it crashed, or the remote session that carried
// it dropped) the toolkit ends the program once its event loop notices; this
// watch sends the last-resort Stop the moment the connection hangs up, so
// the saw does not wait for the window's thread.
#include <thread>
#include <vector>

namespace korva::ui {

class DisplayWatch {
  public:
    // Watches the application's X or Wayland connection; does nothing on
    // other platforms. On Wayland, after watchWaylandConnection().
    DisplayWatch();
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

  private:
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace korva::ui
