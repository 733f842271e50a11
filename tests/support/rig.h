#pragma once
// The main window's logic on a test bench: a fake window, a virtual clock, a
// simulated saw on port 3 and a settings file in a fresh temporary folder.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/form1_logic.h"
#include "params/ini_file.h"
#include "saw_model.h"
#include "sim_port.h"
#include "support/fake_view.h"
#include "support/virtual_loop.h"

namespace korva::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

struct Rig {
    explicit Rig(double timeScale = 1.0);

    // The window as it stands after a settings load from `ini` (empty: no file).
    void load(const std::string& ini = "");
    // As after a successful greeting: connected, report mode, port closed.
    void connectLink();
    // A settings file for a block run: length 20, width 50, lift 1, depth 0.5,
    // every speed 10 mm/min, X polarity ticked.
    static std::string runSettings(const std::string& slices = "2",
                                   const std::string& cutWidth = "0.8",
                                   const std::string& kerf = "0.2", int ck2 = 0, int ck3 = 0);
    // The same block run for a program whose port 2 is the saw at `link`
    // (a pseudo-terminal): the [ports] map and the stored port number.
    static std::string runSettingsOnLink(const std::string& link);
    // The move and command frames the saw received, as decoded by the model.
    std::vector<Bytes> framesWithout(std::uint8_t commandCode) const;

    TempDir dir;
    VirtualLoop loop;
    FakeView view;
    sim::SawModel saw;
    sim::SimPort port{loop};
    LinkState linkState;
    DeviceLink link{linkState, port};
    IniFile settingsFile{dir.file("Configuration.ini")};
    Form1Logic logic{view, link, loop, settingsFile};
};

inline constexpr int kSawPort = 3;

}  // namespace korva::testing
