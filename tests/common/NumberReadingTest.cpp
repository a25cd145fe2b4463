#include "common/NumberReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace stimresp::common {
namespace {

struct ReadingCase {
    const char* name;
    std::string text;
    double expected;
};

TEST(ReadLenientNumber, TakesTheLongestLeadingNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const ReadingCase cases[] = {
        {"plain integer", "1000", 1000.0},
        {"decimal", "2.5", 2.5},
        {"leading point", ".5", 0.5},
        {"trailing point", "5.", 5.0},
        {"negative", "-5", -5.0},
        {"explicit plus", "+7", 7.0},
        {"exponent", "1.5e3", 1500.0},
        {"upper exponent with sign", "25E-1", 2.5},
        {"exponent without digits is not part", "3e", 3.0},
        {"exponent sign without digits is not part", "3e+", 3.0},
        {"letters end the number", "12abc", 12.0},
        {"second point ends the number", "1.2.3", 1.2},
        {"comma ends the number", "1,5", 1.0},
        {"blanks anywhere are ignored", " 1 0 0 0 ", 1000.0},
        {"tabs and line feeds are ignored", "\t3\r\n2", 32.0},
        {"blank between sign and digits", "- 4", -4.0},
        {"blank inside the exponent", "1 e 2", 100.0},
        {"letters only read 0", "abc", 0.0},
        {"empty reads 0", "", 0.0},
        {"sign alone reads 0", "-", 0.0},
        {"point alone reads 0", ".", 0.0},
        {"point then exponent reads 0", ".e5", 0.0},
        {"hex is not read", "0x10", 0.0},
        {"beyond the double range", "1e400", inf},
        {"beyond the double range, negative", "-1e400", -inf},
        {"many integer digits overflow", std::string(400, '9'), inf},
        {"below the double range", "1e-400", 0.0},
        {"zero with a huge exponent", "0e999999999999", 0.0},
        {"leading zeros do not overflow", "0000000000000000000001e10", 1e10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadLenientNumber(c.text), c.expected) << "text: \"" << c.text << "\"";
    }
}

// A zero reads as zero with the sign its text gives, as strtod reads it; 0.0 == -0.0, so
// the sign bit is checked on its own.
TEST(ReadLenientNumber, ZeroKeepsTheSignOfItsText) {
    const struct {
        const char* text;
        bool negative;
    } cases[] = {
        {"0", false},   {"+0", false},     {"-0", true}, {"- 0.0", true},
        {"-0e5", true}, {"-1e-400", true}, {"-", false}, {"-abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const double reading = ReadLenientNumber(c.text);
        EXPECT_EQ(reading, 0.0);
        EXPECT_EQ(std::signbit(reading), c.negative);
    }
}

TEST(RoundHalfEven, RoundsHalvesToTheEvenNeighbour) {
    const struct {
        double value;
        double expected;
    } cases[] = {
        {2.5, 2.0},
        {3.5, 4.0},
        {-2.5, -2.0},
        {-3.5, -4.0},
        {0.5, 0.0},
        {-0.5, 0.0},
        {2.4999999999999996, 2.0},
        {2.5000000000000004, 3.0},
        {-0.4, 0.0},
        {-0.6, -1.0},
        {1e300, 1e300},
        {4503599627370497.0, 4503599627370497.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RoundHalfEven(c.value), c.expected);
    }
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(RoundHalfEven(inf), inf);
    EXPECT_EQ(RoundHalfEven(-inf), -inf);
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

TEST(RoundHalfEvenTo, ChecksTheRangeOfTheIntegerType) {
    // The 32-bit limits are 2147483647 and -2147483648; a half beyond them rounds to the
    // even neighbour, which lies outside for the upper limit and inside for the lower.
    EXPECT_EQ(RoundHalfEvenTo<int32_t>(2147483647.4), 2147483647);
    EXPECT_EQ(RoundHalfEvenTo<int32_t>(2147483647.5), std::nullopt);
    EXPECT_EQ(RoundHalfEvenTo<int32_t>(-2147483648.5), -2147483648);
    EXPECT_EQ(RoundHalfEvenTo<int32_t>(-2147483648.6), std::nullopt);
    EXPECT_EQ(RoundHalfEvenTo<int32_t>(1e10), std::nullopt);
    EXPECT_EQ(RoundHalfEvenTo<int32_t>(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(RoundHalfEvenTo<uint8_t>(255.5), std::nullopt);
    EXPECT_EQ(RoundHalfEvenTo<uint8_t>(-0.5), uint8_t{0});
}

TEST(RoundHalfEvenToInt16, RoundsHalvesToEven) {
    const struct {
        double value;
        int16_t expected;
    } cases[] = {
        {2.5, 2},  {3.5, 4},   {-2.5, -2},       {0.5, 0},           {1.5, 2},
        {2.4, 2},  {2.6, 3},   {32766.4, 32766}, {32766.5, 32766},   {32767.0, 32767},
        {-0.5, 0}, {-1.5, -2}, {1000.0, 1000},   {-32768.0, -32768}, {32767.49, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(RoundHalfEvenToInt16(c.value).has_value());
        EXPECT_EQ(*RoundHalfEvenToInt16(c.value), c.expected);
    }
}

TEST(RoundHalfEvenToInt16, RefusesWhatDoesNotFit) {
    for (double v : {32767.5, 40000.0, -32768.6, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(RoundHalfEvenToInt16(v).has_value());
    }
}

}  // namespace
}  // namespace stimresp::common
