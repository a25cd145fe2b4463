#include "app/measure/BoxReport.h"

#include <variant>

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

bool TooManyCycles(const frontpanel::BoxDecision& decision) {
    const float* cycles = std::get_if<float>(&decision.storedValue);
    return decision.box == frontpanel::ParameterBox::Cycles && cycles != nullptr &&
           static_cast<double>(*cycles) > kMostCycles;
}

}  // namespace

BoxReport ReportDecision(const frontpanel::BoxDecision& decision, std::string_view option,
                         std::string_view text, bool reportWarning) {
    BoxReport report;
    if (decision.refused || decision.replacementText || TooManyCycles(decision)) {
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
