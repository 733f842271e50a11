#pragma once
// The text of an INI file as written by the editors operators use: UTF-8 with
// or without a byte-order mark, or UTF-16 with one (Notepad's "Unicode"), with
// CR LF, LF or CR line ends. A file is read back into its lines and written out
// again in its own encoding and line ends.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/text.h"

namespace korva {

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

// A line and the line end that follows it in the file (empty for a last line
// without one).
struct IniLine {
    Text text;
    Text end;
};

struct IniDocument {
    TextEncoding encoding = TextEncoding::Utf8;
    Text eol = u"\n";  // the file's first line end, given to new lines
    std::vector<IniLine> lines;
    // The bytes past the read limit (or a stray odd byte of a UTF-16 file),
    // never parsed, written back unchanged after the lines.
    std::string tail;
};

// Splits `bytes` into lines. When the data is longer than `readLimit` bytes
// only the whole lines that end within the limit are parsed; the rest is the
// tail. Bytes that are not valid UTF-8 survive a read and a write unchanged.
IniDocument parseIni(std::string_view bytes, std::size_t readLimit);
std::string encodeIni(const IniDocument& doc);

// The first value of `key` in any section named `section` (case-insensitive,
// blanks around names and values ignored, one pair of quotes removed).
std::optional<Text> findValue(const IniDocument& doc, std::string_view section,
                              std::string_view key);
// Replaces the key's line in the first section of that name, or adds the key
// after that section's last key, or adds the section at the end.
void setValue(IniDocument& doc, std::string_view section, std::string_view key, TextView value);
// Adds a line before line `at` (at the end for lines.size()), ended as the
// file's first line is.
void insertLine(IniDocument& doc, std::size_t at, Text text);

// What a value becomes when written: a value is one line, so line breaks turn
// into blanks, and a lone surrogate into U+FFFD. `findValue` then gives it back
// exactly.
Text storableValue(TextView value);

}  // namespace korva
