#include "params/ini_file.h"

#include <fstream>
#include <limits>
#include <vector>

#include "params/file_replace.h"
#include "params/ini_text.h"

namespace korva {

namespace fs = std::filesystem;

namespace {

// At most `limit` bytes of a regular file; nothing for anything else (a
// folder, or a pipe that would block the program).
std::optional<std::string> readBytes(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char buffer[65536];
    while (in && data.size() < limit) {
        in.read(buffer, sizeof buffer);
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    if (data.size() > limit) data.resize(limit);
    return data;
}

// A few bytes past the limit tell whether a line end straddles it.
constexpr std::uintmax_t kLoadBytes = IniFile::kReadLimit + 4;

bool readsBack(const std::string& bytes, std::span<const Setting> settings) {
    const IniDocument doc = parseIni(bytes, IniFile::kReadLimit);
    for (const Setting& s : settings) {
        if (findValue(doc, s.section, s.key) != storableValue(s.value)) return false;
    }
    return true;
}

// The settings as sections of their own, ahead of the old lines: the first
// value of a key is the one read, and the start of the file is always read.
IniDocument withSettingsFirst(IniDocument doc, std::span<const Setting> settings) {
    IniDocument front;
    front.eol = doc.eol;
    for (const Setting& s : settings) setValue(front, s.section, s.key, s.value);
    for (std::size_t i = 0; i < front.lines.size(); ++i)
        insertLine(doc, i, std::move(front.lines[i].text));
    return doc;
}

}  // namespace

const std::optional<IniDocument>& IniFile::document() const {
    if (!document_) {
        ++fileReads_;
        const auto data = readBytes(path_, kLoadBytes);
        document_.emplace(data ? std::optional(parseIni(*data, kReadLimit)) : std::nullopt);
    }
    return *document_;
}

std::optional<Text> IniFile::readRaw(std::string_view section, std::string_view key) const {
    const auto& doc = document();
    if (!doc) return std::nullopt;
    return findValue(*doc, section, key);
}

Text IniFile::readSetting(std::string_view section, std::string_view key) {
    Text value = readRaw(section, key).value_or(Text{});
    if (value.size() > kValueLimit) value.resize(kValueLimit);
    return value;
}

std::optional<WriteFailure> IniFile::writeSettings(std::span<const Setting> settings) {
    if (writesRefused_)
        return WriteFailure{path_, std::make_error_code(std::errc::operation_not_permitted)};
    // Through a symbolic link the file it points to is replaced; the link
    // stays.
    std::error_code ec;
    const fs::path file = followLinks(path_, ec);
    if (ec) return WriteFailure{path_, ec};

    IniDocument doc;
    if (fs::exists(fs::symlink_status(file, ec))) {
        if (fs::is_directory(file, ec))
            return WriteFailure{file, std::make_error_code(std::errc::is_a_directory)};
        if (auto denied = checkWritable(file)) return WriteFailure{file, denied};
        ++fileReads_;
        const auto data = readBytes(file, std::numeric_limits<std::uintmax_t>::max());
        if (!data) {
            return WriteFailure{file, std::make_error_code(fs::is_regular_file(file, ec)
                                                               ? std::errc::io_error
                                                               : std::errc::invalid_argument)};
        }
        doc = parseIni(*data, kReadLimit);
    }
    const IniDocument before = doc;
    for (const Setting& s : settings) setValue(doc, s.section, s.key, s.value);
    std::string bytes = encodeIni(doc);
    // In a file larger than the read limit a grown line or a new section can
    // land beyond the limit; then the settings go first.
    if (!before.tail.empty() && !readsBack(bytes, settings))
        bytes = encodeIni(withSettingsFirst(before, settings));

    if (auto failed = replaceFile(file, bytes)) return WriteFailure{file, failed};
    document_.emplace(parseIni(bytes, kReadLimit));
    return std::nullopt;
}

namespace {

// Makes `folder` (and what is missing above it) when the user may: the
// nearest folder that exists must be writable by the program's own rule, so
// that even the superuser leaves a home marked read-only alone.
bool makeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path existing = folder;
    while (!fs::exists(existing, ec)) {
        if (!existing.has_relative_path()) return false;
        existing = existing.parent_path();
    }
    if (!fs::is_directory(folder, ec) && checkWritable(existing)) return false;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec) && !checkWritable(folder);
}

}  // namespace

fs::path chooseSettingsPath(const fs::path& programDir, const char* xdgConfigHome, const char* home,
                            bool systemInstall) {
    const fs::path beside = programDir / "Configuration.ini";
    if (!systemInstall && !checkWritable(programDir)) return beside;
    fs::path config;
    std::error_code ec;
    if (xdgConfigHome && *xdgConfigHome) {
        config = xdgConfigHome;
    } else if (home && *home && fs::is_directory(home, ec)) {
        // A home that does not exist is not made up here.
        config = fs::path(home) / ".config";
    } else {
        return beside;
    }
    const fs::path own = config / "korva" / "Configuration.ini";
    if (fs::exists(fs::symlink_status(own, ec))) return own;
    // No folder of the user's own can hold the file (no home, a home that is
    // read-only or gone): the file beside the program is read as it is, and a
    // save there fails and says so.
    if (!makeFolder(own.parent_path())) return beside;
    if (const auto preset = readBytes(beside, std::numeric_limits<std::uintmax_t>::max())) {
        // The copy is the user's own, writable whatever the preset's bits.
        if (replaceFile(own, *preset)) return beside;
    }
    return own;
}

bool isInstalledProgramFile(const fs::path& settingsPath, const fs::path& programDir,
                            bool systemInstall) {
    return systemInstall && settingsPath == programDir / "Configuration.ini";
}

}  // namespace korva
