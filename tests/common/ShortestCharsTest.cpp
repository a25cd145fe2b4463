/*
 * Holds ShortestChars to std::to_chars, character for character, for doubles and floats. Two
 * wrappers turn each writer's output into a string, and the tests differ in where their values
 * come from: a table that also fixes the expected text, families around boundaries, random bit
 * patterns and values like those of measurements. The sweeps print the bits on a mismatch, from
 * which the value can be rebuilt exactly.
 */
#include "common/ShortestChars.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace stimresp::common {
namespace {

template <typename T>
std::string Ours(T value) {
    char buffer[kShortestCharsRoom];
    // The returned end pointer bounds the string, so no terminating NUL is needed. The room must
    // fit texts as long as the 24 characters of -2.2250738585072014e-308.
    return std::string(buffer, ShortestChars(buffer, value));
}

template <typename T>
std::string Reference(T value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

struct Case {
    const char* name;
    double value;
    const char* text;
};

// Each branch of the layout, and the places where the fixed and the scientific form
// change over.
const Case kCases[] = {
    {"zero", 0.0, "0"},
    {"negative zero", -0.0, "-0"},
    {"one digit", 7.0, "7"},
    {"whole with zeros", 1230000.0, "1230000"},
    {"a tie goes to the fixed form", 12300000.0, "12300000"},
    {"zeros make the fixed form longer", 123000000.0, "1.23e+08"},
    {"one digit, scientific", 100000.0, "1e+05"},
    {"point inside", -2.25, "-2.25"},
    {"point first, a tie", 0.001, "0.001"},
    {"small, scientific", 0.0001, "1e-04"},
    {"small with digits, fixed", 0.00015, "0.00015"},
    {"smaller, scientific", 1.5e-05, "1.5e-05"},
    {"seventeen digits", 0.1 + 0.2, "0.30000000000000004"},
    {"three exponent digits", 1e-300, "1e-300"},
    {"largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
    {"smallest normal, negative", -std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
    {"an integer from 2^53 on", 18014398509481984.0, "18014398509481984"},
    {"infinity", std::numeric_limits<double>::infinity(), "inf"},
    {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
};

// The shorter form wins and a tie stays fixed: 100000 takes six characters against five for 1e+05,
// while 12300000 and 1.23e+07 take eight each. Checking the literal as well as the reference tells
// a wrong table entry from a wrong writer.
TEST(ShortestCharsTest, WritesEachFormAsToCharsDoes) {
    for (const Case& c : kCases) {
        EXPECT_EQ(Ours(c.value), c.text) << c.name;
        EXPECT_EQ(Ours(c.value), Reference(c.value)) << c.name;
    }
    EXPECT_EQ(Ours(std::numeric_limits<double>::quiet_NaN()),
              Reference(std::numeric_limits<double>::quiet_NaN()));
}

// Families where a digit count, a form or the exponent's width changes: powers of ten
// times small integers and their neighbours, powers of two and their neighbours, the
// integers around 2^53 (2^24 for a float), all in both signs.
template <typename T, typename Bits>
void CheckFamilies() {
    // ASSERT_EQ returns from this lambda only, so the sweep goes on after a mismatch. The bits
    // printed for a negated value are those of the positive one.
    auto check = [](T value) {
        ASSERT_EQ(Ours(value), Reference(value)) << std::bit_cast<Bits>(value);
        ASSERT_EQ(Ours(-value), Reference(-value)) << std::bit_cast<Bits>(value);
    };
    // For a double this is -327, where even 199e-327 rounds to zero, so the sweep crosses all the
    // subnormal decades before it reaches the normal numbers.
    constexpr int kMinExponent = std::numeric_limits<T>::min_exponent10 - 20;
    constexpr int kMaxExponent = std::numeric_limits<T>::max_exponent10;
    for (int e = kMinExponent; e <= kMaxExponent; ++e) {
        for (int m = 1; m < 200; ++m) {
            const T value = static_cast<T>(m * std::pow(10.0L, e));
            // At the top decade the larger multiples overflow, as 2e308 does for a double.
            if (!std::isfinite(value)) {
                continue;
            }
            check(value);
            check(std::nextafter(value, T(0)));
            check(std::nextafter(value, std::numeric_limits<T>::infinity()));
        }
    }
    // For a double the exponents run from -1074, the smallest subnormal, to 1023; for a float from
    // -149 to 127.
    for (int e = std::numeric_limits<T>::min_exponent - std::numeric_limits<T>::digits;
         e < std::numeric_limits<T>::max_exponent; ++e) {
        const T value = std::ldexp(T(1), e);
        check(value);
        check(std::nextafter(value, T(0)));
        check(std::nextafter(value, std::numeric_limits<T>::infinity()));
    }
    const T exactLimit = std::ldexp(T(1), std::numeric_limits<T>::digits);
    T value = exactLimit;
    for (int i = 0; i < 2000; ++i) {
        value = std::nextafter(value, T(0));
    }
    // Below the limit neighbours are 1 apart and from it on 2 apart, so for a double this covers
    // 2^53 - 2000 up to 2^53 + 3998.
    for (int i = 0; i < 4000; ++i) {
        check(value);
        value = std::nextafter(value, std::numeric_limits<T>::infinity());
    }
}

TEST(ShortestCharsTest, FamiliesMatchToChars) {
    CheckFamilies<double, uint64_t>();
    CheckFamilies<float, uint32_t>();
}

// Every bit pattern is as likely: all exponents, subnormals, NaNs with payloads.
TEST(ShortestCharsTest, RandomBitPatternsMatchToChars) {
    std::mt19937_64 random(20270104);
    for (int i = 0; i < 1'000'000; ++i) {
        const uint64_t bits = random();
        const double d = std::bit_cast<double>(bits);
        ASSERT_EQ(Ours(d), Reference(d)) << bits;
        const float f = std::bit_cast<float>(static_cast<uint32_t>(bits >> 32));
        ASSERT_EQ(Ours(f), Reference(f)) << (bits >> 32);
    }
}

// The values an analysis writes: sample data, frequencies, magnitudes in dB, phases.
TEST(ShortestCharsTest, MeasurementLikeValuesMatchToChars) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal(0.0, 30.0);
    for (int i = 0; i < 200'000; ++i) {
        const double x = normal(random);
        // The last value is a double that went through a float, which usually needs many digits:
        // 0.1 becomes 0.10000000149011612.
        for (const double value : {x, 20.0 * std::log10(std::fabs(x)), x * 2.9296875,
                                   static_cast<double>(static_cast<float>(x / 30.0))}) {
            ASSERT_EQ(Ours(value), Reference(value)) << std::bit_cast<uint64_t>(value);
        }
    }
}

}  // namespace
}  // namespace stimresp::common
