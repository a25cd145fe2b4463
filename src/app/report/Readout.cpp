#include "app/report/Readout.h"

#include <cmath>

#include "common/NumberText.h"

namespace stimresp::app {
namespace {

// Two decimals, without the sign of a value that rounds to zero.
std::string TwoDecimals(double value) {
    std::string text = common::FixedText(value, 2);
    if (text == "-0.00") {
        text = "0.00";
    }
    return text;
}

}  // namespace

std::string GainText(double gain) {
    return common::SignificantText(gain, 4);
}

std::string DecibelText(double decibels) {
    return TwoDecimals(decibels);
}

std::string DegreesText(double degrees) {
    return TwoDecimals(degrees);
}

std::string FrequencyText(double hertz) {
    return common::SignificantText(hertz, 6);
}

bool IsResponse(double gain) {
    return gain > 0.0 && std::isfinite(20.0 * std::log10(gain));
}

}  // namespace stimresp::app
