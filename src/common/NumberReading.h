#pragma once
// Lenient reading of the numbers that users type into parameter boxes and prompts.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace stimresp::common {

// Reads the longest leading number of the text: blanks, tabs, CR and LF are ignored
// anywhere; then an optional sign, digits with at most one ".", and an optional exponent
// ("e" or "E", optional sign, digits). "." is the decimal point in every locale; a comma
// ends the number. Text without a leading number reads 0. A magnitude beyond the double
// range reads as infinity with its sign.
double ReadLenientNumber(std::string_view text);

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2), whatever the floating-point environment's rounding mode. NaN and the
// infinities come back as they are.
double RoundHalfEven(double value);

// RoundHalfEven as an integer of type T (at most 32 bits); nothing when value is not
// finite or the result lies outside T's range.
template <std::integral T>
requires(sizeof(T) <= 4) std::optional<T> RoundHalfEvenTo(double value) {
    const double rounded = RoundHalfEven(value);
    // Every integer of up to 32 bits is exact as a double, so the limits compare exactly;
    // NaN fails both comparisons.
    if (!(rounded >= static_cast<double>(std::numeric_limits<T>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<T>::max()))) {
        return std::nullopt;
    }
    return static_cast<T>(rounded);
}

// RoundHalfEvenTo<int16_t>: the 16-bit signed range.
inline std::optional<int16_t> RoundHalfEvenToInt16(double value) {
    return RoundHalfEvenTo<int16_t>(value);
}

}  // namespace stimresp::common
