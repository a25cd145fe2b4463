// The Fourier tool's complex-number texts are written and read by a fast path of their
// own: written, they must be byte for byte what NumberText (printf's "%.15G") makes of
// each part; read, every number must be what from_chars reads. Checked here over
// millions of values of every magnitude, the exact halves that printf rounds to even,
// and the neighbours of the powers of ten where the exponent changes.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/Value.h"

namespace stimresp::spreadsheet::engine {
namespace {

// The text of one part as FormatComplex documents it.
std::string Expected(double re, double im) {
    if (im == 0.0) {
        return NumberText(re);
    }
    std::string text = re == 0.0 ? "" : NumberText(re);
    if (re != 0.0 && im > 0.0) {
        text += '+';
    }
    return text + (im == 1.0 ? "" : im == -1.0 ? "-" : NumberText(im)) + "i";
}

std::vector<double> Samples() {
    std::vector<double> values;
    std::mt19937_64 random(20240611);
    // Every bit pattern that is a finite number: all exponents, subnormals included.
    for (int i = 0; i < 400000; ++i) {
        const double x = std::bit_cast<double>(random());
        if (std::isfinite(x)) {
            values.push_back(x);
        }
    }
    // The magnitudes transforms produce, uniformly in their logarithm, and the rounding
    // noise of bins that cancel out (down to 1E-30).
    std::uniform_real_distribution<double> logarithm(-12, 22);
    for (int i = 0; i < 600000; ++i) {
        values.push_back((i % 2 ? -1 : 1) * std::pow(10.0, logarithm(random)));
    }
    std::uniform_real_distribution<double> small(-31, -8);
    for (int i = 0; i < 300000; ++i) {
        values.push_back((i % 2 ? -1 : 1) * std::pow(10.0, small(random)));
    }
    // Around every power of ten, and the exact halves at the sixteenth digit.
    for (int e = -320; e <= 308; ++e) {
        const double p = std::pow(10.0, e);
        double below = p;
        double above = p;
        for (int k = 0; k < 8; ++k) {
            values.push_back(below);
            values.push_back(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, std::numeric_limits<double>::infinity());
        }
    }
    for (int64_t k = 100000000000000; k < 100000000000000 + 4000; ++k) {
        values.push_back(static_cast<double>(k) + 0.5);             // 15 digits and a half
        values.push_back(static_cast<double>(k * 10 + 5));          // 16 digits ending in 5
        values.push_back((static_cast<double>(k) + 0.5) / 1024.0);  // the same, scaled
        values.push_back(static_cast<double>(999999999999999 - (k % 1000)) + 0.5);
        // Near halves where no power of ten is exact in a double, and their neighbours.
        for (const double scale : {1e-20, 1e-29, 1e-9}) {
            const double x = (static_cast<double>(k) + 0.5) * scale;
            values.push_back(x);
            values.push_back(std::nextafter(x, 0.0));
            values.push_back(std::nextafter(x, 1.0));
        }
    }
    values.push_back(999999999999999.5);
    values.push_back(std::numeric_limits<double>::max());
    values.push_back(std::numeric_limits<double>::min());
    values.push_back(std::numeric_limits<double>::denorm_min());
    values.push_back(-0.0);
    values.push_back(1.0);
    values.push_back(-1.0);
    return values;
}

TEST(ComplexTextRounding, EveryPartIsWrittenAsNumberTextWritesIt) {
    const std::vector<double> values = Samples();
    size_t failures = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const double re = values[i];
        const double im = values[(i * 7919 + 13) % values.size()];
        for (const std::complex<double> z : {std::complex<double>(re, 0), {0, re}, {re, im}}) {
            const std::string expected = Expected(z.real(), z.imag());
            const std::string written = FormatComplex(z);
            if (written != expected && ++failures <= 10) {
                ADD_FAILURE() << std::hexfloat << z.real() << ", " << z.imag() << ": wrote "
                              << written << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

TEST(ComplexTextRounding, EveryPartIsReadAsFromCharsReadsIt) {
    const std::vector<double> values = Samples();
    size_t failures = 0;
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        // Fifteen digits as the tool writes, and the shortest texts of up to 17 digits.
        for (const bool shortest : {false, true}) {
            auto text = [&](double x) {
                if (!shortest) {
                    return NumberText(x);
                }
                char buffer[40];
                return std::string(buffer, std::to_chars(buffer, buffer + 40, x).ptr);
            };
            const double re = values[i];
            const double im = values[i + 1];
            const std::string a = text(re);
            const std::string b = text(std::fabs(im));
            const std::string complexText = a + (im < 0 ? "-" : "+") + b + "i";
            double expectedRe = 0;
            double expectedIm = 0;
            // Fifteen digits of the largest numbers read beyond the range: refused.
            const bool inRange =
                std::from_chars(a.data(), a.data() + a.size(), expectedRe).ec == std::errc() &&
                std::from_chars(b.data(), b.data() + b.size(), expectedIm).ec == std::errc();
            expectedIm = im < 0 ? -expectedIm : expectedIm;
            const auto read = ParseComplex(complexText);
            const bool same = inRange
                                  ? read && read->real() == expectedRe && read->imag() == expectedIm
                                  : !read.has_value();
            if (!same && ++failures <= 10) {
                ADD_FAILURE() << complexText << " read as "
                              << (read ? NumberText(read->real()) + ", " + NumberText(read->imag())
                                       : std::string("nothing"));
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
