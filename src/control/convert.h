#pragma once
// The conversions between texts and numbers that every entry, display and
// frame goes through. Their rounding and failure rules decide which bytes go
// on the wire and which entries are refused, so nothing converts any other way.
#include <compare>
#include <cstdint>
#include <stdexcept>

#include "control/text.h"

namespace korva {

// The one failure a conversion can raise, whatever caused it (not a number,
// out of range, division by zero). Validators catch it and show their own
// message; it carries no text meant for the operator.
class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Strict number reading: optional blanks around, optional sign, digits with at
// most one point, optional exponent. Fails on anything else.
double toNumber(TextView text);
float toSingle(TextView text);
std::int16_t toInt16(TextView text);
std::int32_t toInt32(TextView text);

// Lenient reading: blanks, tabs and line feeds are skipped anywhere and the
// longest leading number is read; no number gives 0. Never fails.
double valOf(TextView text);

// Round to nearest, ties to the even neighbour; fail outside the range.
std::int16_t roundToInt16(double value);
std::int32_t roundToInt32(double value);

std::uint8_t toByte(std::int64_t value);
double floorOf(double value);

// Integer division truncating toward zero and remainder with the sign of the
// dividend; both fail on a zero divisor.
std::int32_t intDiv(std::int32_t a, std::int32_t b);
std::int32_t intMod(std::int32_t a, std::int32_t b);
double realDiv(double a, double b);

// Two decimals, half away from zero, at least one digit before the point.
Text format00(double value);
Text format00(TextView text);

Text textOf(std::int64_t value);
Text textOf(double value);
Text textOf(float value);
// Keep small integer types from picking the floating overloads.
inline Text textOf(std::int32_t value) {
    return textOf(static_cast<std::int64_t>(value));
}
inline Text textOf(std::int16_t value) {
    return textOf(static_cast<std::int64_t>(value));
}

bool toBool(TextView text);
Text boolText(bool value);

std::strong_ordering compareOrdinal(TextView a, TextView b);
Text charAt(TextView text, std::size_t position);

}  // namespace korva
