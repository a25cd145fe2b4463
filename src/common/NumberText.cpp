#include "common/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common/ShortestChars.h"

namespace stimresp::common {
namespace {

constexpr int kSignificantDigits = 7;

void StripTrailingZeros(std::string& digits) {
    if (digits.find('.') == std::string::npos) {
        return;
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
    if (!digits.empty() && digits.back() == '.') {
        digits.pop_back();
    }
}

// The general decimal text of a value with at most seven significant digits: fixed
// notation for decimal exponents -4 to 6, otherwise mantissa and "E+XX"/"E-XX".
std::string GeneralText(double value) {
    if (value == 0.0) {
        return "0";
    }
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : (value > 0 ? "Inf" : "-Inf");
    }

    std::array<char, 64> buffer{};
    // Scientific with 6 digits after the point rounds to 7 significant digits and
    // tells the decimal exponent after rounding (9.9999999 becomes 1.000000e+01).
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::scientific, kSignificantDigits - 1);
    std::string scientific(buffer.data(), result.ptr);
    const size_t ePos = scientific.find('e');
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);

    if (exponent < -4 || exponent >= kSignificantDigits) {
        std::string mantissa = scientific.substr(0, ePos);
        StripTrailingZeros(mantissa);
        const int magnitude = std::abs(exponent);
        std::string text = mantissa + (exponent < 0 ? "E-" : "E+");
        if (magnitude < 10) {
            text += '0';
        }
        text += std::to_string(magnitude);
        return text;
    }
    result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                           std::chars_format::fixed, kSignificantDigits - 1 - exponent);
    std::string fixed(buffer.data(), result.ptr);
    StripTrailingZeros(fixed);
    return fixed;
}

std::string WithSeparator(std::string text, char decimalSeparator) {
    for (char& c : text) {
        if (c == '.') {
            c = decimalSeparator;
        }
    }
    return text;
}

}  // namespace

std::string DisplayText(float value) {
    std::string text = GeneralText(value);
    if (text.front() != '-') {
        text.insert(text.begin(), ' ');
    }
    return text;
}

std::string PlainText(float value, char decimalSeparator) {
    return WithSeparator(GeneralText(value), decimalSeparator);
}

std::string GridDataText(float value, char decimalSeparator) {
    return WithSeparator(GeneralText(value), decimalSeparator);
}

std::string ListOutputText(float value) {
    return GeneralText(value);
}

std::string FormulaNumberText(float value) {
    return GeneralText(value);
}

namespace {

template <typename T>
std::string Shortest(T value) {
    char buffer[kShortestCharsRoom];
    return std::string(buffer, ShortestChars(buffer, value));
}

}  // namespace

std::string ShortestText(double value) {
    return Shortest(value);
}

std::string ShortestText(float value) {
    return Shortest(value);
}

std::string SignificantText(double value, int significant) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   std::chars_format::general, significant)
                         .ptr;
    return std::string(buffer, end);
}

std::string FixedText(double value, int decimals) {
    // Room for the largest double in fixed form (309 digits) and the decimals asked for.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return SignificantText(value, 17);
    }
    return std::string(buffer, result.ptr);
}

}  // namespace stimresp::common
