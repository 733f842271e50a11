#pragma once
// Texts as the operator program sees them: sequences of 16-bit code units.
// Entry fields, messages, captions and settings values are all Text.
#include <string>
#include <string_view>

namespace korva {

using Text = std::u16string;
using TextView = std::u16string_view;

// ASCII/UTF-8 bridges for files, logs and tests. Invalid UTF-8 decodes to
// U+FFFD so that a damaged settings file still loads as far as it can.
Text fromUtf8(std::string_view utf8);
std::string toUtf8(TextView text);
// Appends one code point (below U+110000) as UTF-16 or as UTF-8.
void appendUtf16(Text& out, char32_t codePoint);
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace korva
