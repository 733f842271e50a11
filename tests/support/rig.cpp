/*
 * Builds the single-process bench for the window logic. TempDir makes a unique folder and removes
 * it with everything inside. Rig wires the fake view to the logic and attaches the simulated saw
 * to port 3, so the link reaches the saw once port 3 is selected. Tests call load() first and
 * then, if needed, connectLink(). Rig's members depend on the order they are declared in:
 * settingsFile uses dir, and link uses linkState and port.
 */
#include "support/rig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace korva::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korva-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is kept in a mutable string.
    char* made = ::mkdtemp(pattern.data());
    path_ = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when write() returns.
    std::ofstream(path_ / name, std::ios::binary) << content;
}

std::string TempDir::read(const std::string& name) const {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Rig::Rig(double timeScale) : saw(timeScale) {
    view.setEvents(&logic);
    view.setCheckValue(Control::Ck1, 1);  // the window's design state
    port.attach(kSawPort, &saw);
}

void Rig::load(const std::string& ini) {
    // An empty ini writes nothing, so onLoad finds no settings file in the fresh folder.
    if (!ini.empty()) dir.write("Configuration.ini", ini);
    logic.onLoad();
    logic.t1().stop();  // the start-up dialog is not part of these benches
}

void Rig::connectLink() {
    // If the assertion fails, ASSERT_TRUE returns from this function, leaving linkState unchanged.
    ASSERT_TRUE(port.setCommPort(kSawPort));
    linkState.portText = u"3";
    linkState.connected = true;
    linkState.expectedCount = u"3";
    port.setInputLen(1);
    port.setInputMode(1);
}

std::string Rig::runSettings(const std::string& slices, const std::string& cutWidth,
                             const std::string& kerf, int ck2, int ck3) {
    return "[mbcz]\nDiameter=20\nDiameter1=50\nWide=" + cutWidth + "\nQuantity=" + slices +
           "\nHighly=1\nDeep=0.5\nThickness=" + kerf +
           "\nRound=False\nRectangular=True\n[ydtjsu]\nspeed1=10\nspeed2=10\nspeed3=10\n"
           "speed4=10\nspeed5=10\nspeed6=10\nOpposite1=1\nOpposite2=" +
           std::to_string(ck2) + "\nOpposite3=" + std::to_string(ck3) + "\ncom=3\n";
}

std::string Rig::runSettingsOnLink(const std::string& link) {
    std::string settings = runSettings("2");
    // "com=3" appears once, near the end of runSettings' text, and is five characters long.
    settings.replace(settings.find("com=3"), 5, "com=2");
    return "[ports]\ncom2=" + link + "\n" + settings;
}

std::vector<Bytes> Rig::framesWithout(std::uint8_t commandCode) const {
    std::vector<Bytes> out;
    for (const auto& f : saw.frames()) {
        // Only command frames carrying this code are dropped; moves and all other commands are
        // kept.
        if (f.kind == sim::FrameKind::Command && f.bytes[1] == commandCode) continue;
        out.push_back(f.bytes);
    }
    return out;
}

}  // namespace korva::testing
