// Configuration.ini as real desks have it: saved by Windows editors, past the
// read limit, read-only, behind links, missing, or preset beside an installed
// program. Each case loads the entries, changes one and exits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "params/file_replace.h"
#include "params/ini_text.h"
#include "support/rig.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using testing::utf8;

enum class Enc { Utf8, Utf8Bom, Utf16Le, Utf16Be };

// ASCII text in the file's encoding.
std::string encode(const std::string& ascii, Enc enc) {
    std::string out;
    switch (enc) {
        case Enc::Utf8:
            return ascii;
        case Enc::Utf8Bom:
            return "\xEF\xBB\xBF" + ascii;
        case Enc::Utf16Le:
            out = "\xFF\xFE";
            for (char c : ascii) out += std::string{c, '\0'};
            return out;
        case Enc::Utf16Be:
            out = "\xFE\xFF";
            for (char c : ascii) out += std::string{'\0', c};
            return out;
    }
    return out;
}

std::string withEol(std::string text, const std::string& eol) {
    std::string out;
    for (char c : text) out += c == '\n' ? eol : std::string(1, c);
    return out;
}

// Every key the program writes, with a preset port map ahead of them.
std::string settingsText(const std::string& length) {
    std::string text = "[ports]\ncom1=/dev/ttyS7\n" + testing::Rig::runSettings();
    text.replace(text.find("Diameter=20"), 11, "Diameter=" + length);
    return text;
}

// Lines of filler that take a file past the read limit, the limit falling
// inside a line; then keys that only a reader without the limit would see,
// and bytes that are not text.
std::string pastTheLimit() {
    std::string filler;
    while (filler.size() < IniFile::kReadLimit + 100) filler += "; " + std::string(97, '-') + "\n";
    return filler + "[mbcz]\nDiameter=99\n[junk]\nx=\xFF\xFE\x80\n";
}

// The program's logic with a fake window and a settings file at `path`.
struct Desk {
    explicit Desk(fs::path path) : file(std::move(path)) {
        view.setEvents(&logic);
        view.setCheckValue(Control::Ck1, 1);
    }
    testing::VirtualLoop loop;
    testing::FakeView view;
    sim::SimPort port{loop};
    LinkState linkState;
    DeviceLink link{linkState, port};
    IniFile file;
    Form1Logic logic{view, link, loop, file};
};

