/*
 * Turns the bytes of an INI file into lines of UTF-16 text and back again. parseIni finds the
 * byte-order mark, then reads UTF-8 (turning bad bytes into escape units) or UTF-16 units. It
 * stops at the last whole line within the read limit and keeps the rest as raw tail bytes.
 * encodeIni writes the lines in the recorded encoding and then appends the tail. findValue and
 * setValue scan the lines for section headers and key=value lines, and setValue changes the
 * document only through insertLine or by replacing one line's text.
 */
#include "params/ini_text.h"

#include <cstdint>

#include "control/text.h"

namespace korva {

namespace {

// A byte that is not part of valid UTF-8 is carried as the lone surrogate
// U+DC80..U+DCFF and turned back into the same byte when the line is written,
// so a damaged line the program never changes is written back as it was.
constexpr char16_t kByteEscape = 0xDC00;
constexpr char16_t kReplacement = 0xFFFD;

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
bool isBlank(char16_t u) {
    return u == u' ' || u == u'\t';
}
bool isLineEnd(char16_t u) {
    return u == u'\r' || u == u'\n';
}

// The lead byte sets the sequence length and the smallest code point that length may hold. An
// overlong form, a surrogate, a value above 0x10FFFF, a short sequence or a bad continuation byte
// escapes only the lead byte, and decoding goes on at the next byte. Example: C0 AF gives 0x2F,
// below 0x80, so it becomes U+DCC0 and then AF alone becomes U+DCAF.
Text decodeUtf8(std::string_view bytes) {
    Text out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t extra = 0;
        char32_t cp = 0, least = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, least = 0x10000;
        }
        // The last byte of the sequence, at i + extra, must exist; a lead byte with no length
        // pattern has extra 0 and fails here.
        bool ok = extra > 0 && i + extra < bytes.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            ok = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        ok = ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out.push_back(static_cast<char16_t>(kByteEscape + lead));
            ++i;
            continue;
        }
        appendUtf16(out, cp);
        i += extra + 1;
    }
    return out;
}

// A valid pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A unit from U+DC80 to U+DCFF is written back as its raw byte, and any other lone
// surrogate is written as U+FFFD.
std::string encodeUtf8(TextView text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= kByteEscape + 0x80 && u <= kByteEscape + 0xFF) {
            out.push_back(static_cast<char>(u - kByteEscape));
        } else {
            appendUtf8(out, isHigh(u) || isLow(u) ? kReplacement : u);
        }
    }
    return out;
}

// Lone surrogates (and so the escaped bytes) become U+FFFD.
Text withoutLoneSurrogates(TextView text) {
    Text out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A valid pair is stepped over whole, so its low half is not taken as lone.
        if (isHigh(out[i]) && i + 1 < out.size() && isLow(out[i + 1])) {
            ++i;
        } else if (isHigh(out[i]) || isLow(out[i])) {
            out[i] = kReplacement;
        }
    }
    return out;
}

// How many units of the data belong to whole lines that end within the first
// `limit` units. A CR LF split by the limit does not end its line there.
template <typename UnitAt>
std::size_t wholeLines(UnitAt unitAt, std::size_t count, std::size_t limit) {
    // Scans back from the last unit inside the limit. With "a\r\nb" and limit 2, the CR at index 1
    // has its LF outside the limit, so the scan goes on and the result is 0; with limit 3 it is 3.
    for (std::size_t i = limit; i-- > 0;) {
        const char16_t u = unitAt(i);
        if (u == u'\n') return i + 1;
        if (u == u'\r') {
            if (i + 1 < count && unitAt(i + 1) == u'\n') {
                if (i + 2 <= limit) return i + 2;
                continue;
            }
            return i + 1;
        }
    }
    return 0;
}

// Only spaces and tabs count as blanks here.
Text trim(TextView s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return Text(s.substr(b, e - b));
}

