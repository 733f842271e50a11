// The settings file: whatever a file holds, reading every key works; after
// writing new values into it, reading gives exactly the values written and
// every other key as before.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "params/ini_file.h"
#include "params/ini_text.h"

namespace {

using namespace korva;

struct Key {
    std::string_view section;
    std::string_view key;
};
constexpr std::array<Key, 8> kKeys = {{{"mbcz", "Diameter"},
                                       {"mbcz", "Wide"},
                                       {"mbcz", "Round"},
                                       {"ydtjsu", "speed1"},
                                       {"ydtjsu", "Opposite1"},
                                       {"ydtjsu", "com"},
                                       {"ports", "com1"},
                                       {"mbcz", "Quantity"}}};

// Characters a written value is made of: digits, signs, blanks, quotes,
// INI punctuation, line breaks and letters beyond ASCII.
constexpr char16_t kAlphabet[] = u"0123456789.-+eE \t\"';#=[]\\aZä宋\r\n";

std::filesystem::path filePath() {
    static const std::filesystem::path path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korva-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (!made) std::abort();
        return std::filesystem::path(made) / "Configuration.ini";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input: a split byte, then the file's bytes, then the values to write
    // (each byte picks a character; 0xFF ends a value).
    if (size < 1) return 0;
    const std::size_t fileSize = std::min<std::size_t>(data[0] * 4, size - 1);
    const std::uint8_t* file = data + 1;
    const std::uint8_t* rest = file + fileSize;
    const std::uint8_t* end = data + size;
    {
        std::ofstream out(filePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(fileSize));
    }
    IniFile ini(filePath());
    std::array<std::optional<Text>, kKeys.size()> before;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        before[i] = ini.readRaw(kKeys[i].section, kKeys[i].key);
        (void)ini.readSetting(kKeys[i].section, kKeys[i].key);
    }

    std::vector<Setting> writes;
    std::array<bool, kKeys.size()> written{};
    for (std::size_t i = 0; i < kKeys.size() && rest < end; ++i) {
        const std::uint8_t pick = *rest++;
        if (pick % 2 == 0) continue;
        const std::size_t k = (pick / 2) % kKeys.size();
        if (written[k]) continue;
        Text value;
        while (rest < end && *rest != 0xFF && value.size() < 12)
            value.push_back(kAlphabet[*rest++ % (std::size(kAlphabet) - 1)]);
        if (rest < end) ++rest;
        writes.push_back({kKeys[k].section, kKeys[k].key, value});
        written[k] = true;
    }
    if (writes.empty()) return 0;
    if (ini.writeSettings(writes)) std::abort();  // a plain file in /tmp can be written

    for (const Setting& s : writes) {
        const std::optional<Text> back = ini.readRaw(s.section, s.key);
        // A written value reads back as stored (a line break becomes a blank).
        if (!back || *back != storableValue(s.value)) std::abort();
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        // Keys not written keep their values.
        if (!written[i] && ini.readRaw(kKeys[i].section, kKeys[i].key) != before[i]) std::abort();
    }
    return 0;
}
