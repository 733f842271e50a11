#pragma once
// The settings file: an INI file read one key at a time and written key by
// key, the way the operator program has always kept Configuration.ini.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "control/text.h"
#include "params/ini_text.h"

namespace korva {

// One key's value, to be written.
struct Setting {
    std::string_view section;
    std::string_view key;
    Text value;
};

// Why the settings could not be written: the file the save meant to replace
// and the system's reason.
struct WriteFailure {
    std::filesystem::path file;
    std::error_code reason;
};

class SettingsFile {
  public:
    virtual ~SettingsFile() = default;
    // The key's value cut to its first 9 characters; empty when the file, the
    // section or the key is missing.
    virtual Text readSetting(std::string_view section, std::string_view key) = 0;
    // Creates the file, section or key when missing, else replaces the value.
    // Returns false when the file could not be written.
    bool writeSetting(std::string_view section, std::string_view key, TextView value) {
        const Setting one{section, key, Text(value)};
        return !writeSettings(std::span(&one, 1));
    }
    // The same for many keys in order, with the file read and replaced once.
    // Every value written reads back exactly (see storableValue for the two
    // things a one-line value cannot hold).
    virtual std::optional<WriteFailure> writeSettings(std::span<const Setting> settings) = 0;
};

class IniFile : public SettingsFile {
  public:
    explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

    Text readSetting(std::string_view section, std::string_view key) override;
    std::optional<WriteFailure> writeSettings(std::span<const Setting> settings) override;
    // The whole value, uncut (for settings that are not operator entries).
    std::optional<Text> readRaw(std::string_view section, std::string_view key) const;
    // How often the file itself has been read: once, at the first key looked
    // up (later ones are answered from that reading or from the last save),
    // and once for each save, which keeps the lines it does not write.
    int fileReads() const { return fileReads_; }

    const std::filesystem::path& path() const { return path_; }
    // Every later write fails with "Operation not permitted" and leaves the
    // file as it is: an installed program's folder belongs to the system.
    void refuseWrites() { writesRefused_ = true; }
    bool writesRefused() const { return writesRefused_; }

    static constexpr std::size_t kValueLimit = 9;
    // Reading stops here: the file holds a score of short keys, and a file far
    // larger than that is damage, not settings. A save keeps what lies beyond
    // it unchanged.
    static constexpr std::size_t kReadLimit = 4 * 1024 * 1024;

  private:
    // The file as it was first read, or as last saved: nothing when it cannot
    // be read.
    const std::optional<IniDocument>& document() const;

    std::filesystem::path path_;
    bool writesRefused_ = false;
    mutable std::optional<std::optional<IniDocument>> document_;  // unset: not read yet
    mutable int fileReads_ = 0;
};

// Where Configuration.ini lives: beside the program when the user can write
// that folder (portable use, the demo), else in the user's configuration
// folder; a user file that does not exist yet starts as a copy of the one
// beside the program, so a preset port map and entries carry over. An
// installed program (`systemInstall`) always uses the user's folder, even when
// root could write the system's program folder.
std::filesystem::path chooseSettingsPath(const std::filesystem::path& programDir,
                                         const char* xdgConfigHome, const char* home,
                                         bool systemInstall = false);

// Whether `settingsPath` is the file beside an installed program, which is
// only ever read (when no user folder can hold the settings): a save there
// would put the user's entries into the system's program folder.
bool isInstalledProgramFile(const std::filesystem::path& settingsPath,
                            const std::filesystem::path& programDir, bool systemInstall);

}  // namespace korva
