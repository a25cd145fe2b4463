#include "spreadsheet/engine/ComplexText.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "PrintfReference.h"
#include "spreadsheet/engine/Value.h"

namespace stimresp::spreadsheet::engine {
namespace {

TEST(FormatComplexTest, WritesTheFormsThatComplexWrites) {
    struct Case {
        const char* name;
        std::complex<double> number;
        char suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"real only", {12.5, 0}, 'i', "12.5"},
        {"imaginary only", {0, -3.25}, 'i', "-3.25i"},
        {"both parts", {1.5, -2.25}, 'i', "1.5-2.25i"},
        {"positive imaginary", {3, 4}, 'i', "3+4i"},
        {"unit imaginary", {0, 1}, 'i', "i"},
        {"negative unit imaginary", {0, -1}, 'i', "-i"},
        {"real and unit imaginary", {2, 1}, 'i', "2+i"},
        {"zero", {0, 0}, 'i', "0"},
        {"negative zero parts", {-0.0, -0.0}, 'i', "0"},
        {"fifteen digits", {1.0 / 3, 2.0 / 3}, 'i', "0.333333333333333+0.666666666666667i"},
        {"exponents", {1.5e-10, -2}, 'i', "1.5E-10-2i"},
        {"large real", {1e20, 1}, 'i', "1E+20+i"},
        {"j suffix", {1, -1}, 'j', "1-j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatComplex(c.number, c.suffix), c.expected);
    }
}

TEST(ParseComplexTest, ReadsWhatTheImFunctionsAccept) {
    struct Case {
        const char* text;
        double re;
        double im;
    };
    const Case cases[] = {
        {"3+4i", 3, 4},
        {"-2.5E-3-1.2i", -2.5e-3, -1.2},
        {"i", 0, 1},
        {"-i", 0, -1},
        {"+i", 0, 1},
        {"0", 0, 0},
        {"4i", 0, 4},
        {"+3+4i", 3, 4},
        {"3+4j", 3, 4},
        {"3+i", 3, 1},
        {"1e3+2e-2i", 1000, 0.02},
        {"12.5", 12.5, 0},
        {".5", 0.5, 0},
        {"1.5-2.25i", 1.5, -2.25},
        {"1E+20+i", 1e20, 1},
        {"1e+3i", 0, 1000},
        {"1e-400", 0, 0},
        {"-2.5E-400+3i", 0, 3},
        {"0e999", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto number = ParseComplex(c.text);
        ASSERT_TRUE(number.has_value());
        EXPECT_DOUBLE_EQ(number->real(), c.re);
        EXPECT_DOUBLE_EQ(number->imag(), c.im);
    }
}

TEST(ParseComplexTest, RefusesMalformedTexts) {
    for (const char* text : {"", " 3+4i", "3 + 4i", "i3", "3+4I", "3+4", "3i+4", "--3", "+", "e5",
                             "3+4ii", "1e400", "3+4i ", "abc", "3-", "."}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseComplex(text).has_value());
    }
}

TEST(ParseComplexTest, ReadsBackWhatFormatWrites) {
    const std::complex<double> numbers[] = {{0.1, -0.2},      {-1e-300, 7},  {123456.789, 0},
                                            {0, 9.87654e-20}, {-8192, -0.5}, {1, 1}};
    for (const auto& n : numbers) {
        const auto text = FormatComplex(n);
        SCOPED_TRACE(text);
        const auto back = ParseComplex(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(back->real(), n.real(), std::fabs(n.real()) * 1e-14);
        EXPECT_NEAR(back->imag(), n.imag(), std::fabs(n.imag()) * 1e-14);
    }
    EXPECT_EQ(ReadComplex("2-3j")->suffix, 'j');
    EXPECT_EQ(ReadComplex("2")->suffix, 'i');
}

// The fast decimal path must give the correctly rounded double, as from_chars does.
TEST(ParseComplexTest, ReadsNumbersExactlyAsFromChars) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::vector<std::string> texts = {"0.1",
                                      "123456789012345",
                                      "1.00000000000000000000001",
                                      "98765432109876543210",
                                      "4.9E-324",
                                      "1.7976931348623157E308",
                                      "0.000000000000000000000000000123",
                                      "2.5E22",
                                      "2.5E23"};
    for (int i = 0; i < 20000; ++i) {
        texts.push_back(NumberText(mantissa(rng) * std::pow(10.0, exponent(rng))));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string plain = text[0] == '-' ? text.substr(1) : text;
        double expected = 0;
        std::from_chars(plain.data(), plain.data() + plain.size(), expected);
        if (text[0] == '-') {
            expected = -expected;
        }
        const auto real = ParseComplex(text);
        ASSERT_TRUE(real.has_value());
        ASSERT_EQ(real->real(), expected);
        const auto imaginary = ParseComplex(text + "i");
        ASSERT_TRUE(imaginary.has_value());
        ASSERT_EQ(imaginary->imag(), expected);
    }
}

// The randomized comparisons below check this many values of each kind; set
// STIMRESP_COMPLEX_TEXT_ROUNDS to a larger number for a longer run by hand.
int Rounds(int usual) {
    if (const char* rounds = std::getenv("STIMRESP_COMPLEX_TEXT_ROUNDS")) {
        return std::atoi(rounds);
    }
    return usual;
}

using testing::PrintfReference;

double FromBits(uint64_t bits) {
    return std::bit_cast<double>(bits);
}

// Doubles of the kinds where a fast writer goes wrong, from one seeded generator.
class HardDoubles {
public:
    explicit HardDoubles(uint64_t seed) : m_random(seed) {}

