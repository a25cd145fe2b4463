#include "spreadsheet/engine/ComplexText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "spreadsheet/engine/Value.h"

namespace stimresp::spreadsheet::engine {

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Room for writing any number text: "-1.23456789012345E-308" is 22 characters, and the
// fast writer below stores 16 bytes at a time up to 34 characters in.
constexpr size_t kNumberTextRoom = 40;
// Both parts, the sign between them and the suffix.
static_assert(2 * kNumberTextRoom + 2 <= kComplexTextRoom);

__extension__ using Digits16 = unsigned __int128;

void Store16(char* out, Digits16 value) {
    std::memcpy(out, &value, sizeof value);
}

// NumberText through the library: the rounding of printf's "%.15G".
char* WriteNumberTextExactly(double number, char* out) {
    const auto result =
        std::to_chars(out, out + kNumberTextRoom, number, std::chars_format::general, 15);
    for (char* c = out; c != result.ptr; ++c) {
        if (*c == 'e') {
            *c = 'E';
        }
    }
    return result.ptr;
}

// The exponents the fast writer handles: a power of ten from 1E-22 to 1E44 scales them
// into 15 digits. kNextPowers[e - kFastExponentLow] is 10^(e + 1) rounded to a double.
constexpr int kFastExponentLow = -30;
constexpr int kFastExponentHigh = 36;
constexpr double kNextPowers[] = {
    1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18,
    1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,
    1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,
    1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,
    1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37};
static_assert(std::size(kNextPowers) == kFastExponentHigh - kFastExponentLow + 1);

// 10^23 to 10^44 exactly, as the sum of two doubles (5^44 has 103 bits, so the second
// holds all that the first leaves).
struct TwoDoubles {
    double high;
    double low;
};
constexpr TwoDoubles kLargePowersOfTen[] = {
    {0x1.52d02c7e14af6p+76, 0x1.0000000000000p+23},    // 1e23
    {0x1.a784379d99db4p+79, 0x1.0000000000000p+24},    // 1e24
    {0x1.08b2a2c280291p+83, -0x1.b000000000000p+29},   // 1e25
    {0x1.4adf4b7320335p+86, -0x1.1c00000000000p+32},   // 1e26
    {0x1.9d971e4fe8402p+89, -0x1.8c00000000000p+33},   // 1e27
    {0x1.027e72f1f1281p+93, 0x1.8440000000000p+38},    // 1e28
    {0x1.431e0fae6d721p+96, 0x1.f2a8000000000p+42},    // 1e29
    {0x1.93e5939a08ceap+99, -0x1.215c000000000p+44},   // 1e30
    {0x1.f8def8808b024p+102, 0x1.4b26800000000p+48},   // 1e31
    {0x1.3b8b5b5056e17p+106, -0x1.3107f00000000p+52},  // 1e32
    {0x1.8a6e32246c99cp+109, 0x1.82b6140000000p+55},   // 1e33
    {0x1.ed09bead87c03p+112, 0x1.e363990000000p+58},   // 1e34
    {0x1.3426172c74d82p+116, 0x1.5c3c7f4000000p+61},   // 1e35
    {0x1.812f9cf7920e3p+119, -0x1.265a307800000p+65},  // 1e36
    {0x1.e17b84357691bp+122, 0x1.900f436a00000p+68},   // 1e37
    {0x1.2ced32a16a1b1p+126, 0x1.e826288900000p+70},   // 1e38
    {0x1.78287f49c4a1dp+129, 0x1.988becaad0000p+75},   // 1e39
    {0x1.d6329f1c35ca5p+132, -0x1.0151182a7c000p+78},  // 1e40
    {0x1.25dfa371a19e7p+136, -0x1.069578d46c000p+79},  // 1e41
    {0x1.6f578c4e0a061p+139, -0x1.29075ae130e00p+85},  // 1e42
    {0x1.cb2d6f618c879p+142, -0x1.cd24c665f4600p+86},  // 1e43
    {0x1.1efc659cf7d4cp+146, -0x1.c80dbeffee2f0p+92},  // 1e44
};
constexpr int kLargestShift = 44;

// The 8 decimal digits of n (below 10^8, leading zeros kept) as ASCII in one
// little-endian word, the first digit in the lowest byte; computed in lanes of the word
// (four digits, then two, then one), so no digit goes through memory.
[[gnu::always_inline]] inline uint64_t EightDigitCharacters(uint32_t n) {
    const uint64_t fours = (n / 10000) | (static_cast<uint64_t>(n % 10000) << 32);
    const uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007F;
    const uint64_t twos = hundreds | ((fours - hundreds * 100) << 16);
    const uint64_t tens = ((twos * 103) >> 10) & 0x000F000F000F000F;
    const uint64_t ones = twos - tens * 10;
    return (tens | (ones << 8)) + 0x3030303030303030;
}

// Writes NumberText(number) for a finite, non-zero number and returns the end; it may
// write beyond the end, within kNumberTextRoom of out: the value
// rounded to 15 significant digits, then written as "%G" writes it (fixed from 1E-4 to
// below 1E15, otherwise with an exponent of at least two digits; no trailing zeros).
//
// The rounding is done in double precision and is exact (see below). Values that would
// need a power of ten beyond 1E22, the edges of the powers of ten, and exact halves
// (which printf rounds to even) go through the library.
char* WriteNumberText(double number, char* out) {
    // The digit words are laid out for a little-endian machine.
    if (std::endian::native != std::endian::little || !std::isfinite(number)) {
        return WriteNumberTextExactly(number, out);
    }
    const double magnitude = std::fabs(number);
    // magnitude = 1.f x 2^binaryExponent, so 10^exponent <= magnitude < 10^(exponent + 1)
    // with this exponent or the next: (e * 78913) >> 18 is floor(e log10(2)) for every
    // exponent of a double; the comparison with the next power of ten decides.
    const int binaryExponent =
        static_cast<int>((std::bit_cast<uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
    int exponent = (binaryExponent * 78913) >> 18;
    if (exponent < kFastExponentLow || exponent > kFastExponentHigh) {
        return WriteNumberTextExactly(number, out);
    }
    exponent += magnitude >= kNextPowers[exponent - kFastExponentLow] ? 1 : 0;
    // Scaled into [10^14, 10^15) by a power of ten, with one rounding; its error decides
    // the rounding to whole digits where it can (below).
    const int shift = 14 - exponent;
    if (shift < -22 || shift > kLargestShift) {
        return WriteNumberTextExactly(number, out);
    }
    double scaled = 0;
    if (shift > 22) {
        scaled = magnitude * kLargePowersOfTen[shift - 23].high;
    } else {
        const double power = kPowersOfTen[shift >= 0 ? shift : -shift];
        scaled = shift >= 0 ? magnitude * power : magnitude / power;
    }
    if (scaled < 1e14 || scaled >= 1e15) {
        // At a power of ten that the next-power table does not hold exactly.
        return WriteNumberTextExactly(number, out);
    }
    // Exact: scaled is below 2^50, so its fraction has room in the double.
    uint64_t digits = static_cast<uint64_t>(scaled);
    const double fraction = scaled - static_cast<double>(digits);
    bool up = fraction > 0.5;
    if (shift > 22) {
        // The power is two doubles: the exact value is off scaled by the product's
        // rounding error (exactly) plus the part of the power left out, together up to a
        // unit in the last place (at most 1/8 here), so near a half both count. No exact
        // half arises at these powers; the sign is trusted only well above the rounding
        // of the small term.
        if (std::fabs(fraction - 0.5) <= 0.125) {
            const TwoDoubles& power = kLargePowersOfTen[shift - 23];
            const double tail = magnitude * power.low;
            const double beyondHalf =
                (fraction - 0.5) + (std::fma(magnitude, power.high, -scaled) + tail);
            if (std::fabs(beyondHalf) <= std::fabs(tail) * 0x1p-40) {
                return WriteNumberTextExactly(number, out);
            }
            up = beyondHalf > 0;
        }
    } else if (fraction == 0.5) {
        // Otherwise the fraction is a whole number of units in the last place away from
        // the half and the error less than half a unit: it matters only at the half.
        const double power = kPowersOfTen[shift >= 0 ? shift : -shift];
        const double error =
            shift >= 0 ? std::fma(magnitude, power, -scaled) : std::fma(-scaled, power, magnitude);
        if (error == 0) {
            return WriteNumberTextExactly(number, out);  // an exact half: to even
        }
        up = error > 0;
    }
    digits += up ? 1 : 0;
    if (digits == 1000000000000000) {
        digits = 100000000000000;
        ++exponent;
    }

    // The 15 digits as one 16-byte value, digit i in byte i (the last byte is 0). The
    // text is made of stores of it, shifted, at the right places, and a few single
    // characters over them; nothing written is read back.
    const uint64_t high = EightDigitCharacters(static_cast<uint32_t>(digits / 100000000)) >> 8;
    const uint64_t low = EightDigitCharacters(static_cast<uint32_t>(digits % 100000000));
    const Digits16 all = static_cast<Digits16>(high) | (static_cast<Digits16>(low) << 56);
    // The last digit that is not a trailing zero (the first digit is never 0).
    const uint64_t lowValues = low - 0x3030303030303030;
    const int last = lowValues != 0 ? 14 - std::countl_zero(lowValues) / 8
                                    : 6 - (std::countl_zero(high - 0x0030303030303030) - 8) / 8;
    char* o = out;
    if (number < 0) {
        *o++ = '-';
    }
    if (exponent < -4 || exponent >= 15) {
        // d.ddddE+XX
        Store16(o, all);
        int length = 1;
        if (last > 0) {
            Store16(o + 2, all >> 8);
            o[1] = '.';
            length = last + 2;
        }
        o += length;
        *o++ = 'E';
        *o++ = exponent < 0 ? '-' : '+';
        int e = std::abs(exponent);
        if (e >= 100) {
            *o++ = static_cast<char>('0' + e / 100);
            e %= 100;
        }
        *o++ = static_cast<char>('0' + e / 10);
        *o++ = static_cast<char>('0' + e % 10);
        return o;
    }
    if (exponent >= 0) {
        // ddd.ddd: the integer digits, the point, the fraction digits after it.
        const int integerDigits = exponent + 1;
        Store16(o, all);
        if (last < integerDigits) {
            return o + integerDigits;
        }
        Store16(o + integerDigits + 1, all >> (8 * integerDigits));
        o[integerDigits] = '.';
        return o + last + 2;
    }
    // 0.000ddd
    const int zeros = -exponent - 1;
    std::memcpy(o, "0.000000", 8);
    Store16(o + 2 + zeros, all);
    return o + 2 + zeros + last + 1;
}

}  // namespace

char* FormatComplexInto(std::complex<double> number, char suffix, char* out) {
    const double re = number.real();
    const double im = number.imag();
    char* end = out;
    if (im == 0.0) {
        if (re == 0.0) {
            *end++ = '0';
            return end;
        }
        return WriteNumberText(re, end);
    }
    // A zero real part is left out, a coefficient of 1 or -1 is the bare suffix.
    if (re != 0.0) {
        end = WriteNumberText(re, end);
        if (im > 0.0) {
            *end++ = '+';
        }
    }
    if (im == -1.0) {
        *end++ = '-';
    } else if (im != 1.0) {
        end = WriteNumberText(im, end);
    }
    *end++ = suffix;
    return end;
}

std::string FormatComplex(std::complex<double> number, char suffix) {
    char text[kComplexTextRoom];
    return std::string(text, FormatComplexInto(number, suffix, text));
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<double> ReadNumber(std::string_view text) {
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    if (result.ec == std::errc::result_out_of_range) {
        const size_t e = text.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') {
            return 0.0;
        }
        return std::nullopt;
    }
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Eight ASCII digits in a little-endian word, and their value (as in simdjson).
bool AreEightDigits(uint64_t chunk) {
    return ((chunk & 0xF0F0F0F0F0F0F0F0) |
            (((chunk + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) == 0x3333333333333333;
}

uint64_t EightDigitsValue(uint64_t chunk) {
    chunk = ((chunk & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
    chunk = ((chunk & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    return ((chunk & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

// Below this the mantissa takes one more digit (it holds up to 19).
constexpr uint64_t kMantissaRoom = 1000000000000000000;

// Takes the run of digits at text[i] into the mantissa, eight at a time where they fit;
// digits beyond the 19th are dropped (scaling the exponent in the integer part).
template <bool kFraction>
void TakeDigits(std::string_view text, size_t& i, uint64_t& mantissa, int64_t& exponent,
                bool& inexact) {
    const size_t size = text.size();
    if constexpr (std::endian::native == std::endian::little) {
        while (size - i >= 8 && mantissa < 100000000000) {
            uint64_t chunk = 0;
            std::memcpy(&chunk, text.data() + i, 8);
            if (!AreEightDigits(chunk)) {
                break;
            }
            mantissa = mantissa * 100000000 + EightDigitsValue(chunk);
            i += 8;
            if constexpr (kFraction) {
                exponent -= 8;
            }
        }
    }
    for (; i < size && IsDigit(text[i]); ++i) {
        if (mantissa < kMantissaRoom) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(text[i] - '0');
            if constexpr (kFraction) {
                --exponent;
            }
        } else {
            if constexpr (!kFraction) {
                ++exponent;
            }
            inexact = true;
        }
    }
}

// An unsigned decimal number at the start of text (digits, optional '.', optional
// exponent). Returns the length read, 0 when there is no number; ok is false when the
// number is out of range. Numbers of up to 15 significant digits, as the text form
// writes them, take the exact fast path (an integer mantissa below 2^53 times or divided
// by an exact power of ten is correctly rounded); others go through from_chars.
size_t ScanNumber(std::string_view text, double& value, bool& ok) {
    ok = true;
    uint64_t mantissa = 0;
    int64_t exponent = 0;
    bool inexact = false;
    size_t i = 0;
    const size_t size = text.size();
    TakeDigits<false>(text, i, mantissa, exponent, inexact);
    bool any = i > 0;
    if (i < size && text[i] == '.') {
        const size_t fractionBegin = ++i;
        TakeDigits<true>(text, i, mantissa, exponent, inexact);
        any = any || i > fractionBegin;
    }
    if (!any) {
        return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            negative = text[j] == '-';
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            int64_t e = 0;
            while (j < text.size() && IsDigit(text[j])) {
                e = std::min<int64_t>(e * 10 + (text[j] - '0'), 100000);
                ++j;
            }
            exponent += negative ? -e : e;
            i = j;
        }
    }
    if (!inexact && mantissa < (uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        const double m = static_cast<double>(mantissa);
        value = exponent < 0 ? m / kPowersOfTen[-exponent] : m * kPowersOfTen[exponent];
        return i;
    }
    const auto slow = ReadNumber(text.substr(0, i));
    ok = slow.has_value();
    value = slow.value_or(0.0);
    return i;
}

// One signed part: optional sign, optional number, optional suffix. Returns the length
// consumed, the value and whether the suffix was present.
struct Part {
    size_t length = 0;
    double value = 0.0;
    bool imaginary = false;
    char suffix = 'i';
    bool ok = false;
};

Part ReadPart(std::string_view text, bool signRequired) {
    Part part;
    size_t i = 0;
    double sign = 1.0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        sign = text[i] == '-' ? -1.0 : 1.0;
        ++i;
    } else if (signRequired) {
        return part;
    }
    double magnitude = 1.0;
    bool ok = true;
    const size_t length = ScanNumber(text.substr(i), magnitude, ok);
    if (!ok) {
        return part;
    }
    if (length == 0) {
        magnitude = 1.0;
    }
    i += length;
    if (i < text.size() && (text[i] == 'i' || text[i] == 'j')) {
        part.imaginary = true;
        part.suffix = text[i];
        ++i;
    } else if (length == 0) {
        return part;
    }
    part.length = i;
    part.value = sign * magnitude;
    part.ok = true;
    return part;
}

}  // namespace

std::optional<ComplexReading> ReadComplex(std::string_view text) {
    const Part first = ReadPart(text, false);
    if (!first.ok) {
        return std::nullopt;
    }
    if (first.length == text.size()) {
        if (first.imaginary) {
            return ComplexReading{{0.0, first.value}, first.suffix};
        }
        return ComplexReading{{first.value, 0.0}, 'i'};
    }
    if (first.imaginary) {
        return std::nullopt;
    }
    const Part second = ReadPart(text.substr(first.length), true);
    if (!second.ok || !second.imaginary || first.length + second.length != text.size()) {
        return std::nullopt;
    }
    return ComplexReading{{first.value, second.value}, second.suffix};
}

std::optional<std::complex<double>> ParseComplex(std::string_view text) {
    const auto reading = ReadComplex(text);
    if (!reading) {
        return std::nullopt;
    }
    return reading->number;
}

}  // namespace stimresp::spreadsheet::engine