enum class Place {
    Plain,           // Configuration.ini in a writable folder
    ReadOnlyFolder,  // ... in a folder nobody may write
    Link,            // a symbolic link to real/target.ini
    PlantedLink,     // and Configuration.ini.tmp links to another file
    Folder,          // a folder named Configuration.ini
    MissingFolder,   // in a folder that does not exist
    Installed,       // beside a program in a read-only folder
    ReadOnlyHome,    // ... and the user's home is read-only
    NoHome,          // ... and there is no home at all
};

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(SettingsFiles, WhatLoadsAndWhatIsOnDiskAfterExit) {
    const struct Case {
        const char* name;
        Enc enc;
        const char* eol;
        bool huge;
        Place place;
        mode_t mode;
        const char* failure;  // the reason the exit reports, "" when saved
    } cases[] = {
        {"LF, group-readable", Enc::Utf8, "\n", false, Place::Plain, 0640, ""},
        {"CR LF", Enc::Utf8, "\r\n", false, Place::Plain, 0644, ""},
        {"CR only", Enc::Utf8, "\r", false, Place::Plain, 0644, ""},
        {"UTF-8 mark", Enc::Utf8Bom, "\r\n", false, Place::Plain, 0644, ""},
        {"UTF-16 LE mark", Enc::Utf16Le, "\r\n", false, Place::Plain, 0644, ""},
        {"UTF-16 BE mark, CR", Enc::Utf16Be, "\r", false, Place::Plain, 0600, ""},
        {"past the read limit", Enc::Utf8, "\n", true, Place::Plain, 0644, ""},
        {"past the read limit, UTF-16", Enc::Utf16Le, "\r\n", true, Place::Plain, 0644, ""},
        {"read-only file", Enc::Utf8, "\n", false, Place::Plain, 0444, "Permission denied"},
        {"read-only folder", Enc::Utf8, "\n", false, Place::ReadOnlyFolder, 0644,
         "Permission denied"},
        {"symbolic link", Enc::Utf8, "\n", false, Place::Link, 0600, ""},
        {"planted link at the temporary name", Enc::Utf8, "\n", false, Place::PlantedLink, 0644,
         ""},
        {"a folder in the file's place", Enc::Utf8, "\n", false, Place::Folder, 0755,
         "Is a directory"},
        {"missing folder", Enc::Utf8, "\n", false, Place::MissingFolder, 0644,
         "No such file or directory"},
        {"installed program with a preset", Enc::Utf8, "\n", false, Place::Installed, 0444, ""},
        {"read-only program folder and home", Enc::Utf8, "\n", false, Place::ReadOnlyHome, 0644,
         "Permission denied"},
        {"read-only program folder, no home", Enc::Utf8, "\n", false, Place::NoHome, 0644,
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const std::string tail = c.huge ? pastTheLimit() : "";
        const std::string before = encode(withEol(settingsText("20") + tail, c.eol), c.enc);
        const std::string after = encode(withEol(settingsText("25") + tail, c.eol), c.enc);
        const bool hasFile = c.place != Place::Folder && c.place != Place::MissingFolder;

        fs::path settingsPath = dir.file("Configuration.ini");
        fs::path written = settingsPath;  // where the entries end up
        switch (c.place) {
            case Place::ReadOnlyFolder:
                fs::create_directory(dir.file("ro"));
                settingsPath = written = dir.file("ro/Configuration.ini");
                break;
            case Place::Link:
                fs::create_directory(dir.file("real"));
                written = dir.file("real/target.ini");
                fs::create_symlink("real/target.ini", settingsPath);
                break;
            case Place::PlantedLink:
                dir.write("victim.txt", "not yours");
                fs::create_symlink(dir.file("victim.txt"), dir.file("Configuration.ini.tmp"));
                break;
            case Place::Folder:
                fs::create_directory(settingsPath);
                break;
            case Place::MissingFolder:
                settingsPath = written = dir.file("missing/Configuration.ini");
                break;
            case Place::Installed:
                fs::create_directory(dir.file("opt"));
                written = dir.file("opt/Configuration.ini");  // the preset
                break;
            case Place::ReadOnlyHome:
            case Place::NoHome:
                fs::create_directory(dir.file("opt"));
                fs::create_directory(dir.file("home"));
                written = dir.file("opt/Configuration.ini");
                break;
            case Place::Plain:
                break;
        }
        if (hasFile) {
            std::ofstream(written, std::ios::binary) << before;
            ::chmod(written.c_str(), c.mode);
        }
        if (c.place == Place::ReadOnlyFolder) ::chmod(dir.file("ro").c_str(), 0555);
        if (c.place == Place::Installed) {
            ::chmod(dir.file("opt").c_str(), 0555);
            settingsPath = chooseSettingsPath(dir.file("opt"), dir.file("xdg").c_str(), nullptr);
            EXPECT_EQ(settingsPath, dir.file("xdg/korva/Configuration.ini"));
        }
        if (c.place == Place::ReadOnlyHome || c.place == Place::NoHome) {
            // No folder of the user's own can hold the file: the one beside the
            // program is read as it is.
            ::chmod(dir.file("opt").c_str(), 0555);
            ::chmod(dir.file("home").c_str(), 0555);
            settingsPath = chooseSettingsPath(
                dir.file("opt"), nullptr,
                c.place == Place::ReadOnlyHome ? dir.file("home").c_str() : nullptr);
            EXPECT_EQ(settingsPath, written);
        }

        Desk desk(settingsPath);
        desk.logic.onLoad();
        EXPECT_EQ(utf8(desk.view.text(Control::chang)), hasFile ? "20" : "");
        EXPECT_EQ(utf8(desk.view.text(Control::Xsedu)), hasFile ? "10" : "");
        EXPECT_EQ(utf8(desk.linkState.portText), hasFile ? "3" : "");
        EXPECT_EQ(desk.file.readRaw("ports", "com1").value_or(u"-"),
                  hasFile ? u"/dev/ttyS7" : u"-");
        EXPECT_TRUE(desk.view.messages.empty());

        desk.view.paste(Control::chang, u"25");
        desk.logic.onUnload();

        if (*c.failure) {
            ASSERT_EQ(desk.view.messages.size(), 1u);
            EXPECT_EQ(utf8(desk.view.messages[0].text),
                      "The settings could not be saved to " + written.string() + ": " + c.failure);
            EXPECT_EQ(desk.view.messages[0].buttons, MessageButtons::Ok);
            // Ended by the system, the same failure goes to the log, not a box.
            EXPECT_EQ(desk.logic.saveUnattended(), desk.view.messages[0].text);
            EXPECT_EQ(desk.view.messages.size(), 1u);
        } else {
            EXPECT_TRUE(desk.view.messages.empty()) << utf8(desk.view.messages[0].text);
            EXPECT_EQ(utf8(IniFile(settingsPath).readSetting("mbcz", "Diameter")), "25");
        }
        const fs::path saved = c.place == Place::Installed ? settingsPath : written;
        if (hasFile) {
            EXPECT_TRUE(dir.read(fs::relative(saved, dir.path())) == (*c.failure ? before : after))
                << "the bytes on disk";
            EXPECT_EQ(modeOf(saved), c.place == Place::Installed ? newFileMode() : c.mode)
                << "the user's copy is the user's own";
        }
        switch (c.place) {
            case Place::Link:
                EXPECT_TRUE(fs::is_symlink(dir.file("Configuration.ini")));
                EXPECT_EQ(fs::read_symlink(dir.file("Configuration.ini")), "real/target.ini");
                break;
            case Place::PlantedLink:
                EXPECT_EQ(dir.read("victim.txt"), "not yours");
                EXPECT_TRUE(fs::is_symlink(dir.file("Configuration.ini.tmp")));
                EXPECT_FALSE(fs::is_symlink(dir.file("Configuration.ini")));
                break;
            case Place::Folder:
                EXPECT_TRUE(fs::is_directory(settingsPath));
                EXPECT_TRUE(fs::is_empty(settingsPath));
                break;
            case Place::MissingFolder:
                EXPECT_FALSE(fs::exists(dir.file("missing")));
                break;
            case Place::Installed:
                EXPECT_EQ(dir.read("opt/Configuration.ini"), before) << "the preset stays";
                break;
            case Place::ReadOnlyHome:
                EXPECT_TRUE(fs::is_empty(dir.file("home"))) << "nothing made in a read-only home";
                break;
            default:
                break;
        }
        // No temporary file is left behind anywhere.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
        }
        ::chmod(dir.file("ro").c_str(), 0755);
        ::chmod(dir.file("opt").c_str(), 0755);
        ::chmod(dir.file("home").c_str(), 0755);
    }
}

