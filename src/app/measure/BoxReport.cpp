#include "app/measure/BoxReport.h"

#include <variant>

#include "app/measure/OptionValues.h"
#include "common/NumberText.h"
#include "frontpanel/MeasurementState.h"

namespace stimresp::app::measure {
namespace {

// The range a box takes on the command line, for the refusal.
std::string RangeText(frontpanel::ParameterBox box) {
    switch (box) {
        case frontpanel::ParameterBox::NumberOfSamples:
            return std::to_string(frontpanel::kMinNumberOfSamples) + " to " +
                   std::to_string(frontpanel::kMaxNumberOfSamples);
        case frontpanel::ParameterBox::SamplingFrequency:
            return common::ShortestText(frontpanel::kMinSamplingFrequency) + " to " +
                   common::ShortestText(frontpanel::kMaxSamplingFrequency);
        case frontpanel::ParameterBox::Cycles:
            return "more than 0, at most " + common::ShortestText(kMostCycles);
        case frontpanel::ParameterBox::Amplitude:
        case frontpanel::ParameterBox::Offset:
            break;
    }
    return "beyond single precision";
}

// The bound is checked on the value as given, not on its single-precision rounding (which
// takes 16777217 to 16777216).
bool TooManyCycles(const frontpanel::BoxDecision& decision, std::string_view text) {
    if (decision.box != frontpanel::ParameterBox::Cycles) {
        return false;
    }
    const float* cycles = std::get_if<float>(&decision.storedValue);
    const std::optional<double> given = NumberValue(text);
    return (cycles != nullptr && static_cast<double>(*cycles) > kMostCycles) ||
           (given && *given > kMostCycles);
}

}  // namespace

BoxReport ReportDecision(const frontpanel::BoxDecision& decision, std::string_view option,
                         std::string_view text, bool reportWarning) {
    BoxReport report;
    if (decision.refused || decision.replacementText || TooManyCycles(decision, text)) {
        report.refusal = std::string(option) + " " + std::string(text) +
                         " is out of range: " + RangeText(decision.box);
        return report;
    }
    if (decision.aliasingWarning && reportWarning) {
        report.notes.emplace_back(frontpanel::kAliasingWarning);
    }
    return report;
}

}  // namespace stimresp::app::measure
