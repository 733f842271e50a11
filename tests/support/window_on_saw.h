#pragma once
// The real main window on the simulated saw, for the GUI tests: its settings
// file in a temporary folder and the saw on its port. loadConnected() leaves
// the window as a successful greeting does: the port open and the saw's
// reply count known, so Run and the jogs go straight to the saw.
#include <gtest/gtest.h>

#include <string>

#include "saw_model.h"
#include "sim_port.h"
#include "support/rig.h"
#include "ui/main_window.h"

namespace korva::testing {

template <typename Loop>
struct WindowOnSaw {
    WindowOnSaw() { port.attach(kSawPort, &saw); }

    void loadConnected(const std::string& ini) {
        dir.write("Configuration.ini", ini);
        window.load();
        window.logic().t1().stop();  // no connection dialog
        EXPECT_TRUE(port.setCommPort(kSawPort));
        linkState.connected = true;
        linkState.expectedCount = u"3";
        port.setInputLen(1);
    }

    TempDir dir;
    Loop loop;
    sim::SawModel saw{100.0};
    sim::SimPort port{loop};
    LinkState linkState;
    DeviceLink link{linkState, port};
    IniFile settings{dir.file("Configuration.ini")};
    ui::MainWindow window{link, loop, settings};
};

}  // namespace korva::testing
