#include "common/NumberReading.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace stimresp::common {
namespace {

bool IsIgnoredBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

double ReadLenientNumber(std::string_view text) {
    // Collect the characters that take part, blanks dropped, then cut the longest
    // numeric prefix: [sign] digits [. digits] [(e|E) [sign] digits].
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (!IsIgnoredBlank(c)) {
            compact.push_back(c);
        }
    }

    size_t pos = 0;
    bool negative = false;
    if (pos < compact.size() && (compact[pos] == '+' || compact[pos] == '-')) {
        negative = compact[pos] == '-';
        ++pos;
    }
    const size_t mantissaStart = pos;
    size_t digits = 0;
    bool seenPoint = false;
    while (pos < compact.size()) {
        const char c = compact[pos];
        if (IsDigit(c)) {
            ++digits;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
        ++pos;
    }
    if (digits == 0) {
        return 0.0;
    }
    const size_t mantissaEnd = pos;

    // The exponent counts only when at least one digit follows the letter and its sign.
    int64_t exponent = 0;
    size_t end = mantissaEnd;
    if (pos < compact.size() && (compact[pos] == 'e' || compact[pos] == 'E')) {
        size_t e = pos + 1;
        bool expNegative = false;
        if (e < compact.size() && (compact[e] == '+' || compact[e] == '-')) {
            expNegative = compact[e] == '-';
            ++e;
        }
        const size_t expDigitsStart = e;
        constexpr int64_t kSaturated = 1'000'000'000;
        while (e < compact.size() && IsDigit(compact[e])) {
            exponent = std::min(kSaturated, exponent * 10 + (compact[e] - '0'));
            ++e;
        }
        if (e > expDigitsStart) {
            end = e;
            if (expNegative) {
                exponent = -exponent;
            }
        } else {
            exponent = 0;
        }
    }

    const std::string_view number(compact.data() + mantissaStart, end - mantissaStart);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal exponent of the
        // leading significant digit; a zero mantissa is zero whatever the exponent.
        int64_t leading = 0;
        bool found = false;
        int64_t integerDigits = 0;
        bool inFraction = false;
        int64_t fractionPosition = 0;
        for (size_t i = mantissaStart; i < mantissaEnd && !found; ++i) {
            const char c = compact[i];
            if (c == '.') {
                inFraction = true;
                continue;
            }
            if (inFraction) {
                ++fractionPosition;
                if (c != '0') {
                    leading = -fractionPosition;
                    found = true;
                }
            } else if (c != '0' || integerDigits > 0) {
                ++integerDigits;
            }
        }
        if (!found && integerDigits > 0) {
            leading = integerDigits - 1;
            found = true;
        }
        value = (found && leading + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

double RoundHalfEven(double value) {
    if (!std::isfinite(value)) {
        return value;
    }
    double rounded = std::floor(value);
    const double fraction = value - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) {
        rounded += 1.0;
    }
    return rounded;
}

}  // namespace stimresp::common