    // Any bit pattern: every exponent, subnormals, infinities and NaNs now and then.
    double AnyBits() { return FromBits(m_random()); }

    // A normal double of random magnitude from 1E-308 to 1E308 and 1 to 17 digits.
    double Decimal() {
        const int digits = Between(1, 17);
        uint64_t mantissa = 0;
        for (int i = 0; i < digits; ++i) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(Between(i == 0 ? 1 : 0, 9));
        }
        return Parse(std::to_string(mantissa) + "e" + std::to_string(Between(-325, 308)));
    }

    // The double nearest to a half between two 15-digit decimals, and its neighbours.
    double NearHalf() {
        const std::string text = "1" + Digits(14) + "5e" + std::to_string(Between(-320, 290));
        return Step(Parse(text), Between(-2, 2));
    }

    // Exact halves: D + 0.5 and 10 D + 5 for a 15-digit D, and odd multiples of 2^-j.
    double ExactHalf() {
        const uint64_t d = 100000000000000 + static_cast<uint64_t>(Between(0, 799999999)) *
                                                 static_cast<uint64_t>(Between(1, 1000000));
        switch (Between(0, 2)) {
            case 0:
                return static_cast<double>(d) + 0.5;
            case 1:
                return static_cast<double>(d % 900000000000000 * 10 + 5);
            default:
                return std::ldexp(static_cast<double>(2 * Between(0, 1 << 20) + 1),
                                  -Between(1, 80));
        }
    }

    // A power of ten or a double a few steps from it.
    double NearPowerOfTen() {
        return Step(Parse("1e" + std::to_string(Between(-323, 308))), Between(-3, 3));
    }

    // A subnormal double.
    double Subnormal() { return FromBits(m_random() & ((uint64_t{1} << 52) - 1)); }

    // The largest and smallest decades of the normal doubles.
    double Extreme() {
        const double x = Decimal();
        return Between(0, 1) == 0 ? std::ldexp(1.0, -1022) * (1 + std::fabs(x) / 1e308)
                                  : std::numeric_limits<double>::max() / (1 + std::fabs(x) / 1e300);
    }

    double Sign(double x) { return Between(0, 1) == 0 ? x : -x; }

    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(m_random);
    }

    std::string Digits(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += static_cast<char>('0' + Between(0, 9));
        }
        return text;
    }

    static double Parse(const std::string& text) {
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }

    static double Step(double x, int steps) {
        for (; steps > 0; --steps) {
            x = std::nextafter(x, std::numeric_limits<double>::infinity());
        }
        for (; steps < 0; ++steps) {
            x = std::nextafter(x, 0.0);
        }
        return x;
    }

private:
    std::mt19937_64 m_random;
};

