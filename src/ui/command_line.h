#pragma once
// The program's command line, read before any window, settings file or port
// is touched: --help and --version answer and end, a wrong option ends with
// status 2, and a machine without a graphical session is told so in one line
// instead of Qt aborting.
#include <QString>
#include <filesystem>
#include <optional>

namespace korva::ui {

// Whether Qt can show windows here: an X or Wayland display is named, or the
// platform plugin chosen (-platform or QT_QPA_PLATFORM) draws without one
// (offscreen, minimal, vnc, the framebuffer plugins). A list such as
// "wayland;xcb" is tried in order by Qt, so any usable entry will do.
bool hasGraphicalSession(const char* display, const char* waylandDisplay, const char* platform);

// Whether the program runs from the folder it was installed to (by a package
// or `cmake --install`). Such a program keeps its settings in the user's
// configuration folder, even when root could write the system's folder.
bool isSystemInstall(const std::filesystem::path& programDir);

// Where the help says the entries are kept, for an installed program or for a
// copy in a folder of its own.
QString settingsWhereabouts(bool systemInstall);

// Reads argv with a QCoreApplication of its own, which it destroys before it
// returns, so that the caller can create the QApplication afterwards. Gives
// back the exit status when the program must end here (help, version, a
// wrong option, no graphical session); nothing when the windows may start.
std::optional<int> handleCommandLine(int argc, char** argv);

}  // namespace korva::ui