// Only ASCII letters match without regard to case. Each byte of b counts as one code unit, so
// other characters must match exactly.
bool sameName(TextView a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Text after the closing bracket is ignored, so "[ a ] ; note" names "a". A line that starts with
// '[' but has no ']' is neither a section nor, through keyValue, a key.
std::optional<Text> sectionName(TextView line) {
    const Text t = trim(line);
    if (t.size() < 2 || t.front() != u'[') return std::nullopt;
    const auto close = t.find(u']');
    if (close == Text::npos) return std::nullopt;
    return trim(TextView(t).substr(1, close - 1));
}

// key=value: the key before the first '='.
std::optional<std::pair<Text, Text>> keyValue(TextView line) {
    const Text t = trim(line);
    // Lines that start with ';' or '#' are comments and never hold a key.
    if (t.empty() || t[0] == u';' || t[0] == u'#' || t[0] == u'[') return std::nullopt;
    const auto eq = t.find(u'=');
    if (eq == Text::npos) return std::nullopt;
    return std::make_pair(trim(TextView(t).substr(0, eq)), trim(TextView(t).substr(eq + 1)));
}

bool isQuoted(TextView v) {
    // Both ends must be the same quote character, so a lone '"' or a "'x\"" value counts as
    // unquoted.
    return v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
}

// The reader drops blanks around a value and one pair of quotes; a value that
// would lose either is written inside double quotes, which the reader removes.
Text quotedForFile(TextView value) {
    // " a" is written as "\" a\"" and 'x' (with its quotes) as "\"'x'\"". The reader strips the
    // outer pair, which gives back the blank or the single quotes.
    const bool edgeBlank = !value.empty() && (isBlank(value.front()) || isBlank(value.back()));
    if (edgeBlank || isQuoted(value)) return u"\"" + Text(value) + u"\"";
    return Text(value);
}

Text asciiText(std::string_view s) {
    // Each byte becomes one unit, which is exact for the ASCII names used as keys and sections.
    return Text(s.begin(), s.end());
}

}  // namespace

// Without a byte-order mark the encoding stays plain UTF-8.
IniDocument parseIni(std::string_view bytes, std::size_t readLimit) {
    IniDocument doc;
    std::size_t bom = 0;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        doc.encoding = TextEncoding::Utf8Bom, bom = 3;
    } else if (bytes.starts_with("\xFF\xFE")) {
        doc.encoding = TextEncoding::Utf16Le, bom = 2;
    } else if (bytes.starts_with("\xFE\xFF")) {
        doc.encoding = TextEncoding::Utf16Be, bom = 2;
    }
    const bool wide =
        doc.encoding == TextEncoding::Utf16Le || doc.encoding == TextEncoding::Utf16Be;
    const std::size_t unitSize = wide ? 2 : 1;
    // An odd last byte of a UTF-16 file is not a unit; it falls into the tail.
    const std::size_t count = (bytes.size() - bom) / unitSize;
    auto unitAt = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<std::uint8_t>(bytes[bom + i * unitSize]);
        if (!wide) return a;
        const auto b = static_cast<std::uint8_t>(bytes[bom + i * unitSize + 1]);
        return doc.encoding == TextEncoding::Utf16Le ? char16_t(a | (b << 8))
                                                     : char16_t((a << 8) | b);
    };
    std::size_t head = count;
    if (bytes.size() > readLimit) {
        // The limit counts bytes including the mark. For UTF-16 with readLimit 10 it is 4 units;
        // with readLimit no larger than the mark it is 0, and the whole body becomes tail.
        const std::size_t limit = readLimit > bom ? (readLimit - bom) / unitSize : 0;
        if (limit < count) head = wholeLines(unitAt, count, limit);
    }
    Text text;
    if (wide) {
        text.resize(head);
        for (std::size_t i = 0; i < head; ++i) text[i] = unitAt(i);
    } else {
        text = decodeUtf8(bytes.substr(bom, head));
    }
    // For UTF-8, head is a byte count, so the tail starts right after the parsed bytes.
    doc.tail = std::string(bytes.substr(bom + head * unitSize));

    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isLineEnd(text[i])) continue;
        // CR LF is one line end; a lone CR or a lone LF each ends a line too.
        const bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        Text end = crlf ? u"\r\n" : text[i] == u'\r' ? u"\r" : u"\n";
        if (doc.lines.empty()) doc.eol = end;
        doc.lines.push_back({text.substr(start, i - start), std::move(end)});
        if (crlf) ++i;
        start = i + 1;
    }
    // Trailing text with no line end becomes a last line with an empty end; empty text gives no
    // lines.
    if (start < text.size()) doc.lines.push_back({text.substr(start), Text{}});
    return doc;
}

