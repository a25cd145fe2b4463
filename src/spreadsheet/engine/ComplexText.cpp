#include "spreadsheet/engine/ComplexText.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace stimresp::spreadsheet::engine {

namespace {

__extension__ using Uint128 = unsigned __int128;

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// floor(log2(10^k)) for |k| up to 400.
constexpr int BinaryExponentOfPowerOfTen(int k) {
    return (k * 1741647) >> 19;
}

// floor(log10(2^e)) for every exponent of a double.
constexpr int DecimalExponentOfPowerOfTwo(int e) {
    return (e * 78913) >> 18;
}

// The powers of ten 10^k to 128 bits: floor(10^k * 2^(127 - floor(log2 10^k))), the
// leading bit at 2^127, so 10^k = (high:low + t) * 2^(floor(log2 10^k) - 127) with t in
// [0, 1): exact for k from 0 to 55, a little low beyond. From 10^-327 (the smallest
// that a 19-digit mantissa needs for a normal double) to 10^322 (what scales the
// smallest normal double into 15 digits).
struct Power128 {
    uint64_t high = 0;
    uint64_t low = 0;
};
constexpr int kPowerLow = -327;
constexpr int kPowerHigh = 322;

constexpr std::array<Power128, kPowerHigh - kPowerLow + 1> MakePowers() {
    // Big numbers in 20 64-bit limbs (1280 bits), the lowest first.
    constexpr int kLimbs = 20;
    using Big = std::array<uint64_t, kLimbs>;
    const auto top128 = [](const Big& n) {
        int limb = kLimbs - 1;
        while (n[limb] == 0) {
            --limb;
        }
        const int lead = std::countl_zero(n[limb]);
        // The 192 bits from the leading limb down, shifted so the leading bit is at 2^191.
        uint64_t words[3] = {n[limb], limb >= 1 ? n[limb - 1] : 0, limb >= 2 ? n[limb - 2] : 0};
        Power128 p;
        if (lead == 0) {
            p.high = words[0];
            p.low = words[1];
        } else {
            p.high = (words[0] << lead) | (words[1] >> (64 - lead));
            p.low = (words[1] << lead) | (words[2] >> (64 - lead));
        }
        return p;
    };
    std::array<Power128, kPowerHigh - kPowerLow + 1> table{};
    // 10^k exactly, multiplied up by ten.
    Big n{};
    n[0] = 1;
    for (int k = 0; k <= kPowerHigh; ++k) {
        if (k > 0) {
            uint64_t carry = 0;
            for (uint64_t& limb : n) {
                const Uint128 product = static_cast<Uint128>(limb) * 10 + carry;
                limb = static_cast<uint64_t>(product);
                carry = static_cast<uint64_t>(product >> 64);
            }
        }
        table[static_cast<size_t>(k - kPowerLow)] = top128(n);
    }
    // floor(2^1279 / 10^j), divided down by ten (floors of floors are the floor of the
    // whole quotient); 2^1279 / 10^327 still has 192 bits.
    Big d{};
    d[kLimbs - 1] = uint64_t{1} << 63;
    for (int j = 1; j <= -kPowerLow; ++j) {
        uint64_t remainder = 0;
        for (int limb = kLimbs - 1; limb >= 0; --limb) {
            const Uint128 part = (static_cast<Uint128>(remainder) << 64) | d[limb];
            d[limb] = static_cast<uint64_t>(part / 10);
            remainder = static_cast<uint64_t>(part % 10);
        }
        table[static_cast<size_t>(-j - kPowerLow)] = top128(d);
    }
    return table;
}
constexpr auto kPowers = MakePowers();

constexpr const Power128& PowerOfTen(int k) {
    return kPowers[static_cast<size_t>(k - kPowerLow)];
}
static_assert(PowerOfTen(0).high == uint64_t{1} << 63 && PowerOfTen(0).low == 0);
static_assert(PowerOfTen(1).high == 0xA000000000000000 && PowerOfTen(1).low == 0);
static_assert(PowerOfTen(-1).high == 0xCCCCCCCCCCCCCCCC &&
              PowerOfTen(-1).low == 0xCCCCCCCCCCCCCCCC);
// 10^55 = 5^55 * 2^55, and 5^55 has 128 bits: the last exact entry.
static_assert(PowerOfTen(55).high == 0xD0CF4B50CFE20765 &&
              PowerOfTen(55).low == 0xFFF4B4E3F741CF6D);

// The bits of 10^n as the double nearest to it (ties to even, as 10^23 is), from
// n = -307 to 309 (infinity): the bounds of the decades of the normal doubles. The bits
// of positive doubles as integers are in the order of the values.
constexpr int kDecadeLow = -307;
constexpr int kDecadeHigh = 309;
constexpr std::array<uint64_t, kDecadeHigh - kDecadeLow + 1> MakeDecadeBits() {
    std::array<uint64_t, kDecadeHigh - kDecadeLow + 1> table{};
    for (int n = kDecadeLow; n <= kDecadeHigh; ++n) {
        const Power128& p = PowerOfTen(n);
        uint64_t mantissa = p.high >> 11;
        const uint64_t restHigh = p.high & 0x7FF;
        const uint64_t half = 0x400;
        // The entry is exact from 10^0 to 10^55; below the true value otherwise, so that
        // a rest of exactly a half is more than a half there.
        const bool exact = n >= 0 && n <= 55;
        const bool above = restHigh > half || (restHigh == half && p.low != 0);
        const bool tie = restHigh == half && p.low == 0;
        if (above || (tie && (!exact || (mantissa & 1) != 0))) {
            ++mantissa;
        }
        int binaryExponent = BinaryExponentOfPowerOfTen(n);
        if (mantissa == uint64_t{1} << 53) {
            mantissa >>= 1;
            ++binaryExponent;
        }
        const int biased = binaryExponent + 1023;
        const uint64_t bits = biased >= 0x7FF ? uint64_t{0x7FF} << 52
                                              : (static_cast<uint64_t>(biased) << 52) |
                                                    (mantissa & ((uint64_t{1} << 52) - 1));
        table[static_cast<size_t>(n - kDecadeLow)] = bits;
    }
    return table;
}
constexpr auto kDecadeBits = MakeDecadeBits();

constexpr double Decade(int n) {
    return std::bit_cast<double>(kDecadeBits[static_cast<size_t>(n - kDecadeLow)]);
}
static_assert(Decade(0) == 1 && Decade(22) == 1e22 && Decade(23) == 1e23 && Decade(-1) == 0.1);
static_assert(Decade(-307) == 1e-307 && Decade(308) == 1e308 && Decade(-5) == 1e-5);
static_assert(Decade(100) == 1e100 && Decade(-200) == 1e-200 && Decade(309) > 1e308);

// Room for writing any number text: "-1.23456789012345E-308" is 22 characters, and the
// fast writer below stores 16 bytes at a time up to 34 characters in.
constexpr size_t kNumberTextRoom = 40;
// Both parts, the sign between them and the suffix.
static_assert(2 * kNumberTextRoom + 2 <= kComplexTextRoom);

void Store16(char* out, Uint128 value) {
    std::memcpy(out, &value, sizeof value);
}

// NumberText through the library: the rounding of printf's "%.15G".
[[gnu::noinline]] char* WriteNumberTextExactly(double number, char* out) {
    const auto result =
        std::to_chars(out, out + kNumberTextRoom, number, std::chars_format::general, 15);
    for (char* c = out; c != result.ptr; ++c) {
        if (*c == 'e') {
            *c = 'E';
        }
    }
    return result.ptr;
}

// The exponent of a text, "E-05" to "E+308", in the low bytes of a word (the 'E' in the
// lowest) for exponents from -324 to 308, and its length in the highest byte.
constexpr int kSuffixLow = -324;
constexpr int kSuffixHigh = 308;
constexpr std::array<uint64_t, kSuffixHigh - kSuffixLow + 1> MakeExponentSuffixes() {
    std::array<uint64_t, kSuffixHigh - kSuffixLow + 1> table{};
    for (int e = kSuffixLow; e <= kSuffixHigh; ++e) {
        const int magnitude = e < 0 ? -e : e;
        char text[5] = {'E', e < 0 ? '-' : '+', 0, 0, 0};
        int length = 2;
        if (magnitude >= 100) {
            text[length++] = static_cast<char>('0' + magnitude / 100);
        }
        text[length++] = static_cast<char>('0' + magnitude / 10 % 10);
        text[length++] = static_cast<char>('0' + magnitude % 10);
        uint64_t word = static_cast<uint64_t>(length) << 56;
        for (int i = 0; i < length; ++i) {
            word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
        }
        table[static_cast<size_t>(e - kSuffixLow)] = word;
    }
    return table;
}
constexpr auto kExponentSuffixes = MakeExponentSuffixes();

// The 15 digits of a number from 10^14 to below 10^15 as characters, digit i in byte i
// of a 16-byte value (the last byte 0), and the place of the last digit that is not a
// trailing zero.
struct FifteenDigits {
#if defined(__SSE2__)
    __m128i characters;
#else
    Uint128 characters;
#endif
    int last;
};

#if defined(__SSE2__)
// Dividing a lane of four times n (n below 10^4) by 10^3, 10^2, 10^1 and 10^0 with two
// high halves of products, one lane for each: (4n * kDivisors[i]) >> 16, then times
// kShifts[i] >> 16 (a right shift by 9, 5, 3, 1).
constexpr uint16_t kLaneDivisors[] = {8389, 5243, 13108, 32768};
constexpr uint16_t kLaneShifts[] = {1 << 7, 1 << 11, 1 << 13, 1 << 15};
constexpr bool LaneDivisionsAreExact() {
    constexpr unsigned kDivisions[] = {1000, 100, 10, 1};
    for (unsigned n = 0; n < 10000; ++n) {
        for (int i = 0; i < 4; ++i) {
            const unsigned high = (4 * n * kLaneDivisors[i]) >> 16;
            if (((high * kLaneShifts[i]) >> 16) != n / kDivisions[i]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(LaneDivisionsAreExact());

constexpr int64_t LaneWord(const uint16_t (&lanes)[4]) {
    return static_cast<int64_t>(
        static_cast<uint64_t>(lanes[0]) | (static_cast<uint64_t>(lanes[1]) << 16) |
        (static_cast<uint64_t>(lanes[2]) << 32) | (static_cast<uint64_t>(lanes[3]) << 48));
}

// Four digits a lane: two halves of eight digits split into four of four, each spread
// over four 16-bit lanes, divided there by the powers of ten, the tens taken off.
[[gnu::always_inline]] inline FifteenDigits ToFifteenDigits(uint64_t digits) {
    const auto high = static_cast<uint32_t>(digits / 100000000);
    const auto low = static_cast<uint32_t>(digits % 100000000);
    const __m128i eights = _mm_unpacklo_epi64(_mm_cvtsi32_si128(static_cast<int>(high)),
                                              _mm_cvtsi32_si128(static_cast<int>(low)));
    const __m128i upper = _mm_srli_epi64(_mm_mul_epu32(eights, _mm_set1_epi32(0x68DB8BAD)), 44);
    const __m128i lower = _mm_sub_epi32(eights, _mm_mul_epu32(upper, _mm_set1_epi32(10000)));
    const __m128i fours = _mm_slli_epi32(_mm_or_si128(upper, _mm_slli_epi64(lower, 32)), 2);
    const __m128i spread = _mm_shufflehi_epi16(_mm_shufflelo_epi16(fours, 0xA0), 0xA0);
    const __m128i divisors = _mm_set1_epi64x(LaneWord(kLaneDivisors));
    const __m128i shifts = _mm_set1_epi64x(LaneWord(kLaneShifts));
    const __m128i ten = _mm_set1_epi16(10);
    const auto split = [&](__m128i lanes) {
        const __m128i quotients = _mm_mulhi_epu16(_mm_mulhi_epu16(lanes, divisors), shifts);
        return _mm_sub_epi16(quotients, _mm_mullo_epi16(_mm_slli_epi64(quotients, 16), ten));
    };
    // Sixteen digits, the first of them 0.
    const __m128i values = _mm_packus_epi16(split(_mm_unpacklo_epi32(spread, spread)),
                                            split(_mm_unpackhi_epi32(spread, spread)));
    const auto nonZero = static_cast<uint32_t>(
        ~_mm_movemask_epi8(_mm_cmpeq_epi8(values, _mm_setzero_si128())) & 0xFFFF);
    return {_mm_srli_si128(_mm_add_epi8(values, _mm_set1_epi8('0')), 1),
            30 - std::countl_zero(nonZero)};
}

void StoreDigits(char* out, const FifteenDigits& digits) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits.characters);
}

// From the second digit on.
void StoreDigitsAfterFirst(char* out, const FifteenDigits& digits) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srli_si128(digits.characters, 1));
}

Uint128 DigitCharacters(const FifteenDigits& digits) {
    const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(digits.characters));
    const auto high = static_cast<uint64_t>(
        _mm_cvtsi128_si64(_mm_unpackhi_epi64(digits.characters, digits.characters)));
    return (static_cast<Uint128>(high) << 64) | low;
}
#else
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