TEST(SettingsFiles, EveryValueWrittenReadsBackExactly) {
    // The reader drops blanks around a value and one pair of quotes; values
    // that would lose them are written in double quotes.
    const std::u16string values[] = {
        u"",           u" 5",   u"5 ",      u"\t5\t",
        u"\"7\"",      u"'7'",  u"\"",      u"\"\"",
        u"\" a",       u"a \"", u" \"x\" ", u"a=b",
        u";x",         u"[x]",  u"#",       u"m\u00e9m\u00e9 \u5b8b\u4f53",
        u"\U0001F600",
    };
    for (Enc enc : {Enc::Utf8, Enc::Utf16Le}) {
        testing::TempDir dir;
        dir.write("a.ini", encode("[mbcz]\nDiameter=1\n", enc));
        IniFile file(dir.file("a.ini"));
        for (const auto& value : values) {
            ASSERT_TRUE(file.writeSetting("mbcz", "Diameter", value));
            EXPECT_EQ(file.readRaw("mbcz", "Diameter"), value) << utf8(value);
        }
        // A value is one line: what cannot be in a line is written as the
        // nearest thing that can, and that is what reads back.
        ASSERT_TRUE(file.writeSetting("mbcz", "Diameter", u"a\r\nb\xD800"));
        EXPECT_EQ(file.readRaw("mbcz", "Diameter"), u"a  b\xFFFD");
        EXPECT_EQ(file.readRaw("mbcz", "Wide"), std::nullopt) << "no stray line";
    }
}

TEST(SettingsFiles, TheFileIsReadOnceAndASaveIsSeenWithoutReadingAgain) {
    testing::TempDir dir;
    dir.write("a.ini", settingsText("20"));
    IniFile file(dir.file("a.ini"));
    EXPECT_EQ(file.fileReads(), 0) << "nothing is read before a key is asked for";
    EXPECT_EQ(file.readSetting("mbcz", "Diameter"), u"20");
    EXPECT_EQ(file.readRaw("ports", "com1"), u"/dev/ttyS7");
    EXPECT_EQ(file.readRaw("ports", "com2"), std::nullopt);
    EXPECT_EQ(file.fileReads(), 1);
    ASSERT_TRUE(file.writeSetting("mbcz", "Diameter", u"25"));
    EXPECT_EQ(file.fileReads(), 2) << "the save reads what is there now";
    EXPECT_EQ(file.readSetting("mbcz", "Diameter"), u"25");
    EXPECT_EQ(file.readRaw("ports", "com1"), u"/dev/ttyS7");
    EXPECT_EQ(file.fileReads(), 2);

    // A file that is missing is looked for once, too.
    IniFile missing(dir.file("none.ini"));
    EXPECT_EQ(missing.readSetting("mbcz", "Diameter"), u"");
    EXPECT_EQ(missing.readRaw("ports", "com1"), std::nullopt);
    EXPECT_EQ(missing.fileReads(), 1);
}

