#pragma once
// The Wayland side of the display going away. When the compositor dies, or
// the connection to it fails, the toolkit's Wayland layer says so in a
// warning and then calls _exit(), which runs no exit hook. Two things send
// the last-resort Stop before that: the display watch, the moment the
// compositor's socket hangs up, and a message handler that hears the warning
// (a protocol error ends the program with the socket still open).
#include <vector>

namespace korva::ui {

// Does nothing unless the application runs on Wayland. Call after the
// QApplication is made; chains to the message handler in place.
void watchWaylandConnection();

// The descriptors of this process's connections to the compositor, found by
// the socket they are connected to; empty when not on Wayland.
std::vector<int> waylandConnections();

}  // namespace korva::ui
