/*
 * Tests the text and number conversions the controller relies on. toNumber is strict and throws
 * ConversionError on anything but a plain decimal, while valOf reads the leading number, skips
 * whitespace and never fails. Rounding to integers sends ties to the even neighbour and throws
 * when the result leaves the integer range. format00 writes two decimals with ties away from zero,
 * and textOf writes up to fifteen significant digits. The round-trip tests check that each written
 * text reads back through toNumber.
 */
#include "control/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fake_view.h"

namespace korva {
namespace {

using testing::utf8;

TEST(ToNumber, ReadsTheAcceptedShapes) {
    const struct {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"1", 1},      {u"  12.5 ", 12.5}, {u"1.", 1},   {u".5", 0.5}, {u"-3", -3},    {u"+4", 4},
        {u"1e3", 1000}, {u"2.5E-1", 0.25},  {u"0.00", 0}, {u"007", 7},  {u"1E+2", 100},
    };
    for (const auto& c : cases) {
        // Leading and trailing spaces, a bare leading or trailing point, signs, exponents and
        // leading zeros are all accepted.
        EXPECT_DOUBLE_EQ(toNumber(c.text), c.value) << utf8(c.text);
    }
}

TEST(ToNumber, FailsOnAnythingElse) {
    for (const char16_t* text : {u"", u".", u" ", u"-", u"1.2.3", u"12abc", u"1e", u"e5", u"1,5",
                                 u"--1", u"1 2", u"\t1", u"1e400", u"0x10"}) {
        EXPECT_THROW(toNumber(text), ConversionError) << utf8(text);
    }
}

TEST(ValOf, ReadsTheLeadingNumberAndNeverFails) {
    const struct {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"", 0},         {u"12abc", 12}, {u" 1 2 ", 12},  {u"1\t.\n5", 1.5}, {u"abc", 0},
        {u"-2.5x", -2.5}, {u".", 0},      {u"1e2e3", 100}, {u"3.4.5", 3.4},   {u"1e", 1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(valOf(c.text), c.value) << utf8(c.text);
    }
}

TEST(Rounding, TiesGoToTheEvenNeighbour) {
    const struct {
        double in;
        int out;
    } cases[] = {{0.5, 0},   {1.5, 2},    {2.5, 2},    {3.5, 4},         {-0.5, 0},
                 {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {32767.4, 32767}, {-32768.4, -32768}};
    for (const auto& c : cases) {
        // Both widths share the tie rule: 2.5 goes to 2 and 3.5 to 4, while 2.5001 goes to 3.
        EXPECT_EQ(roundToInt16(c.in), c.out) << c.in;
        EXPECT_EQ(roundToInt32(c.in), c.out) << c.in;
    }
    // 32767.5 ties to 32768, one past the 16-bit maximum, so it throws even though 32767.4 is
    // accepted.
    EXPECT_THROW(roundToInt16(32767.5), ConversionError);
    EXPECT_THROW(roundToInt16(-32768.6), ConversionError);
    EXPECT_THROW(roundToInt16(std::nan("")), ConversionError);
    EXPECT_EQ(roundToInt32(2147483647.4), 2147483647);
    EXPECT_THROW(roundToInt32(2147483647.5), ConversionError);
    // toInt16 parses first and then rounds, so "2.5" ties to the even 2.
    EXPECT_EQ(toInt16(u"2.5"), 2);
    EXPECT_EQ(toInt32(u"0.00"), 0);
    EXPECT_THROW(toInt16(u"32768"), ConversionError);
}

TEST(Rounding, TheFifteenDigitTextPassMakesExactTies) {
    // .575 * 100 is 57.49999999999999 in binary; its text is 57.5, an exact tie.
    EXPECT_EQ(roundToInt16(toNumber(u".575") * 100), 57);
    EXPECT_EQ(utf8(textOf(toNumber(u".575") * 100)), "57.5");
    EXPECT_EQ(roundToInt16(valOf(textOf(toNumber(u".575") * 100))), 58);
    EXPECT_EQ(roundToInt16(valOf(u".575") * 100), 57);
}

TEST(IntegerArithmetic, TruncatesTowardZeroAndFailsOnZero) {
    // Division truncates toward zero, so -7 / 2 is -3 and -7 mod 2 keeps the dividend's sign,
    // giving -1. 20000 mod 256 is 32 because 20000 is 78 * 256 + 32.
    EXPECT_EQ(intDiv(7, 2), 3);
    EXPECT_EQ(intDiv(-7, 2), -3);
    EXPECT_EQ(intMod(-7, 2), -1);
    EXPECT_EQ(intMod(20000, 256), 32);
    EXPECT_THROW(intDiv(1, 0), ConversionError);
    EXPECT_THROW(intMod(1, 0), ConversionError);
    EXPECT_THROW(realDiv(1.0, 0.0), ConversionError);
    EXPECT_EQ(toByte(255), 255);
    EXPECT_THROW(toByte(256), ConversionError);
    EXPECT_THROW(toByte(-1), ConversionError);
    // floorOf rounds down, not toward zero, so -0.5 becomes -1.
    EXPECT_EQ(floorOf(-0.5), -1.0);
}

TEST(Format00, TwoDecimalsHalfAwayFromZero) {
    const struct {
        double in;
        const char* out;
    } cases[] = {
        {0.125, "0.13"},     {-0.5, "-0.50"},     {0, "0.00"},        {11.72f, "11.72"},
        {-11.72f, "-11.72"}, {327.67f, "327.67"}, {1.005, "1.01"},    {-0.125, "-0.13"},
        {0.004, "0.00"},     {-0.004, "0.00"},    {99.995, "100.00"}, {1234567.891, "1234567.89"},
        {0.01f, "0.01"},     {1e-7, "0.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8(format00(c.in)), c.out) << c.in;
    }
    EXPECT_EQ(utf8(format00(TextView(u"0"))), "0.00");
    EXPECT_THROW(format00(TextView(u"x")), ConversionError);
}

TEST(TextOf, PlainDecimalWithSignificantDigits) {
    // At fifteen significant digits 28.999999999999996 becomes 29. Negative zero prints as "0",
    // and large magnitudes such as 1e20 switch to an E form.
    EXPECT_EQ(utf8(textOf(28.999999999999996)), "29");
    EXPECT_EQ(utf8(textOf(2.5)), "2.5");
    EXPECT_EQ(utf8(textOf(8.0f)), "8");
    EXPECT_EQ(utf8(textOf(0.1f)), "0.1");
    EXPECT_EQ(utf8(textOf(std::int64_t{-42})), "-42");
    EXPECT_EQ(utf8(textOf(std::int16_t{0})), "0");
    EXPECT_EQ(utf8(textOf(1001.4999999999999)), "1001.5");
    EXPECT_EQ(utf8(textOf(-0.0)), "0");
    EXPECT_EQ(utf8(textOf(1e20)), "1E+20");
}

TEST(WrittenTexts, ReadBackAcrossTheWholeDoubleRange) {
    // Rounded to 15 digits the largest doubles would exceed the range
    // (1.79769313486232E+308); their texts are cut to stay inside it.
    constexpr double lowest = std::numeric_limits<double>::lowest();
    constexpr double largest = std::numeric_limits<double>::max();
    EXPECT_EQ(utf8(textOf(lowest)), "-1.79769313486231E+308");
    EXPECT_EQ(utf8(textOf(largest)), "1.79769313486231E+308");
    for (double value : {lowest, largest, std::nextafter(largest, 0.0), 1.797693134862315e308,
                         std::numeric_limits<double>::denorm_min(), -1e-300, 1e300, 0.125}) {
        // Written text must read back to within a relative error of 1e-14. format00 output must be
        // within half a hundredth plus that relative slack.
        EXPECT_NEAR(toNumber(textOf(value)) / value, 1.0, 1e-14) << utf8(textOf(value));
        EXPECT_NEAR(toNumber(format00(value)), value, 0.005 + 1e-14 * std::fabs(value)) << value;
    }
    EXPECT_EQ(utf8(textOf(std::numeric_limits<float>::lowest())), "-3.402823E+38");
    // Single-precision values are written with fewer digits, seven here.
    EXPECT_DOUBLE_EQ(toNumber(textOf(std::numeric_limits<float>::lowest())), -3.402823e38);
}

TEST(ToNumber, BeyondTheRangeFailsAndBelowItReadsZero) {
    // toNumber throws when a value overflows, but reads a value too small to represent as zero,
    // keeping the sign of a negative, and still reads the smallest subnormal exactly.
    EXPECT_THROW(toNumber(u"-1.8e308"), ConversionError);
    EXPECT_THROW(toNumber(u"100000000000000000000e300"), ConversionError);
    EXPECT_EQ(toNumber(u"1e-400"), 0.0);
    EXPECT_TRUE(std::signbit(toNumber(u"-0.0001e-320")));
    EXPECT_EQ(toNumber(u"0.000000000001e-320"), 0.0);
    EXPECT_EQ(toNumber(u"4.9406564584124654e-324"), std::numeric_limits<double>::denorm_min());
    // valOf never throws, so overflow gives a signed infinity and an exponent too small gives 0.
    EXPECT_EQ(valOf(u"1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(valOf(u"-1e99999999999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(valOf(u"1e-99999999999"), 0.0);
}

TEST(Booleans, ReadAndWrite) {
    EXPECT_TRUE(toBool(u"true"));
    EXPECT_TRUE(toBool(u"TRUE"));
    EXPECT_FALSE(toBool(u"False"));
    EXPECT_TRUE(toBool(u"1"));
    // Numeric text counts as true when nonzero, and true or false words are matched without regard
    // to case. Empty text and other words throw.
    EXPECT_TRUE(toBool(u"-1"));
    EXPECT_FALSE(toBool(u"0"));
    EXPECT_THROW(toBool(u""), ConversionError);
    EXPECT_THROW(toBool(u"yes"), ConversionError);
    EXPECT_EQ(utf8(boolText(true)), "True");
    EXPECT_EQ(utf8(boolText(false)), "False");
}

TEST(OrdinalComparison, CodeUnitByCodeUnitWithPrefixesFirst) {
    EXPECT_EQ(compareOrdinal(u"", u"0"), std::strong_ordering::less);
    EXPECT_EQ(compareOrdinal(u"0", u"00"), std::strong_ordering::less);
    EXPECT_EQ(compareOrdinal(u"0", u"0.1"), std::strong_ordering::less);
    // Comparison goes one code unit at a time: '0' sorts above '.', so "00" is greater than "0.1",
    // and a shorter prefix sorts first.
    EXPECT_EQ(compareOrdinal(u"00", u"0.1"), std::strong_ordering::greater);
    EXPECT_EQ(compareOrdinal(u"1", u"0.1"), std::strong_ordering::greater);
    EXPECT_EQ(compareOrdinal(u"0", u"0"), std::strong_ordering::equal);
    EXPECT_EQ(compareOrdinal(u"-5", u"0"), std::strong_ordering::less);
}

TEST(CharAt, OneBasedAndEmptyBeyondTheEnd) {
    // Positions count from 1, and position 0 or any position past the end gives empty text.
    EXPECT_EQ(utf8(charAt(u"12.5", 1)), "1");
    EXPECT_EQ(utf8(charAt(u"12.5", 3)), ".");
    EXPECT_EQ(utf8(charAt(u"12", 3)), "");
    EXPECT_EQ(utf8(charAt(u"12", 0)), "");
}

TEST(Utf8, RoundTripsAndSurvivesBadBytes) {
    const Text text = u"Länge 宋体";
    EXPECT_EQ(fromUtf8(toUtf8(text)), text);
    // The lone 0xFF and the truncated sequence starting 0xC3 each become one U+FFFD.
    const Text damaged = fromUtf8(std::string("a\xff\xc3", 3));
    EXPECT_EQ(damaged, Text(u"a\uFFFD\uFFFD"));
}

}  // namespace
}  // namespace korva