TEST(SettingsFiles, ASaveNearTheReadLimitStaysReadableAndKeepsTheRest) {
    // The limit falls just after the last whole line: a new section added at
    // the end of what is read would be out of reach, so the settings go first.
    testing::TempDir dir;
    std::string filler;
    while (filler.size() < IniFile::kReadLimit - 10) filler += "; filler line\n";
    const std::string rest = "[mbcz]\nDiameter=99\n" + std::string(3000, 'x');
    dir.write("a.ini", filler + rest);
    IniFile file(dir.file("a.ini"));
    EXPECT_EQ(file.readRaw("mbcz", "Diameter"), std::nullopt);
    const Setting settings[] = {{"mbcz", "Diameter", u"12"}, {"ydtjsu", "com", u"4"}};
    ASSERT_FALSE(file.writeSettings(settings));
    EXPECT_EQ(file.readRaw("mbcz", "Diameter"), u"12");
    EXPECT_EQ(file.readRaw("ydtjsu", "com"), u"4");
    const std::string saved = dir.read("a.ini");
    EXPECT_TRUE(saved.ends_with(filler + rest)) << "everything that was there, unchanged";
    EXPECT_EQ(saved.substr(0, saved.size() - filler.size() - rest.size()),
              "[mbcz]\nDiameter=12\n[ydtjsu]\ncom=4\n");
}

TEST(SettingsFiles, LinesTheSaveDoesNotWriteStayByteForByte) {
    // Bytes that are not UTF-8, and line ends of every kind in one file.
    testing::TempDir dir;
    const std::string damaged = "; caf\xE9 \xFF\xFE\x80 \xED\xA0\x80 \xF0\x9F\x98\r";
    dir.write("a.ini", damaged + "[mbcz]\r\nWide=1\nx\r" + damaged + "last");
    IniFile file(dir.file("a.ini"));
    ASSERT_TRUE(file.writeSetting("mbcz", "Wide", u"2"));
    ASSERT_TRUE(file.writeSetting("new", "k", u"v"));
    EXPECT_EQ(dir.read("a.ini"),
              damaged + "[mbcz]\r\nWide=2\nx\r" + damaged + "last\r[new]\rk=v\r");
}

TEST(SettingsFiles, ANewFileTakesTheUsersDefaultBitsAndALinkIsFollowedEvenWhenDangling) {
    testing::TempDir dir;
    const mode_t old = ::umask(027);
    ASSERT_TRUE(IniFile(dir.file("new.ini")).writeSetting("a", "b", u"c"));
    ::umask(old);
    EXPECT_EQ(modeOf(dir.file("new.ini")), 0640);

    fs::create_symlink("later.ini", dir.file("link.ini"));
    ASSERT_TRUE(IniFile(dir.file("link.ini")).writeSetting("a", "b", u"c"));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.ini")));
    EXPECT_EQ(dir.read("later.ini"), "[a]\nb=c\n");

    fs::create_symlink("loop.ini", dir.file("loop.ini"));
    EXPECT_FALSE(IniFile(dir.file("loop.ini")).writeSetting("a", "b", u"c"));
}

TEST(SettingsFiles, TheUsersOwnFileIsNeverOverwrittenByThePreset) {
    testing::TempDir dir;
    fs::create_directories(dir.file("opt"));
    dir.write("opt/Configuration.ini", "[mbcz]\nWide=1\n");
    fs::create_directories(dir.file("home/.config/korva"));
    dir.write("home/.config/korva/Configuration.ini", "[mbcz]\nWide=2\n");
    ::chmod(dir.file("opt").c_str(), 0555);
    const fs::path path = chooseSettingsPath(dir.file("opt"), "", dir.file("home").c_str());
    ::chmod(dir.file("opt").c_str(), 0755);
    EXPECT_EQ(path, dir.file("home/.config/korva/Configuration.ini"));
    EXPECT_EQ(dir.read("home/.config/korva/Configuration.ini"), "[mbcz]\nWide=2\n");
    // A writable program folder holds the settings itself.
    EXPECT_EQ(chooseSettingsPath(dir.file("opt"), "", dir.file("home").c_str()),
              dir.file("opt/Configuration.ini"));
}

}  // namespace
}  // namespace korva
