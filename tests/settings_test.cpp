/*
 * Tests how IniFile reads, truncates and rewrites settings files, and how chooseSettingsPath picks
 * between the file beside the program and one under the user's configuration folder. They also
 * test how a Rig loads such a file into the fake window and controller state and saves it back.
 * Each test writes its files into a fresh TempDir, and the tests share no state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/rig.h"

namespace korva {
namespace {

using testing::utf8;

// The file uses CR LF line ends, a section name in upper case and blanks around a key and its
// value. It also repeats a key, both inside [MBCZ] and in another section. Only the first Diameter
// in the matching section counts.
TEST(IniFile, ReadsCutsAndToleratesWindowsFiles) {
    testing::TempDir dir;
    dir.write("a.ini",
              "; written on Windows\r\n[MBCZ]\r\n  diameter =  50 \r\nQuantity=123456789012\r\n"
              "Quoted=\"7\"\r\nDiameter=99\r\n[other]\r\nDiameter=1\r\n");
    IniFile file(dir.file("a.ini"));
    EXPECT_EQ(utf8(file.readSetting("mbcz", "Diameter")), "50")
        << "first key wins, blanks and case ignored";
    EXPECT_EQ(utf8(file.readSetting("mbcz", "Quantity")), "123456789") << "cut to 9 characters";
    // readRaw returns the whole stored value. Only readSetting cuts it to 9 characters.
    EXPECT_EQ(utf8(file.readRaw("mbcz", "Quantity").value()), "123456789012");
    EXPECT_EQ(utf8(file.readSetting("mbcz", "Quoted")), "7");
    EXPECT_EQ(utf8(file.readSetting("mbcz", "Missing")), "");
    EXPECT_EQ(utf8(file.readSetting("nosection", "Diameter")), "");
    EXPECT_EQ(utf8(IniFile(dir.file("none.ini")).readSetting("mbcz", "Diameter")), "");
}

// An existing key is rewritten in place. A new key in an existing section goes after that
// section's last entry, before its blank line. A new section is appended at the end of the file.
// All other lines stay byte for byte.
TEST(IniFile, WriteReplacesOneKeyAndKeepsEverythingElse) {
    testing::TempDir dir;
    dir.write(
        "a.ini",
        "; keep "
        "me\n[ports]\ncom3=/dev/ttyUSB0\n\n[mbcz]\nDiameter=50\nWide=1\n\n[ydtjsu]\nspeed1=3\n");
    IniFile file(dir.file("a.ini"));
    EXPECT_TRUE(file.writeSetting("mbcz", "Wide", u"2"));
    EXPECT_TRUE(file.writeSetting("mbcz", "Quantity", u""));
    EXPECT_TRUE(file.writeSetting("new", "k", u"v"));
    EXPECT_EQ(dir.read("a.ini"),
              "; keep me\n[ports]\ncom3=/dev/ttyUSB0\n\n[mbcz]\nDiameter=50\nWide=2\nQuantity=\n\n"
              "[ydtjsu]\nspeed1=3\n[new]\nk=v\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.ini.tmp")));
}

// A folder at the path and a missing parent folder both make writeSetting return false, without
// throwing. The folder case still reads an empty value.
TEST(IniFile, UnwritablePlacesFailQuietlyAndLeaveTheOldFile) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    IniFile folderInTheWay(dir.file("sub"));
    EXPECT_FALSE(folderInTheWay.writeSetting("a", "b", u"c"));
    EXPECT_EQ(utf8(folderInTheWay.readSetting("a", "b")), "");
    IniFile noFolder(dir.file("missing/Configuration.ini"));
    EXPECT_FALSE(noFolder.writeSetting("a", "b", u"c"));
}

// 5000 bytes that are not settings text come before the section, and the key after them is still
// found. In the 8 MiB file the key lies beyond what is read. Even so, a write succeeds without
// shrinking the file, and the key it wrote is then visible.
TEST(IniFile, DamagedAndHugeFilesReadAsFarAsTheyCan) {
    testing::TempDir dir;
    std::string noise;
    for (int i = 0; i < 5000; ++i) noise.push_back(static_cast<char>((i * 7919) % 256));
    dir.write("noise.ini", noise + "\n[mbcz]\nWide=3\n");
    EXPECT_EQ(utf8(IniFile(dir.file("noise.ini")).readSetting("mbcz", "Wide")), "3");
    dir.write("huge.ini", std::string(8 * 1024 * 1024, 'x') + "\n[mbcz]\nWide=3\n");
    IniFile huge(dir.file("huge.ini"));
    EXPECT_EQ(utf8(huge.readSetting("mbcz", "Wide")), "") << "beyond what a settings file can be";
    EXPECT_TRUE(huge.writeSetting("mbcz", "Deep", u"1"));
    EXPECT_GT(std::filesystem::file_size(dir.file("huge.ini")), 8u * 1024 * 1024) << "nothing lost";
    EXPECT_EQ(utf8(huge.readSetting("mbcz", "Deep")), "1") << "what the save wrote is read";
}

// The arguments are the program folder, the configuration base and the home. A program folder that
// exists gives the file beside it. A missing one falls back to base/korva, or to
// home/.config/korva when the base is empty.
TEST(SettingsPath, BesideTheProgramElseTheUsersConfigFolder) {
    testing::TempDir dir;
    EXPECT_EQ(chooseSettingsPath(dir.path(), nullptr, nullptr), dir.file("Configuration.ini"));
    const auto xdg = dir.file("xdg");
    EXPECT_EQ(chooseSettingsPath(dir.file("gone"), xdg.c_str(), "/nonexistent"),
              xdg / "korva" / "Configuration.ini");
    // Choosing the path creates the korva folder as a side effect.
    EXPECT_TRUE(std::filesystem::is_directory(xdg / "korva"));
    EXPECT_EQ(chooseSettingsPath(dir.file("gone"), "", dir.path().c_str()),
              dir.path() / ".config" / "korva" / "Configuration.ini");
}

// bin is read-only and holds a preset. Each case offers no user folder that can be made, so every
// one must return the file beside the program.
TEST(SettingsPath, AUserFolderThatCannotBeMadeLeavesTheFileBesideTheProgram) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("locked"));
    dir.write("bin/Configuration.ini", "[mbcz]\nWide=2\n");
    ::chmod(dir.file("bin").c_str(), 0555);
    ::chmod(dir.file("locked").c_str(), 0555);
    const auto beside = dir.file("bin/Configuration.ini");
    const std::string gone = dir.file("gone").string();
    const std::string lockedXdg = dir.file("locked/xdg").string();
    const std::string locked = dir.file("locked").string();
    const struct {
        const char* xdg;
        const char* home;
    } cases[] = {
        {nullptr, nullptr},            // no home at all
        {"", gone.c_str()},            // a home that does not exist is not made
        {lockedXdg.c_str(), nullptr},  // a configuration folder nobody may make
        {nullptr, locked.c_str()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseSettingsPath(dir.file("bin"), c.xdg, c.home), beside)
            << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
    // The home that did not exist is not created, and nothing is made inside the read-only folder.
    EXPECT_FALSE(fs::exists(dir.file("gone")));
    EXPECT_TRUE(fs::is_empty(dir.file("locked")));

    // The user's own file, once there, stays the one used.
    ::chmod(dir.file("locked").c_str(), 0755);
    fs::create_directories(dir.file("locked/.config/korva"));
    dir.write("locked/.config/korva/Configuration.ini", "[mbcz]\nWide=3\n");
    ::chmod(dir.file("locked/.config/korva").c_str(), 0555);
    // Once the user's file exists, it is chosen even though its folder is now read-only.
    EXPECT_EQ(chooseSettingsPath(dir.file("bin"), nullptr, dir.file("locked").c_str()),
              dir.file("locked/.config/korva/Configuration.ini"));
    ::chmod(dir.file("locked/.config/korva").c_str(), 0755);
    ::chmod(dir.file("bin").c_str(), 0755);
}

TEST(SettingsPath, AnInstalledProgramUsesTheUsersFolderWithThePresetBesideIt) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.file("bin"));
    dir.write("bin/Configuration.ini", "[ports]\ncom1=/dev/ttyUSB0\n");
    const auto xdg = dir.file("xdg");
    // The program's folder is writable here, as /usr/bin is for root.
    const auto path = chooseSettingsPath(dir.file("bin"), xdg.c_str(), nullptr, true);
    // The fourth argument true marks the program as installed. The user folder is then chosen even
    // though bin is writable, and the preset's bytes are copied there.
    EXPECT_EQ(path, xdg / "korva" / "Configuration.ini");
    EXPECT_EQ(dir.read("xdg/korva/Configuration.ini"), "[ports]\ncom1=/dev/ttyUSB0\n");
}

TEST(SettingsPath, AnInstalledProgramWithoutAUserFolderOnlyReadsTheFileBesideIt) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.file("bin"));
    dir.write("bin/Configuration.ini", "[mbcz]\nWide=3\n");
    // No home at all: the preset beside the program is all there is.
    const auto path = chooseSettingsPath(dir.file("bin"), nullptr, nullptr, true);
    ASSERT_EQ(path, dir.file("bin/Configuration.ini"));
    // Only a path inside the program folder, with the installed flag true, counts as the installed
    // program's file.
    EXPECT_TRUE(isInstalledProgramFile(path, dir.file("bin"), true));
    EXPECT_FALSE(isInstalledProgramFile(path, dir.file("bin"), false));
    EXPECT_FALSE(
        isInstalledProgramFile(dir.file("xdg/korva/Configuration.ini"), dir.file("bin"), true));

    IniFile file(path);
    file.refuseWrites();
    EXPECT_EQ(file.readSetting("mbcz", "Wide"), u"3");
    EXPECT_FALSE(file.writeSetting("mbcz", "Wide", u"4"));
    // Once refuseWrites is called, even an empty list of settings comes back as a failure with
    // operation_not_permitted. The preset's bytes are left unchanged.
    const auto refused = file.writeSettings({});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason, std::make_error_code(std::errc::operation_not_permitted));
    EXPECT_EQ(dir.read("bin/Configuration.ini"), "[mbcz]\nWide=3\n");
}

class SettingsLoadTest : public ::testing::Test {
  protected:
    testing::Rig rig;
    testing::FakeView& view = rig.view;
    ControllerState& state = rig.logic.state();
};

// With no file, the form starts as a block: Option3 is selected, the codes are 8, 89 and 122, and
// the positions read "0.00". No message is shown.
TEST_F(SettingsLoadTest, NoFileStartsQuietlyAsABlock) {
    rig.load();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.isSelected(Control::Option3));
    EXPECT_FALSE(view.isSelected(Control::Option1));
    EXPECT_TRUE(view.isVisible(Control::chang));
    EXPECT_EQ(view.checkValue(Control::Ck1), 1);
    EXPECT_EQ(state.xCode, 8);
    EXPECT_EQ(state.yCode, 89);
    EXPECT_EQ(state.zCode, 122);
    for (Control c : {Control::xxian, Control::yxian, Control::zxian})
        EXPECT_EQ(utf8(view.text(c)), "0.00");
    for (Control c : {Control::Command2, Control::Command4, Control::Command5, Control::zzx}) {
        EXPECT_FALSE(view.isEnabled(c)) << controlName(c);
    }
    for (Control c :
         {Control::yunxing, Control::Frame1, Control::Frame3, Control::Frame6, Control::xz}) {
        EXPECT_TRUE(view.isEnabled(c)) << controlName(c);
    }
    EXPECT_EQ(state.fieldsReady, 1);
}

TEST_F(SettingsLoadTest, LoadsEveryKeyIntoItsFieldWithItsValidator) {
    rig.load(
        "[mbcz]\nDiameter=50\nDiameter1=35\nWide=0.5\nQuantity=25\nHighly=2\nDeep=\nThickness=50\n"
        "Round=False\nRectangular=True\n[ydtjsu]\nspeed1=10\nspeed2=1\nspeed3=2\nspeed4=1.5\n"
        "speed5=5\nspeed6=0.05\nOpposite1=0\nOpposite2=1\nOpposite3=1\ncom=7\n");
    EXPECT_TRUE(view.messages.empty()) << utf8(view.messages[0].text);
    EXPECT_EQ(utf8(view.text(Control::chang)), "50");
    EXPECT_EQ(utf8(view.text(Control::zhi)), "35");
    EXPECT_EQ(utf8(view.text(Control::hd)), "50") << "no check while loading";
    EXPECT_EQ(utf8(view.text(Control::daos)), "");
    EXPECT_EQ(utf8(view.text(Control::sycs)), "25");
    EXPECT_EQ(state.slicesLeft, 25);
    EXPECT_EQ(utf8(state.cutLengthText), "50");
    EXPECT_EQ(utf8(state.widthText), "35");
    // Each speed is 300 divided by its stored value, in the order speed1 to speed6: 300 / 10 = 30,
    // 300 / 1.5 = 200 and 300 / 0.05 = 6000.
    EXPECT_EQ((std::vector<int>{state.xMoveSpeed, state.yCutSpeed, state.zMoveSpeed,
                                state.xCutSpeed, state.yMoveSpeed, state.zCutSpeed}),
              (std::vector<int>{30, 300, 150, 200, 60, 6000}));
    // With Opposite1=0 and Opposite2 and Opposite3 both 1, xCode changes from 8 to 88, yCode from
    // 89 to 7 and zCode from 122 to 12.
    EXPECT_EQ(state.xCode, 88);
    EXPECT_EQ(state.yCode, 7);
    EXPECT_EQ(state.zCode, 12);
    EXPECT_EQ(utf8(rig.linkState.portText), "7");
}

// Round=True wins over Rectangular and takes both cut length and width from Diameter1. Neither key
// set leaves the width empty. A value that is neither True nor False falls back to the block.
TEST_F(SettingsLoadTest, ShapeKeys) {
    const struct {
        const char* keys;
        bool round, block;
        const char* cutLength;
        const char* width;
    } cases[] = {
        {"Round=True\nRectangular=True\n", true, false, "35", "35"},
        {"Round=False\nRectangular=True\n", false, true, "50", "35"},
        {"Round=False\nRectangular=False\n", false, false, "50", ""},
        {"Round=maybe\n", false, true, "50", "35"},
    };
    for (const auto& c : cases) {
        testing::Rig rig;
        std::string file = "[mbcz]\nDiameter=50\nDiameter1=35\n";
        file += c.keys;
        rig.load(file);
        EXPECT_EQ(rig.view.isSelected(Control::Option1), c.round) << c.keys;
        EXPECT_EQ(rig.view.isSelected(Control::Option3), c.block) << c.keys;
        EXPECT_EQ(rig.view.isVisible(Control::chang), !c.round) << c.keys;
        EXPECT_EQ(utf8(rig.logic.state().cutLengthText), c.cutLength) << c.keys;
        EXPECT_EQ(utf8(rig.logic.state().widthText), c.width) << c.keys;
    }
}

// One message is raised per refused value, in file order. Quantity=600 zeroes ps and sycs,
// Highly=101 leaves daog at 100, and speed3=25 leaves Zsudu at 20. speed1=05 and both Opposite
// values add no message.
TEST_F(SettingsLoadTest, StoredValuesOutOfRangeRaiseTheirMessagesWhileLoading) {
    rig.load(
        "[mbcz]\nQuantity=600\nHighly=101\n[ydtjsu]\nspeed1=05\nspeed3=25\nOpposite1=x\nOpposite2="
        "7\n");
    EXPECT_EQ(view.messageTexts(),
              (std::vector<Text>{u"Dicing too much", u"input data cannot be more than 100",
                                 u"input data should be between 0.01and 20"}));
    EXPECT_EQ(utf8(view.text(Control::ps)), "0");
    EXPECT_EQ(utf8(view.text(Control::sycs)), "0");
    EXPECT_EQ(utf8(view.text(Control::daog)), "100");
    EXPECT_EQ(utf8(view.text(Control::Xsedu)), "") << "a refused shape empties the field at load";
    EXPECT_EQ(utf8(view.text(Control::Zsudu)), "20");
    EXPECT_EQ(view.checkValue(Control::Ck1), 1) << "unreadable: as created";
    EXPECT_EQ(view.checkValue(Control::Ck2), 0);
    EXPECT_EQ(state.xCode, 8);
}

// Every key is written in a fixed order, with empty fields as empty values. Ck1 is on from
// creation and Ck2 was clicked, which gives Opposite1=1 and Opposite2=1. com comes from
// linkState.portText.
TEST_F(SettingsLoadTest, SaveWritesEveryKeyInOrderIntoAnEmptyFolder) {
    rig.load();
    view.paste(Control::chang, u"12");
    view.paste(Control::ps, u"3");
    view.type(Control::Xsedu, u"10");
    view.click(Control::Ck2);
    rig.linkState.portText = u"5";
    rig.port.setRThreshold(1);
    rig.logic.onUnload();
    // Unload resets the receive threshold set just before it to 0.
    EXPECT_EQ(rig.port.rThreshold(), 0);
    EXPECT_EQ(rig.dir.read("Configuration.ini"),
              "[mbcz]\nDiameter=12\nDiameter1=\nWide=\nQuantity=3\nHighly=\nDeep=\nThickness=\n"
              "Round=False\nRectangular=True\n[ydtjsu]\nspeed1=10\nspeed2=\nspeed3=\nspeed4=\n"
              "speed5=\nspeed6=\nOpposite1=1\nOpposite2=1\nOpposite3=0\ncom=5\n");
}

TEST_F(SettingsLoadTest, RoundTripLoadSaveLoad) {
    const std::string file = testing::Rig::runSettings("2", "0.8", "0.2", 1, 0);
    rig.load(file);
    rig.logic.onUnload();
    const std::string saved = rig.dir.read("Configuration.ini");
    testing::Rig second;
    second.load(saved);
    second.logic.onUnload();
    // Loading the saved file and saving again gives identical bytes, so one round trip reaches a
    // fixed point.
    EXPECT_EQ(second.dir.read("Configuration.ini"), saved);
    EXPECT_EQ(utf8(second.view.text(Control::pk)), "0.8");
    EXPECT_EQ(second.logic.state().yCode, 7);
}

}  // namespace
}  // namespace korva