[[gnu::always_inline]] inline FifteenDigits ToFifteenDigits(uint64_t digits) {
    const uint64_t high = EightDigitCharacters(static_cast<uint32_t>(digits / 100000000)) >> 8;
    const uint64_t low = EightDigitCharacters(static_cast<uint32_t>(digits % 100000000));
    const uint64_t lowValues = low - 0x3030303030303030;
    const int last = lowValues != 0 ? 14 - std::countl_zero(lowValues) / 8
                                    : 6 - (std::countl_zero(high - 0x0030303030303030) - 8) / 8;
    return {static_cast<Uint128>(high) | (static_cast<Uint128>(low) << 56), last};
}

void StoreDigits(char* out, const FifteenDigits& digits) {
    Store16(out, digits.characters);
}

void StoreDigitsAfterFirst(char* out, const FifteenDigits& digits) {
    Store16(out, digits.characters >> 8);
}

Uint128 DigitCharacters(const FifteenDigits& digits) {
    return digits.characters;
}
#endif

// Writes NumberText(number) for a non-zero number and returns the end; it may write
// beyond the end, within kNumberTextRoom of out: the value rounded to 15 significant
// digits, then written as "%G" writes it (fixed from 1E-4 to below 1E15, otherwise with
// an exponent of at least two digits; no trailing zeros).
//
// The decade comes from the binary exponent and one comparison with a power of ten;
// the 15 digits and the fraction left over from one 64 x 128-bit product with the
// power of ten that scales the number into [10^14, 10^15), whose error is far below
// what decides the rounding but near an exact half. Those, subnormal and non-finite
// numbers go through the library.
[[gnu::always_inline]] inline char* WriteNumberText(double number, char* out) {
    const uint64_t bits = std::bit_cast<uint64_t>(number);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    // The digit words are laid out for a little-endian machine.
    if (std::endian::native != std::endian::little || static_cast<unsigned>(biased - 1) >= 0x7FE) {
        return WriteNumberTextExactly(number, out);
    }
    // number = +-mantissa * 2^(binaryExponent - 63), mantissa in [2^63, 2^64).
    const int binaryExponent = biased - 1023;
    const uint64_t mantissa = (bits << 11) | (uint64_t{1} << 63);
    // 10^exponent <= |number| < 10^(exponent + 1): the decade of 2^binaryExponent or the
    // next one. Near a power of ten that is not a double, the comparison with the double
    // nearest to it may take the wrong side; the scaled value is then within 0.11 of
    // 10^15 or 0.011 of 10^14, and the rounding below gives the same text.
    int exponent = DecimalExponentOfPowerOfTwo(binaryExponent);
    exponent +=
        (bits & ~(uint64_t{1} << 63)) >= kDecadeBits[static_cast<size_t>(exponent + 1 - kDecadeLow)]
            ? 1
            : 0;
    // scaled = |number| * 10^(14 - exponent) = product * 2^-(64 + shift): its whole part
    // in the high word above the shift, the fraction in the bits below.
    const int scale = 14 - exponent;
    const Power128& power = PowerOfTen(scale);
    const Uint128 product = static_cast<Uint128>(mantissa) * power.high +
                            ((static_cast<Uint128>(mantissa) * power.low) >> 64);
    const auto productHigh = static_cast<uint64_t>(product >> 64);
    const auto productLow = static_cast<uint64_t>(product);
    // 12 to 17: the scaled value is below 2^50 and product at least 2^126.
    const int shift = 62 - binaryExponent - BinaryExponentOfPowerOfTen(scale);
    uint64_t digits = productHigh >> shift;
    // In units of 2^-64; off by less than 1 + 2^-11 (the power is 2^-127 low at most, the
    // product's dropped bits less than a unit of 2^-76).
    const uint64_t fraction = (productHigh << (64 - shift)) | (productLow >> shift);
    constexpr uint64_t kHalf = uint64_t{1} << 63;
    constexpr uint64_t kNearHalf = 16;
    if (fraction - (kHalf - kNearHalf) <= 2 * kNearHalf) {
        // At or too near a half to tell: printf rounds an exact half to even.
        return WriteNumberTextExactly(number, out);
    }
    digits += fraction > kHalf ? 1 : 0;
    if (digits == 1000000000000000) {
        digits = 100000000000000;
        ++exponent;
    }

    // The text is made of stores of the digits, shifted, at the right places, and a few
    // characters over them; nothing written is read back.
    const FifteenDigits text = ToFifteenDigits(digits);
    out[0] = '-';
    char* o = out + (bits >> 63);
    if (exponent < -4 || exponent >= 15) {
        // d.ddddE+XX; a single digit has no point.
        StoreDigits(o, text);
        StoreDigitsAfterFirst(o + 2, text);
        o[1] = '.';
        o += text.last > 0 ? text.last + 2 : 1;
        const uint64_t suffix = kExponentSuffixes[static_cast<size_t>(exponent - kSuffixLow)];
        std::memcpy(o, &suffix, sizeof suffix);
        return o + (suffix >> 56);
    }
    if (exponent >= 0) {
        // ddd.ddd: the integer digits, the point, the fraction digits after it.
        const int integerDigits = exponent + 1;
        StoreDigits(o, text);
        if (text.last < integerDigits) {
            return o + integerDigits;
        }
        Store16(o + integerDigits + 1, DigitCharacters(text) >> (8 * integerDigits));
        o[integerDigits] = '.';
        return o + text.last + 2;
    }
    // 0.000ddd
    const int zeros = -exponent - 1;
    std::memcpy(o, "0.000000", 8);
    StoreDigits(o + 2 + zeros, text);
    return o + 2 + zeros + text.last + 1;
}

}  // namespace