// Every text must be what printf's "%.15G" writes, with the exact value rounded half to
// even, over all exponents and the places where rounding is hard.
TEST(FormatComplexTest, WritesNumbersAsPrintfRoundsThem) {
    HardDoubles doubles(20240611);
    using Kind = double (HardDoubles::*)();
    const struct {
        const char* name;
        Kind make;
    } kinds[] = {
        {"any bits", &HardDoubles::AnyBits},
        {"decimal", &HardDoubles::Decimal},
        {"near a half", &HardDoubles::NearHalf},
        {"exact half", &HardDoubles::ExactHalf},
        {"near a power of ten", &HardDoubles::NearPowerOfTen},
        {"subnormal", &HardDoubles::Subnormal},
        {"extreme", &HardDoubles::Extreme},
    };
    const int rounds = Rounds(150000);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (int i = 0; i < rounds; ++i) {
            const double x = doubles.Sign((doubles.*kind.make)());
            if (x == 0.0 || !std::isfinite(x)) {
                continue;
            }
            const std::string expected = PrintfReference(x);
            ASSERT_EQ(FormatComplex({x, 0}), expected) << std::hexfloat << x;
            if (std::fabs(x) != 1.0) {
                ASSERT_EQ(FormatComplex({0, x}, 'j'), expected + "j") << std::hexfloat << x;
            }
        }
    }
    // Both parts, and texts written into a buffer, with the sign between the parts.
    char buffer[kComplexTextRoom];
    for (int i = 0; i < rounds; ++i) {
        const double re = doubles.Sign(doubles.Decimal());
        const double im = doubles.Sign(doubles.Decimal());
        if (re == 0.0 || im == 0.0) {
            continue;
        }
        const std::string expected =
            PrintfReference(re) + (im > 0 ? "+" : "") +
            (std::fabs(im) == 1.0 ? (im < 0 ? "-" : "") : PrintfReference(im)) + "i";
        ASSERT_EQ(std::string(buffer, FormatComplexInto({re, im}, 'i', buffer)), expected);
    }
}

bool SameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Every number text, as written or otherwise, must be read as from_chars reads it (the
// correctly rounded double), as the real and as the imaginary part.
TEST(ParseComplexTest, ReadsRandomNumbersAsFromChars) {
    HardDoubles doubles(7031);
    std::mt19937_64 random(99);
    const int rounds = Rounds(150000);
    std::vector<std::string> texts;
    // Written by the formatter.
    for (int i = 0; i < rounds; ++i) {
        texts.push_back(FormatComplex(doubles.Decimal()));
        texts.push_back(FormatComplex(doubles.AnyBits()));
    }
    // Up to 25 digits with the point anywhere and any exponent.
    for (int i = 0; i < rounds; ++i) {
        std::string digits = doubles.Digits(doubles.Between(1, 25));
        const int point = doubles.Between(0, static_cast<int>(digits.size()) + 1);
        if (point <= static_cast<int>(digits.size())) {
            digits.insert(static_cast<size_t>(point), ".");
        }
        if (digits == ".") {
            digits = "0";
        }
        if (doubles.Between(0, 1) == 0) {
            digits += (doubles.Between(0, 1) == 0 ? "E" : "e") +
                      std::to_string(doubles.Between(-350, 330));
        }
        texts.push_back(digits);
    }
    // Exact halves between two doubles of 54 to 64 bits, written as integers, and the
    // integers next to them; the same scaled by powers of ten.
    for (int i = 0; i < rounds; ++i) {
        const int bits = doubles.Between(54, 63);
        const uint64_t below = (uint64_t{1} << (bits - 1)) | (random() >> (65 - bits) << 1);
        const uint64_t spacing = uint64_t{1} << (bits - 53);
        const uint64_t half = (below & ~(spacing - 1)) + spacing / 2;
        const uint64_t text = half + static_cast<uint64_t>(doubles.Between(-1, 1));
        texts.push_back(std::to_string(text));
        texts.push_back(std::to_string(text) + "e" + std::to_string(doubles.Between(-40, 40)));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        double expected = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
            !std::isfinite(expected)) {
            continue;
        }
        const auto real = ParseComplex(text);
        ASSERT_TRUE(real.has_value());
        ASSERT_TRUE(SameBits(real->real(), expected)) << std::hexfloat << real->real();
        if (text[0] != '-') {
            const auto imaginary = ParseComplex("-" + text + "i");
            ASSERT_TRUE(imaginary.has_value());
            ASSERT_TRUE(SameBits(imaginary->imag(), -expected))
                << std::hexfloat << imaginary->imag();
        }
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
