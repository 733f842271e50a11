#pragma once
// The program from its command line to its end, as main runs it. Tests that
// need the whole program in a process of its own run it through here too.
#include <functional>
#include <string>

namespace korva::ui {

class Shell;
class MainWindow;

// `onWorking` (tests): runs once the main window works with the saw.
int runProgram(int argc, char** argv, std::function<void(Shell&, MainWindow&)> onWorking = {});

// The one line on stderr when the display named by `display` (DISPLAY) or
// `waylandDisplay` (WAYLAND_DISPLAY) cannot be reached.
std::string unreachableDisplayLine(const char* display, const char* waylandDisplay);

}  // namespace korva::ui
