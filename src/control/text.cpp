/*
 * Converts between the program's UTF-16 texts and UTF-8 byte strings through one code point at a
 * time. fromUtf8 decodes each sequence and turns any malformed, truncated, overlong, surrogate or
 * out-of-range one into U+FFFD, then resumes one byte later. toUtf8 joins surrogate pairs back
 * into code points and turns lone surrogates into U+FFFD. Both directions emit through the shared
 * appendUtf16 and appendUtf8 encoders.
 */
#include "control/text.h"

#include <cstdint>

namespace korva {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

void appendUtf16(Text& out, char32_t cp) {
    // A code point from U+10000 up becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
    // top ten bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

Text fromUtf8(std::string_view utf8) {
    Text out;
    // A sequence never yields more UTF-16 units than it has bytes, so the input size is enough
    // room.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        // All `extra` continuation bytes must lie inside the input: a lone 0xC3 at the end has i +
        // 1 equal to the size and is replaced.
        if (i + static_cast<std::size_t>(extra) >= utf8.size()) {
            appendUtf16(out, kReplacement);  // truncated sequence at the end
            ++i;
            continue;
        }
        bool ok = true;
        // On a bad continuation byte only the lead is consumed, so that byte is examined again as
        // a lead of its own.
        for (int k = 1; k <= extra; ++k) {
            const auto cont = static_cast<std::uint8_t>(utf8[i + static_cast<std::size_t>(k)]);
            if ((cont & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cont & 0x3F);
        }
        // A value that fits a shorter form is refused: C0 80 decodes to 0 with one extra byte and
        // becomes U+FFFD.
        const bool overlong =
            (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (!ok || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        appendUtf16(out, cp);
        // Only a valid sequence is skipped whole; every failure above advances by a single byte.
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string toUtf8(TextView text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600, and the low unit is skipped.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A high surrogate without its partner, or a low one on its own, is written as U+FFFD.
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

}  // namespace korva
