#pragma once
// Loading every operator entry from Configuration.ini when the main window
// loads, and writing them all back when it closes. Loading puts each text into
// its field, so the field's validator runs as if the operator had typed it.
#include "control/controller.h"
#include "control/event_loop.h"
#include "link/link_state.h"
#include "link/serial_port.h"
#include "params/ini_file.h"

namespace korva {

// The operator's notice of a save that failed, naming the file and the reason.
Text saveFailureNotice(const WriteFailure& failure);

class Settings {
  public:
    Settings(MainView& view, ControllerState& state, Controller& controller, LinkState& link,
             SerialPort& port, SettingsFile& file, Timer& startupTimer)
        : view_(view),
          state_(state),
          controller_(controller),
          link_(link),
          port_(port),
          file_(file),
          startupTimer_(startupTimer) {}

    void loadSettings();
    // Writes every entry; tells why when the file could not be written.
    std::optional<WriteFailure> saveSettings();

  private:
    Text read(std::string_view section, std::string_view key) {
        return file_.readSetting(section, key);
    }
    void loadPolarity(Control box, std::string_view key);

    MainView& view_;
    ControllerState& state_;
    Controller& controller_;
    LinkState& link_;
    SerialPort& port_;
    SettingsFile& file_;
    Timer& startupTimer_;
};

}  // namespace korva
