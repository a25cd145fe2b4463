#include "frontpanel/ValueText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace stimresp::frontpanel {
namespace {

constexpr uint64_t kPowersOfTen[] = {1,           10,           100,          1000,      10000,
                                     100000,      1000000,      10000000,     100000000, 1000000000,
                                     10000000000, 100000000000, 1000000000000};
constexpr uint64_t kSevenDigits = 10000000;  // 10^7

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// m x 2^exponent2 x 10^power, rounded to an integer, halves to even. Exact: m < 2^24,
// power 0 to 12 (m x 10^power < 2^64), exponent2 from -63 to 0.
uint64_t ScaledRounded(uint32_t m, int exponent2, int power) {
    const uint64_t scaled = static_cast<uint64_t>(m) * kPowersOfTen[power];
    const int shift = -exponent2;
    if (shift == 0) {
        return scaled;
    }
    const uint64_t quotient = scaled >> shift;
    const uint64_t remainder = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) {
        return quotient + 1;
    }
    return quotient;
}

// The seven significant digits of a finite, normal, positive value whose text is in fixed
// notation (decimal exponent -4 to 6 after rounding), written at out; nullptr for any other
// value. The digits are the exact value rounded half to even, as the general text rounds.
char* WriteFixedSevenDigits(char* out, uint32_t bits) {
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    const int binaryExponent = biased - 127;  // the value lies in [2^b, 2^(b+1))
    // Below 2^-14 (6.1e-5) the text may need the exponent form, from 2^24 (1.7e7) it does.
    if (binaryExponent < -14 || binaryExponent > 23) {
        return nullptr;
    }
    const uint32_t m = (bits & 0x7FFFFF) | 0x800000;
    const int exponent2 = binaryExponent - 23;  // value = m x 2^exponent2
    // floor(b log10 2) is never above the decimal exponent; it only has to go up.
    int exponent10 = (binaryExponent * 78913) >> 18;
    uint64_t digits = ScaledRounded(m, exponent2, 6 - exponent10);
    while (digits >= kSevenDigits) {
        ++exponent10;
        if (exponent10 > 6) {
            return nullptr;
        }
        digits = ScaledRounded(m, exponent2, 6 - exponent10);
    }
    if (exponent10 < -4) {
        return nullptr;
    }

    char text[7];
    text[0] = static_cast<char>('0' + digits / 1000000);
    uint32_t rest = static_cast<uint32_t>(digits % 1000000);
    std::memcpy(text + 1, kDigitPairs + 2 * (rest / 10000), 2);
    rest %= 10000;
    std::memcpy(text + 3, kDigitPairs + 2 * (rest / 100), 2);
    std::memcpy(text + 5, kDigitPairs + 2 * (rest % 100), 2);
    int significant = 7;
    while (significant > 1 && text[significant - 1] == '0') {
        --significant;
    }

    if (exponent10 >= 0) {
        const int whole = exponent10 + 1;
        if (significant <= whole) {
            std::memcpy(out, text, static_cast<size_t>(whole));
            return out + whole;
        }
        std::memcpy(out, text, static_cast<size_t>(whole));
        out[whole] = '.';
        std::memcpy(out + whole + 1, text + whole, static_cast<size_t>(significant - whole));
        return out + significant + 1;
    }
    const int zeros = -exponent10 - 1;
    out[0] = '0';
    out[1] = '.';
    std::memset(out + 2, '0', static_cast<size_t>(zeros));
    std::memcpy(out + 2 + zeros, text, static_cast<size_t>(significant));
    return out + 2 + zeros + significant;
}

}  // namespace

char* WriteListOutputText(char* out, float value) {
    // Zero of either sign is "0"; the general text has no signed zero.
    if (value == 0.0F) {
        *out = '0';
        return out + 1;
    }
    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? "NaN" : (value > 0 ? "Inf" : "-Inf");
        const size_t length = std::strlen(text);
        std::memcpy(out, text, length);
        return out + length;
    }
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    char* digits = out;
    if ((bits >> 31) != 0) {
        *digits++ = '-';
    }
    if (char* end = WriteFixedSevenDigits(digits, bits & 0x7FFFFFFF)) {
        return end;
    }
    // The exponent form and subnormal values: the general form with seven significant digits
    // rounds the exact value as the general text does and switches to the exponent form at
    // the same decimal exponents; it only writes the exponent with a lower-case "e".
    char* end =
        std::to_chars(out, out + kMaxValueTextChars, value, std::chars_format::general, 7).ptr;
    for (char* p = out + 1; p < end; ++p) {
        if (*p == 'e') {
            *p = 'E';
            break;
        }
    }
    return end;
}

char* WriteGridDataText(char* out, float value, char decimalSeparator) {
    char* end = WriteListOutputText(out, value);
    if (decimalSeparator != '.') {
        for (char* p = out; p < end; ++p) {
            if (*p == '.') {
                *p = decimalSeparator;
                break;
            }
        }
    }
    return end;
}

}  // namespace stimresp::frontpanel
