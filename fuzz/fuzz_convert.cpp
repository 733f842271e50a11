// The number and text conversions: reading any text never fails other than
// with ConversionError, and every text format00 and textOf write reads back
// with toNumber as nearly the value written.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "control/convert.h"

namespace {

using namespace korva;

void require(bool condition) {
    if (!condition) std::abort();
}

void checkWritten(double value) {
    if (!std::isfinite(value)) return;
    const double fromText = toNumber(textOf(value));
    require(fromText == value || std::fabs(fromText - value) <= 1e-14 * std::fabs(value));
    const double fromCents = toNumber(format00(value));
    require(std::fabs(fromCents - value) <= 0.005 + 1e-14 * std::fabs(value));
    if (std::fabs(value) <= std::numeric_limits<float>::max()) {
        const float single = static_cast<float>(value);
        const double fromSingle = toNumber(textOf(single));
        require(std::fabs(fromSingle - single) <= 1e-6 * std::fabs(single));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The conversions must not care about the language: fuzz them under a
    // decimal comma when the system has one.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input read as a text, one character per byte.
    const Text text(data, data + size);
    (void)valOf(text);
    try {
        const double number = toNumber(text);
        checkWritten(number);
        (void)toSingle(text);
        (void)toInt16(text);
        (void)toInt32(text);
    } catch (const ConversionError&) {
    }
    try {
        (void)format00(TextView(text));
        (void)toBool(text);
    } catch (const ConversionError&) {
    }
    // The input's first eight bytes as a double: every bit pattern.
    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        checkWritten(raw);
        try {
            (void)roundToInt16(raw);
            (void)roundToInt32(raw);
        } catch (const ConversionError&) {
        }
    }
    return 0;
}
