#pragma once
// The Wayland side of the display going away. When the compositor dies, or
// the connection to it fails, the toolkit's Wayland layer says so in a
// warning and then calls _exit(), which runs no exit hook; this hears that
// warning and sends the last-resort Stop before the warning goes on.
namespace korva::ui {

// Does nothing unless the application runs on Wayland. Call after the
// QApplication is made; chains to the message handler in place.
void watchWaylandConnection();

}  // namespace korva::ui