char* FormatComplexInto(std::complex<double> number, char suffix, char* out) {
    const double re = number.real();
    const double im = number.imag();
    char* end = out;
    // A zero real part is left out, unless both are zero; a coefficient of 1 or -1 is
    // the bare suffix.
    if (re != 0.0 || im == 0.0) {
        if (re == 0.0) {
            *end++ = '0';
            return end;
        }
        end = WriteNumberText(re, end);
        if (im == 0.0) {
            return end;
        }
        *end = '+';
        end += im > 0.0 ? 1 : 0;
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

// How many of the eight characters in chunk (a little-endian word, the first in the
// lowest byte) are digits before the first that is not.
int LeadingDigits(uint64_t chunk) {
    const uint64_t notThree = (chunk & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030;
    const uint64_t aboveNine =
        ((chunk & 0x0F0F0F0F0F0F0F0F) + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0;
    return std::countr_zero(notThree | aboveNine) / 8;
}

// The value of the eight digits in chunk, the first in the lowest byte (as in simdjson);
// zero bytes count as zeros.
uint64_t EightDigitsValue(uint64_t chunk) {
    chunk = ((chunk & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
    chunk = ((chunk & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    return ((chunk & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

constexpr uint64_t kSmallPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Below this the mantissa takes one more digit (it holds up to 19), below the other
// eight more.
constexpr uint64_t kMantissaRoom = 1000000000000000000;
constexpr uint64_t kMantissaRoomForEight = 100000000000;

// Takes the run of digits at p into the mantissa, up to eight at a time where they fit,
// and returns its end; digits beyond the 19th are dropped (scaling the exponent in the
// integer part).
template <bool kFraction>
[[gnu::always_inline]] inline const char* TakeDigits(const char* p, const char* end,
                                                     uint64_t& mantissa, int64_t& exponent,
                                                     bool& inexact) {
    if constexpr (std::endian::native == std::endian::little) {
        while (mantissa < kMantissaRoomForEight && end - p >= 8) {
            uint64_t chunk = 0;
            std::memcpy(&chunk, p, 8);
            const int count = LeadingDigits(chunk);
            if (count == 0) {
                return p;
            }
            // The digits into the high bytes, zeros before them.
            mantissa = mantissa * kSmallPowers[count] + EightDigitsValue(chunk << (64 - 8 * count));
            p += count;
            if constexpr (kFraction) {
                exponent -= count;
            }
            if (count < 8) {
                return p;
            }
        }
    }
    for (; p != end && IsDigit(*p); ++p) {
        if (mantissa < kMantissaRoom) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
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
    return p;
}

// mantissa * 10^exponent correctly rounded, for a mantissa that is not 0, where one
// 64 x 128-bit product decides it (as Eisel and Lemire do): it is below the true value
// by less than two units of its 128 bits, so it decides unless the rest below the 53
// bits lies within two units of a half. False then, and where the result is not a
// normal double.
[[gnu::always_inline]] inline bool MultiplyByPowerOfTen(uint64_t mantissa, int64_t exponent,
                                                        double& value) {
    if (exponent < kPowerLow || exponent > kPowerHigh) {
        return false;
    }
    const int k = static_cast<int>(exponent);
    const int leadingZeros = std::countl_zero(mantissa);
    const uint64_t normalized = mantissa << leadingZeros;
    const Power128& power = PowerOfTen(k);
    const Uint128 product = static_cast<Uint128>(normalized) * power.high +
                            ((static_cast<Uint128>(normalized) * power.low) >> 64);
    const auto productHigh = static_cast<uint64_t>(product >> 64);
    const auto productLow = static_cast<uint64_t>(product);
    // The leading bit is at 2^127 or 2^126; the 53 bits below it from 2^(64 + shift).
    const int top = static_cast<int>(productHigh >> 63);
    const int shift = 10 + top;
    uint64_t bits53 = productHigh >> shift;
    const uint64_t restHigh = productHigh & ((uint64_t{1} << shift) - 1);
    const uint64_t halfHigh = uint64_t{1} << (shift - 1);
    constexpr uint64_t kNear = 4;
    if ((restHigh == halfHigh && productLow < kNear) ||
        (restHigh + 1 == halfHigh && productLow > ~uint64_t{0} - kNear)) {
        return false;
    }
    bits53 += restHigh >= halfHigh ? 1 : 0;
    // value = bits53 * 2^binaryExponent
    int binaryExponent = BinaryExponentOfPowerOfTen(k) - 63 - leadingZeros + 64 + shift;
    if (bits53 == uint64_t{1} << 53) {
        bits53 >>= 1;
        ++binaryExponent;
    }
    const int biased = binaryExponent + 52 + 1023;
    if (biased < 1 || biased > 0x7FE) {
        return false;
    }
    value = std::bit_cast<double>((static_cast<uint64_t>(biased) << 52) |
                                  (bits53 & ((uint64_t{1} << 52) - 1)));
    return true;
}

#if defined(__SSE2__)
// The digits of a number at p, with or without a point (kPoint: one may come), when
// they lie in the 16 bytes at p (17 must be there): mantissa and exponent such that the digits are
// mantissa * 10^exponent exactly; returns the end of them, nullptr when there are none
// or too many for this path. The integer digits are moved up over the point in one
// register, and the 16 bytes summed pairwise as one number: the integer part ends at
// byte integerDigits, the places after the last digit count as zeros.
template <bool kPoint>
[[gnu::always_inline]] inline const char* ScanSixteen(const char* p, uint64_t& mantissa,
                                                      int64_t& exponent) {
    const __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i values = _mm_sub_epi8(characters, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    const auto digitBits = static_cast<uint32_t>(_mm_movemask_epi8(isDigit));
    const int integerDigits = std::countr_zero(~digitBits);
    // Where the last digit goes once the integer digits are moved up by one.
    int last = integerDigits;
    if (kPoint && integerDigits < 16 && p[integerDigits] == '.') {
        last += std::countr_zero(~(digitBits >> (integerDigits + 1)));
        if (last == integerDigits || (last == 15 && IsDigit(p[16]))) {
            // No digit after the point, or more than the register holds.
            return nullptr;
        }
    } else if (integerDigits == 0 || integerDigits >= 16) {
        return nullptr;
    }
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i integerEnd = _mm_set1_epi8(static_cast<char>(integerDigits));
    const __m128i integerPart = _mm_and_si128(values, _mm_cmplt_epi8(index, integerEnd));
    const __m128i fractionPart = _mm_and_si128(
        values, _mm_and_si128(_mm_cmpgt_epi8(index, integerEnd),
                              _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(last + 1)))));
    const __m128i digits = _mm_or_si128(_mm_slli_si128(integerPart, 1), fractionPart);
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);
    const __m128i twos = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                         _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
    const __m128i fours = _mm_madd_epi16(twos, _mm_set1_epi32(0x00010064));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
    const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    mantissa = uint64_t{high} * 100000000 + low;
    exponent = integerDigits - 15;
    return p + (last == integerDigits ? integerDigits : last + 1);
}
#endif

// An unsigned decimal number at begin (digits, optional '.', optional exponent).
// Returns its end, begin when there is no number; ok is false when the number is out of
// range. A mantissa below 2^53 with an exact power of ten up to 10^22 is correctly
// rounded by one double operation; other mantissas of up to 19 digits by
// MultiplyByPowerOfTen where it can; the rest go through from_chars.
[[gnu::always_inline]] inline const char* ScanNumber(const char* begin, const char* end,
                                                     double& value, bool& ok) {
    ok = true;
    uint64_t mantissa = 0;
    int64_t exponent = 0;
    bool inexact = false;
    const char* p = nullptr;
#if defined(__SSE2__)
    if (end - begin >= 2 && begin[0] == '0' && begin[1] == '.') {
        // "0.000ddd": the digits from the first that is not a zero.
        const char* significant = begin + 2;
        while (significant != end && *significant == '0') {
            ++significant;
        }
        if (end - significant >= 17) {
            p = ScanSixteen<false>(significant, mantissa, exponent);
            if (p != nullptr) {
                exponent = -15 - (significant - (begin + 2));
            }
        }
    } else if (end - begin >= 17) {
        p = ScanSixteen<true>(begin, mantissa, exponent);
    }
#endif
    if (p == nullptr) {
        p = TakeDigits<false>(begin, end, mantissa, exponent, inexact);
        bool any = p != begin;
        if (p != end && *p == '.') {
            const char* fraction = ++p;
            p = TakeDigits<true>(p, end, mantissa, exponent, inexact);
            any = any || p != fraction;
        }
        if (!any) {
            return begin;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negative = false;
        if (q != end && (*q == '+' || *q == '-')) {
            negative = *q == '-';
            ++q;
        }
        if (q != end && IsDigit(*q)) {
            // Two or three digits as written; more are held at a bound beyond any double.
            int64_t e = *q++ - '0';
            if (q != end && IsDigit(*q)) {
                e = e * 10 + (*q++ - '0');
                for (; q != end && IsDigit(*q); ++q) {
                    e = std::min<int64_t>(e * 10 + (*q - '0'), 100000);
                }
            }
            exponent += negative ? -e : e;
            p = q;
        }
    }
    if (!inexact) {
        if (mantissa < (uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
            const double m = static_cast<double>(mantissa);
            value = exponent < 0 ? m / kPowersOfTen[-exponent] : m * kPowersOfTen[exponent];
            return p;
        }
        if (mantissa != 0 && MultiplyByPowerOfTen(mantissa, exponent, value)) {
            return p;
        }
    }
    const auto slow = ReadNumber(std::string_view(begin, static_cast<size_t>(p - begin)));
    ok = slow.has_value();
    value = slow.value_or(0.0);
    return p;
}

// One signed part: optional sign, optional number, optional suffix.
struct Part {
    double value = 0.0;
    bool imaginary = false;
    char suffix = 'i';
};

// Returns the end of the part at p, nullptr when there is none.
[[gnu::always_inline]] inline const char* ReadPart(const char* p, const char* end,
                                                   bool signRequired, Part& part) {
    double sign = 1.0;
    if (p != end && (*p == '+' || *p == '-')) {
        sign = *p == '-' ? -1.0 : 1.0;
        ++p;
    } else if (signRequired) {
        return nullptr;
    }
    double magnitude = 1.0;
    bool ok = true;
    const char* q = ScanNumber(p, end, magnitude, ok);
    if (!ok) {
        return nullptr;
    }
    const bool number = q != p;
    if (!number) {
        magnitude = 1.0;
    }
    if (q != end && (*q == 'i' || *q == 'j')) {
        part.imaginary = true;
        part.suffix = *q;
        ++q;
    } else if (!number) {
        return nullptr;
    }
    part.value = sign * magnitude;
    return q;
}

}  // namespace

std::optional<ComplexReading> ReadComplex(std::string_view text) {
    const char* end = text.data() + text.size();
    Part first;
    const char* p = ReadPart(text.data(), end, false, first);
    if (p == nullptr) {
        return std::nullopt;
    }
    if (p == end) {
        if (first.imaginary) {
            return ComplexReading{{0.0, first.value}, first.suffix, true};
        }
        return ComplexReading{{first.value, 0.0}, 'i', false};
    }
    if (first.imaginary) {
        return std::nullopt;
    }
    Part second;
    p = ReadPart(p, end, true, second);
    if (p != end || !second.imaginary) {
        return std::nullopt;
    }
    return ComplexReading{{first.value, second.value}, second.suffix, true};
}

std::optional<std::complex<double>> ParseComplex(std::string_view text) {
    const auto reading = ReadComplex(text);
    if (!reading) {
        return std::nullopt;
    }
    return reading->number;
}

}  // namespace stimresp::spreadsheet::engine
