#include "app/measure/OptionValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/Trim.h"

namespace stimresp::app::measure {

std::optional<double> NumberValue(std::string_view text) {
    text = common::Trim(text);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> WholeValue(std::string_view option, std::string_view text, int64_t minimum,
                                  int64_t maximum, std::string& problem) {
    const std::optional<double> value = NumberValue(text);
    if (value && *value == std::floor(*value) && *value >= static_cast<double>(minimum) &&
        *value <= static_cast<double>(maximum)) {
        return static_cast<int64_t>(*value);
    }
    problem = std::string(option) + " must be a whole number from " + std::to_string(minimum) +
              " to " + std::to_string(maximum) + ", not \"" + std::string(text) + "\"";
    return std::nullopt;
}

std::optional<int32_t> WholeCount(std::string_view option, std::string_view text,
                                  std::string& problem) {
    const std::optional<double> value = NumberValue(text);
    if (!value || *value != std::floor(*value)) {
        problem =
            std::string(option) + " must be a whole number, not \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    // Checked on the value as given: a count beyond int32 is refused, not saturated, so no
    // message names a number the user did not give.
    if (*value < -2147483648.0 || *value > 2147483647.0) {
        problem = std::string(option) + " " + std::string(text) +
                  " is out of range: a whole number up to 2147483647";
        return std::nullopt;
    }
    return static_cast<int32_t>(*value);
}

std::optional<double> BandwidthValue(const std::string& text, std::string& problem) {
    const std::optional<double> bandwidth = NumberValue(text);
    if (!bandwidth || !(*bandwidth > 0.0) || *bandwidth > 1e7) {
        problem = "--bandwidth must be above 0 and at most 10000000 Hz, not \"" + text + "\"";
        return std::nullopt;
    }
    return bandwidth;
}

}  // namespace stimresp::app::measure
