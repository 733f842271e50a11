#include "params/ini_file.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

namespace korva {

namespace {

// Reading stops here: the file holds a score of short keys, and a file far
// larger than that is damage, not settings.
constexpr std::uintmax_t kReadLimit = 4 * 1024 * 1024;

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct Lines {
    std::vector<std::string> lines;
    std::string eol = "\n";
    bool endsWithEol = true;
};

std::optional<std::string> readBytes(const std::filesystem::path& path, std::uintmax_t limit) {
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

Lines splitLines(const std::string& data) {
    Lines result;
    if (data.find("\r\n") != std::string::npos) result.eol = "\r\n";
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        if (end == std::string::npos) {
            result.lines.push_back(data.substr(start));
            result.endsWithEol = false;
            break;
        }
        std::string line = data.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.lines.push_back(std::move(line));
        start = end + 1;
    }
    return result;
}

std::optional<std::string> sectionName(const std::string& line) {
    const std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[') {
        const auto close = t.find(']');
        if (close != std::string::npos) return trim(std::string_view(t).substr(1, close - 1));
    }
    return std::nullopt;
}

// key=value: the key before the first '=' (blanks around it ignored).
std::optional<std::pair<std::string, std::string>> keyValue(const std::string& line) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return std::make_pair(trim(std::string_view(t).substr(0, eq)),
                          trim(std::string_view(t).substr(eq + 1)));
}

std::string unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool writeAtomically(const std::filesystem::path& path, const std::string& data) {
    // Write beside the file, flush it to the disk, then rename over the old
    // one: a crash or a full disk leaves either the old file or the new one.
    std::filesystem::path temp = path;
    temp += ".tmp";
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    const bool flushed = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
    const bool closed = std::fclose(out) == 0;
    std::error_code ec;
    if (!(written && flushed && closed)) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

std::optional<Text> IniFile::readRaw(std::string_view section, std::string_view key) const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) return std::nullopt;
    const auto data = readBytes(path_, kReadLimit);
    if (!data) return std::nullopt;
    const Lines lines = splitLines(*data);
    bool inSection = false;
    for (const auto& line : lines.lines) {
        if (auto name = sectionName(line)) {
            inSection = equalsIgnoringCase(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (auto kv = keyValue(line); kv && equalsIgnoringCase(kv->first, key)) {
            return fromUtf8(unquote(kv->second));
        }
    }
    return std::nullopt;
}

Text IniFile::readSetting(std::string_view section, std::string_view key) {
    Text value = readRaw(section, key).value_or(Text{});
    if (value.size() > kValueLimit) value.resize(kValueLimit);
    return value;
}

namespace {
// Replaces the key's line in its section, or adds it after the section's last
// key, or adds the section at the end of the file.
void setKey(Lines& lines, std::string_view section, std::string_view key, TextView value) {
    const std::string entry = std::string(key) + "=" + toUtf8(value);
    std::optional<std::size_t> sectionLine;
    std::optional<std::size_t> lastEntryLine;
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        if (auto name = sectionName(lines.lines[i])) {
            if (sectionLine) break;  // the section ended
            if (equalsIgnoringCase(*name, section)) sectionLine = i;
            continue;
        }
        if (!sectionLine) continue;
        if (auto kv = keyValue(lines.lines[i])) {
            if (equalsIgnoringCase(kv->first, key)) {
                lines.lines[i] = entry;  // the key keeps its place
                return;
            }
            lastEntryLine = i;
        }
    }
    if (sectionLine) {
        const std::size_t at = lastEntryLine.value_or(*sectionLine) + 1;
        lines.lines.insert(lines.lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
        lines.lines.push_back("[" + std::string(section) + "]");
        lines.lines.push_back(entry);
        lines.endsWithEol = true;
    }
}
}  // namespace

bool IniFile::writeSettings(std::span<const Setting> settings) {
    std::error_code ec;
    Lines lines;
    if (std::filesystem::exists(path_, ec)) {
        if (!std::filesystem::is_regular_file(path_, ec)) return false;
        const auto data = readBytes(path_, std::numeric_limits<std::uintmax_t>::max());
        if (!data) return false;
        lines = splitLines(*data);
    }
    for (const Setting& setting : settings)
        setKey(lines, setting.section, setting.key, setting.value);

    std::string data;
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        data += lines.lines[i];
        if (i + 1 < lines.lines.size() || lines.endsWithEol) data += lines.eol;
    }
    return writeAtomically(path_, data);
}

std::filesystem::path chooseSettingsPath(const std::filesystem::path& programDir,
                                         const char* xdgConfigHome, const char* home) {
    if (::access(programDir.c_str(), W_OK) == 0) return programDir / "Configuration.ini";
    std::filesystem::path config;
    if (xdgConfigHome && *xdgConfigHome) {
        config = xdgConfigHome;
    } else if (home && *home) {
        config = std::filesystem::path(home) / ".config";
    } else {
        return programDir / "Configuration.ini";
    }
    std::error_code ec;
    std::filesystem::create_directories(config / "korva", ec);
    return config / "korva" / "Configuration.ini";
}

}  // namespace korva