std::string encodeIni(const IniDocument& doc) {
    Text text;
    for (const IniLine& line : doc.lines) text += line.text + line.end;
    std::string out;
    switch (doc.encoding) {
        case TextEncoding::Utf8:
            out = encodeUtf8(text);
            break;
        case TextEncoding::Utf8Bom:
            out = "\xEF\xBB\xBF" + encodeUtf8(text);
            break;
        case TextEncoding::Utf16Le:
        // Every unit, lone surrogates included, is written as two bytes, and the mark is always
        // written, because parseIni only picks UTF-16 from a mark.
        case TextEncoding::Utf16Be: {
            const bool le = doc.encoding == TextEncoding::Utf16Le;
            out.reserve(2 + text.size() * 2 + doc.tail.size());
            // The byte-order mark: U+FEFF in the file's byte order.
            out.push_back(le ? '\xFF' : '\xFE');
            out.push_back(le ? '\xFE' : '\xFF');
            for (char16_t u : text) {
                const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
                out.push_back(le ? lo : hi);
                out.push_back(le ? hi : lo);
            }
            break;
        }
    }
    // The tail is appended as raw bytes, not re-encoded.
    return out + doc.tail;
}

std::optional<Text> findValue(const IniDocument& doc, std::string_view section,
                              std::string_view key) {
    // Keys before the first header are never matched, and a later section with the same name is
    // searched again.
    bool inSection = false;
    for (const auto& [line, end] : doc.lines) {
        if (auto name = sectionName(line)) {
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (auto kv = keyValue(line); kv && sameName(kv->first, key)) {
            Text value = std::move(kv->second);
            if (isQuoted(value)) value = value.substr(1, value.size() - 2);
            // Escaped bytes leave as U+FFFD, so a caller never sees an escape unit.
            return withoutLoneSurrogates(value);
        }
    }
    return std::nullopt;
}

// Only the first section of that name is searched. With lines "[a]", "x=1", "", "[b]", setting a
// new key in a inserts it at index 2, before the blank line.
void setValue(IniDocument& doc, std::string_view section, std::string_view key, TextView value) {
    const Text entry = asciiText(key) + u"=" + quotedForFile(storableValue(value));
    std::optional<std::size_t> sectionLine, lastEntryLine;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        if (auto name = sectionName(doc.lines[i].text)) {
            if (sectionLine) break;  // the section ended
            if (sameName(*name, section)) sectionLine = i;
            continue;
        }
        if (!sectionLine) continue;
        if (auto kv = keyValue(doc.lines[i].text)) {
            if (sameName(kv->first, key)) {
                doc.lines[i].text = entry;  // the key keeps its place and line end
                return;
            }
            lastEntryLine = i;
        }
    }
    if (sectionLine) {
        insertLine(doc, lastEntryLine.value_or(*sectionLine) + 1, entry);
    } else {
        // The new section and its entry go after every existing line.
        insertLine(doc, doc.lines.size(), u"[" + asciiText(section) + u"]");
        insertLine(doc, doc.lines.size(), entry);
    }
}

void insertLine(IniDocument& doc, std::size_t at, Text text) {
    // A line added after a last line without a line end gives it one.
    if (at > 0 && doc.lines[at - 1].end.empty()) doc.lines[at - 1].end = doc.eol;
    // `at` may be at most lines.size(). The new line ends with the file's first line end.
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at),
                     IniLine{std::move(text), doc.eol});
}

Text storableValue(TextView value) {
    // Surrogates are replaced first, and then each CR or LF becomes one blank, so "a\r\nb" becomes
    // "a  b" with two blanks.
    Text out = withoutLoneSurrogates(value);
    for (char16_t& u : out) {
        if (isLineEnd(u)) u = u' ';
    }
    return out;
}

}  // namespace korva
