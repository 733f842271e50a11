#include "control/convert.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace korva {

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Length of the number at the start of `s` (sign, digits, one point, exponent),
// or 0 when there is none. The digits themselves are copied to `ascii`.
std::size_t scanNumber(TextView s, std::string& ascii) {
    std::size_t i = 0;
    ascii.clear();
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ascii.push_back(static_cast<char>(s[i++]));
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ascii.push_back(static_cast<char>(s[i++]));
        ++digits;
    }
    if (i < s.size() && s[i] == u'.') {
        ascii.push_back('.');
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ascii.push_back(static_cast<char>(s[i++]));
            ++digits;
        }
    }
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            exponent.push_back(static_cast<char>(s[j++]));
        std::size_t expDigits = 0;
        while (j < s.size() && isDigit(s[j])) {
            exponent.push_back(static_cast<char>(s[j++]));
            ++expDigits;
        }
        if (expDigits > 0) {
            ascii += exponent;
            i = j;
        }
    }
    return i;
}

// Reads a number `scanNumber` has accepted. The reading never looks at the
// process locale: a decimal comma in the user's language must not turn "1.5"
// into 1. Like strtod, a value beyond the double range gives an infinity of
// its sign and one too small for it gives a zero of its sign.
double readScanned(std::string_view ascii) {
    bool negative = false;
    if (!ascii.empty() && (ascii.front() == '+' || ascii.front() == '-')) {
        negative = ascii.front() == '-';
        ascii.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value,
                                           std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small: the decimal exponent of the first significant
        // digit tells which (the range ends near 1e308 and 1e-324).
        long long leading = 0;  // digits before the point, less leading zeros
        long long zerosAfterPoint = 0;
        bool seenPoint = false;
        bool seenSignificant = false;
        std::size_t i = 0;
        for (; i < ascii.size() && ascii[i] != 'e' && ascii[i] != 'E'; ++i) {
            const char c = ascii[i];
            if (c == '.') {
                seenPoint = true;
            } else if (!seenSignificant && c == '0') {
                if (seenPoint) ++zerosAfterPoint;
            } else {
                seenSignificant = true;
                if (!seenPoint) ++leading;
            }
        }
        long long exponent = 0;
        if (i < ascii.size()) {
            std::string_view digits = ascii.substr(i + 1);
            const bool negativeExponent = !digits.empty() && digits.front() == '-';
            if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
                digits.remove_prefix(1);
            for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000LL);
            if (negativeExponent) exponent = -exponent;
        }
        const long long magnitude = (leading > 0 ? leading : -zerosAfterPoint) + exponent;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

// Writes a double with std::to_chars, which never looks at the locale.
template <typename... Format>
std::string writeDouble(double value, Format... format) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
    return std::string(buffer, result.ptr);
}

bool readsBackFinite(std::string_view text) {
    return std::isfinite(readScanned(text));
}

// Lowers the last digit of a decimal significand by one unit (with borrow).
// Rounding the largest doubles to 15 significant digits rounds them above the
// double range (1.79769313486232E+308); their texts are cut instead.
void lowerLastDigit(std::string& digits) {
    for (std::size_t k = digits.size(); k-- > 0;) {
        if (digits[k] < '0' || digits[k] > '9') continue;
        if (digits[k] != '0') {
            --digits[k];
            return;
        }
        digits[k] = '9';
    }
}

TextView trimBlanks(TextView text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    return text.substr(begin, end - begin);
}

}  // namespace

double toNumber(TextView text) {
    const TextView core = trimBlanks(text);
    std::string ascii;
    const std::size_t used = scanNumber(core, ascii);
    if (used == 0 || used != core.size()) throw ConversionError("not a number");
    const double value = readScanned(ascii);
    if (!std::isfinite(value)) throw ConversionError("number out of range");
    return value;
}

float toSingle(TextView text) {
    const double value = toNumber(text);
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        throw ConversionError("number out of single range");
    }
    return static_cast<float>(value);
}

std::int16_t toInt16(TextView text) {
    return roundToInt16(toNumber(text));
}
std::int32_t toInt32(TextView text) {
    return roundToInt32(toNumber(text));
}

double valOf(TextView text) {
    Text compact;
    compact.reserve(text.size());
    for (char16_t c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n') compact.push_back(c);
    }
    std::string ascii;
    if (scanNumber(compact, ascii) == 0) return 0.0;
    return readScanned(ascii);
}

std::int16_t roundToInt16(double value) {
    const double rounded = std::nearbyint(value);  // default mode: ties to even
    if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw ConversionError("16-bit overflow");
    return static_cast<std::int16_t>(rounded);
}

std::int32_t roundToInt32(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        throw ConversionError("32-bit overflow");
    }
    return static_cast<std::int32_t>(rounded);
}

std::uint8_t toByte(std::int64_t value) {
    if (value < 0 || value > 255) throw ConversionError("byte overflow");
    return static_cast<std::uint8_t>(value);
}

