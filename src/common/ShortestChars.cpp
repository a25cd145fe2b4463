#include "common/ShortestChars.h"

#include <dragonbox/dragonbox.h>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace stimresp::common {

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr uint64_t kPowersOfTen[] = {1ULL,
                                     10ULL,
                                     100ULL,
                                     1000ULL,
                                     10000ULL,
                                     100000ULL,
                                     1000000ULL,
                                     10000000ULL,
                                     100000000ULL,
                                     1000000000ULL,
                                     10000000000ULL,
                                     100000000000ULL,
                                     1000000000000ULL,
                                     10000000000000ULL,
                                     100000000000000ULL,
                                     1000000000000000ULL,
                                     10000000000000000ULL,
                                     100000000000000000ULL,
                                     1000000000000000000ULL,
                                     10000000000000000000ULL};

// The decimal digits of n > 0: log10 from the bit width (1233 / 4096 is just above
// log10(2)), one below at a power of ten.
int DigitCount(uint64_t n) {
    const int estimate = (std::bit_width(n) * 1233) >> 12;
    return estimate - (n < kPowersOfTen[estimate] ? 1 : 0) + 1;
}

void PutPair(char* out, uint32_t n) {
    std::memcpy(out, kDigitPairs + 2 * n, 2);
}

// Exactly eight digits of n < 10^8, leading zeros included: four independent pairs.
void PutEight(char* out, uint32_t n) {
    const uint32_t high = n / 10000;
    const uint32_t low = n % 10000;
    PutPair(out, high / 100);
    PutPair(out + 2, high % 100);
    PutPair(out + 4, low / 100);
    PutPair(out + 6, low % 100);
}

// All 20 digits of n, leading zeros included, at out: the same work for every n, so
// no branch depends on the digits.
constexpr int kAllDigits = 20;
void PutAllDigits(char* out, uint64_t n) {
    constexpr uint64_t kEight = 100000000;
    PutEight(out + 12, static_cast<uint32_t>(n % kEight));
    n /= kEight;
    PutEight(out + 4, static_cast<uint32_t>(n % kEight));
    n /= kEight;  // below 10^4
    PutPair(out, static_cast<uint32_t>(n / 100));
    PutPair(out + 2, static_cast<uint32_t>(n % 100));
}

// Copies always kAllDigits characters; the text's own end is set by the caller. Both
// sides have that room (see kShortestCharsRoom).
void PutSome(char* out, const char* digits) {
    std::memcpy(out, digits, kAllDigits);
}

// From this magnitude on, an integer's fixed form may need digits that its shortest
// digits leave out (2^54 is 18014398509481984; its shortest digits are 1801439850948198).
template <typename T>
constexpr T kExactIntegerLimit = static_cast<T>(uint64_t{1} << std::numeric_limits<T>::digits);

template <typename T>
char* Write(char* out, T value) {
    if (!std::isfinite(value) || value == 0) {
        return std::to_chars(out, out + kShortestCharsRoom, value).ptr;
    }
    const auto decimal = jkj::dragonbox::to_decimal(value);
    const uint64_t significand = decimal.significand;
    const int exponent = decimal.exponent;  // value = significand * 10^exponent
    const int digits = DigitCount(significand);
    const int scientificExponent = exponent + digits - 1;
    const int exponentDigits = std::abs(scientificExponent) >= 100 ? 3 : 2;
    const int scientificLength = digits + (digits > 1 ? 1 : 0) + 2 + exponentDigits;
    const int pointAt = digits + exponent;  // digits before the point in fixed form
    int fixedLength = 0;
    if (exponent >= 0) {
        fixedLength = pointAt;
    } else if (pointAt > 0) {
        fixedLength = digits + 1;
    } else {
        fixedLength = 2 - pointAt + digits;
    }
    const bool fixed = fixedLength <= scientificLength;
    if (fixed && exponent >= 0 && std::fabs(value) >= kExactIntegerLimit<T>) {
        return std::to_chars(out, out + kShortestCharsRoom, value).ptr;
    }
    if (decimal.is_negative) {
        *out++ = '-';
    }
    // The digits, right-aligned in room for kAllDigits more after them.
    char all[2 * kAllDigits];
    PutAllDigits(all, significand);
    std::memset(all + kAllDigits, 0, kAllDigits);
    const char* first = all + kAllDigits - digits;
    if (!fixed) {
        // d.ddde+XX
        out[0] = first[0];
        out[1] = '.';
        PutSome(out + 2, first + 1);
        out += digits > 1 ? digits + 1 : 1;
        out[0] = 'e';
        out[1] = scientificExponent < 0 ? '-' : '+';
        const int magnitude = std::abs(scientificExponent);
        if (magnitude >= 100) {
            out[2] = static_cast<char>('0' + magnitude / 100);
            ++out;
        }
        PutPair(out + 2, static_cast<uint32_t>(magnitude % 100));
        return out + 4;
    }
    if (exponent >= 0) {
        // ddd000
        PutSome(out, first);
        std::memset(out + digits, '0', static_cast<size_t>(exponent));
        return out + pointAt;
    }
    if (pointAt > 0) {
        // dd.ddd
        PutSome(out, first);
        out[pointAt] = '.';
        PutSome(out + pointAt + 1, first + pointAt);
        return out + digits + 1;
    }
    // 0.000ddd
    out[0] = '0';
    out[1] = '.';
    std::memset(out + 2, '0', static_cast<size_t>(-pointAt));
    PutSome(out + 2 - pointAt, first);
    return out + fixedLength;
}

}  // namespace

char* ShortestChars(char* out, double value) {
    return Write(out, value);
}

char* ShortestChars(char* out, float value) {
    return Write(out, value);
}

}  // namespace stimresp::common
