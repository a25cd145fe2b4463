#include "app/SignalCycles.h"

#include <cmath>
#include <numeric>

#include "app/measure/OptionValues.h"
#include "common/NumberText.h"
#include "wave/ResponseAnalysis.h"

namespace stimresp::app {

std::optional<std::string> SampleCountProblem(const std::optional<std::string>& samples,
                                              size_t values) {
    if (!samples) {
        return std::nullopt;
    }
    const std::optional<double> count = measure::NumberValue(*samples);
    if (count && *count == static_cast<double>(values)) {
        return std::nullopt;
    }
    return "--samples " + *samples + " does not match the files: they hold " +
           std::to_string(values) + " values";
}

int64_t CyclesShown(std::span<const float> stimulus) {
    if (stimulus.empty()) {
        return 0;
    }
    const double mean = std::accumulate(stimulus.begin(), stimulus.end(), 0.0) /
                        static_cast<double>(stimulus.size());
    int64_t crossings = 0;
    for (size_t i = 1; i < stimulus.size(); ++i) {
        if (stimulus[i - 1] > mean && stimulus[i] <= mean) {
            ++crossings;
        }
    }
    return crossings;
}

std::optional<std::string> CyclesProblem(std::span<const float> stimulus, double cycles) {
    // At half the rate or above the sampled wave shows its alias, not its cycles.
    if (cycles >= static_cast<double>(stimulus.size()) / 2.0) {
        return std::nullopt;
    }
    const int64_t shown = CyclesShown(stimulus);
    if (shown == 0 || std::abs(static_cast<double>(shown) - cycles) < 1.0) {
        return std::nullopt;
    }
    const std::string count = std::to_string(shown);
    return "the stimulus shows " + count + " cycles; pass --cycles " + count;
}

std::optional<std::string> CrestCountWarning(const wave::PhaseAnalysis& analysis,
                                             std::span<const float> stimulus,
                                             std::span<const float> response, double cycles) {
    const size_t responseCrests = analysis.responseCrests.size();
    const size_t stimulusCrests = analysis.stimulusCrests.size();
    if (responseCrests == stimulusCrests) {
        return std::nullopt;
    }
    std::string text = std::to_string(responseCrests) + " response crests for " +
                       std::to_string(stimulusCrests) +
                       " stimulus crests: flat tops; the crest phase is not reliable";
    wave::ResponseSetup setup;
    setup.samplingFrequency = 1.0;  // the phase does not depend on it
    setup.samplesPerBuffer = static_cast<int32_t>(stimulus.size());
    setup.cycles = cycles;
    setup.settleCycles = 0.0;
    try {
        const wave::ResponseResult result = wave::AnalyseResponse(setup, stimulus, response);
        text += "; the DFT phase is " + common::FixedText(result.phaseDegrees, 2) +
                " degrees (a lag is negative)";
    } catch (const wave::AnalysisRefused& e) {
        text += "; no DFT phase: " + std::string(e.what());
    }
    return text;
}

}  // namespace stimresp::app