double floorOf(double value) {
    return std::floor(value);
}

std::int32_t intDiv(std::int32_t a, std::int32_t b) {
    if (b == 0) throw ConversionError("division by zero");
    if (a == std::numeric_limits<std::int32_t>::min() && b == -1) throw ConversionError("overflow");
    return a / b;
}

std::int32_t intMod(std::int32_t a, std::int32_t b) {
    if (b == 0) throw ConversionError("division by zero");
    if (b == -1) return 0;
    return a % b;
}

double realDiv(double a, double b) {
    if (b == 0.0) throw ConversionError("division by zero");
    return a / b;
}

Text format00(double value) {
    if (!std::isfinite(value)) throw ConversionError("not a finite number");
    // Take the value as its 15 significant decimal digits first, as the
    // operator would read it, then round that decimal half away from zero.
    const std::string scientific = writeDouble(std::fabs(value), std::chars_format::scientific, 14);
    // scientific: d.dddddddddddddde[+-]xx
    const std::size_t e = scientific.find('e');
    std::string significand = scientific.substr(0, e);
    if (!readsBackFinite(scientific)) lowerLastDigit(significand);
    std::string mantissa = significand.substr(0, 1) + significand.substr(2);
    const bool negativeExponent = scientific[e + 1] == '-';
    int exponent = 0;
    std::from_chars(scientific.data() + e + 2, scientific.data() + scientific.size(), exponent);
    if (negativeExponent) exponent = -exponent;
    // digits of |value| = 0.mantissa * 10^(exponent + 1); build integer and
    // fraction digit strings.
    std::string intDigits;
    std::string fracDigits;
    const int pointPos = exponent + 1;  // digits before the point
    if (pointPos <= 0) {
        intDigits = "0";
        fracDigits = std::string(static_cast<std::size_t>(-pointPos), '0') + mantissa;
    } else if (static_cast<std::size_t>(pointPos) >= mantissa.size()) {
        intDigits =
            mantissa + std::string(static_cast<std::size_t>(pointPos) - mantissa.size(), '0');
    } else {
        intDigits = mantissa.substr(0, static_cast<std::size_t>(pointPos));
        fracDigits = mantissa.substr(static_cast<std::size_t>(pointPos));
    }
    while (fracDigits.size() < 3) fracDigits.push_back('0');
    std::string digits = intDigits + fracDigits.substr(0, 2);
    if (fracDigits[2] >= '5') {
        int k = static_cast<int>(digits.size()) - 1;
        while (k >= 0 && digits[static_cast<std::size_t>(k)] == '9')
            digits[static_cast<std::size_t>(k--)] = '0';
        if (k < 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[static_cast<std::size_t>(k)];
        }
    }
    std::string whole = digits.substr(0, digits.size() - 2);
    const std::string cents = digits.substr(digits.size() - 2);
    std::size_t firstNonZero = whole.find_first_not_of('0');
    whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
    const bool isZero = whole == "0" && cents == "00";
    std::string out = (value < 0 && !isZero ? "-" : "") + whole + "." + cents;
    return Text(out.begin(), out.end());
}

Text format00(TextView text) {
    return format00(toNumber(text));
}

Text textOf(std::int64_t value) {
    const std::string s = std::to_string(value);
    return Text(s.begin(), s.end());
}

namespace {
Text textOfSignificant(double value, int digits) {
    if (std::isnan(value)) return u"NaN";
    if (std::isinf(value)) return value < 0 ? u"-Infinity" : u"Infinity";
    if (value == 0.0) return u"0";
    std::string s = writeDouble(value, std::chars_format::general, digits);
    if (!readsBackFinite(s)) {
        const auto e = s.find('e');  // only the largest doubles get here
        std::string significand = s.substr(0, e);
        lowerLastDigit(significand);
        s = significand + s.substr(e);
    }
    // The general format drops trailing zeros; write the exponent as the
    // operator program always has: E, sign, two or more digits.
    const auto e = s.find('e');
    if (e != std::string::npos) s[e] = 'E';
    return Text(s.begin(), s.end());
}
}  // namespace

Text textOf(double value) {
    return textOfSignificant(value, 15);
}
Text textOf(float value) {
    return textOfSignificant(static_cast<double>(value), 7);
}

bool toBool(TextView text) {
    const TextView core = trimBlanks(text);
    auto equalsIgnoringCase = [](TextView a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char16_t c = a[i];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            if (c != static_cast<char16_t>(b[i])) return false;
        }
        return true;
    };
    if (equalsIgnoringCase(core, "true")) return true;
    if (equalsIgnoringCase(core, "false")) return false;
    return toNumber(text) != 0.0;
}

Text boolText(bool value) {
    return value ? u"True" : u"False";
}

std::strong_ordering compareOrdinal(TextView a, TextView b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.size() <=> b.size();
}

Text charAt(TextView text, std::size_t position) {
    if (position == 0 || position > text.size()) return {};
    return Text(1, text[position - 1]);
}

}  // namespace korva
