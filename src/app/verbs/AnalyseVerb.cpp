// stimresp analyse: the crest and phase analysis of a response file against a stimulus
// file, with the phase formula the analysis sheet would receive and the gain.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/ParameterOptions.h"
#include "app/SampleFile.h"
#include "app/SharedOptions.h"
#include "app/SignalCycles.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "app/report/Readout.h"
#include "common/NumberText.h"
#include "frontpanel/MeasurementState.h"
#include "frontpanel/ParameterRules.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app {
namespace {

constexpr std::string_view kDescription =
    "Finds the crests of both signals, builds the phase-shift formula of the analysis\n"
    "sheet (N = the number of lines), and prints the crest positions (1-based sample\n"
    "numbers), the formula, the phase in degrees that the formula gives (2 decimals), and\n"
    "the gain (4 significant digits; every digit in JSON) as\n"
    "half the peak-to-peak response over half the peak-to-peak stimulus, and the stimulus\n"
    "frequency (6 significant digits): --rate over the samples per cycle. A constant\n"
    "stimulus has no gain (\"undefined\", null in JSON); no crest in either signal gives\n"
    "the formula \"#ERR\" and no phase. --cycles and --rate are read like the front panel's\n"
    "boxes, as stimulus reads them, and a value outside a box's limits is refused. \"-\" as\n"
    "--ai or --ao is the standard input (./- names a file called \"-\").\n"
    "\n"
    "The formula expects the response one sample period late, as on a board whose output\n"
    "converter latches a sample on the clock edge after it was loaded (the simulated\n"
    "board does): it takes one sample off every response crest and counts a response\n"
    "behind the stimulus as positive. Identical files, a response without any delay,\n"
    "therefore give -360 degrees divided by the samples per cycle (-1.8 for 1000 samples\n"
    "of 5 cycles); a response one sample late gives 0.\n"
    "The files do not say their cycles: a stimulus that shows another count than --cycles\n"
    "is refused (\"the stimulus shows 20 cycles; pass --cycles 20\"), so is --samples N\n"
    "when the files hold another count, and crest counts of the two signals that differ\n"
    "are warned of on stderr, with the DFT phase beside.";

double HalfPeakToPeak(std::span<const float> values) {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return (static_cast<double>(*hi) - static_cast<double>(*lo)) / 2.0;
}

std::string TextList(const std::vector<float>& values) {
    if (values.empty()) {
        return "none";
    }
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) {
            text += ' ';
        }
        text += common::FormulaNumberText(values[i]);
    }
    return text;
}

}  // namespace

int RunAnalyseVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    VerbCommand command("analyse", kDescription);
    std::optional<std::string> aiPath;
    std::optional<std::string> aoPath;
    std::optional<std::string> cycles;
    bool json = false;
    command.AddTextOption("--ai", aiPath, "FILE", "response file (analog input), one value a line")
        ->required();
    command
        .AddTextOption("--ao", aoPath, "FILE", "stimulus file (analog output), one value a line")
        ->required();
    command.AddNumberOption("--cycles", cycles, "C",
                            "sine periods in the stimulus wave (default 1)");
    std::optional<std::string> rate;
    command.AddNumberOption("--rate", rate, "HZ", "sampling frequency in Hz (default 50000)");
    std::optional<std::string> samples;
    command.AddNumberOption("--samples", samples, "N",
                            "the number of samples; the files must hold as many values");
    AddJsonFlag(command.Cli(), json);
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }

    std::vector<float> response;
    std::vector<float> stimulus;
    try {
        SamplePair pair = ReadSamplePair(*aiPath, *aoPath, frontpanel::kMaxNumberOfSamples);
        response = std::move(pair.response);
        stimulus = std::move(pair.stimulus);
    } catch (const std::runtime_error& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }

    if (const auto problem = SampleCountProblem(samples, response.size())) {
        command.ReportUsageError(*problem, err);
        return 2;
    }
    // The rate and the cycles go through the panel's rules against the files' sample count.
    frontpanel::MeasurementState state = frontpanel::ReadInitialState({});
    state.SetNumberOfSamples(static_cast<int16_t>(response.size()));
    state.RecomputeActualFrequency();
    if (rate &&
        !ApplyParameterOption("analyse", frontpanel::DecideSamplingFrequencyBox(*rate, state, '.'),
                              "rate", *rate, true, state, err)) {
        return 2;
    }
    if (cycles && !ApplyParameterOption("analyse", frontpanel::DecideCyclesBox(*cycles, state),
                                        "cycles", *cycles, true, state, err)) {
        return 2;
    }

    if (const auto problem = CyclesProblem(stimulus, state.StimulusParameters.Cycles)) {
        command.ReportUsageError(*problem, err);
        return 2;
    }
    const auto n = static_cast<int16_t>(response.size());
    const wave::PhaseAnalysis analysis =
        wave::AnalysePhase(response, stimulus, state.StimulusParameters, n);
    if (const auto warning =
            CrestCountWarning(analysis, stimulus, response, state.StimulusParameters.Cycles)) {
        err << "warning: " << *warning << "\n";
    }
    const double stimulusSwing = HalfPeakToPeak(stimulus);
    const bool hasGain = stimulusSwing > 0;
    const double gain = hasGain ? HalfPeakToPeak(response) / stimulusSwing : 0.0;

    if (json) {
        nlohmann::ordered_json result;
        result["response_crests"] = analysis.responseCrests;
        result["stimulus_crests"] = analysis.stimulusCrests;
        result["phase_formula"] = analysis.formula;
        result["phase_degrees"] = analysis.phaseDegrees
                                      ? nlohmann::ordered_json(*analysis.phaseDegrees)
                                      : nlohmann::ordered_json(nullptr);
        result["gain"] = hasGain ? nlohmann::ordered_json(gain) : nlohmann::ordered_json(nullptr);
        result["frequency_hz"] = state.StimulusParameters.ActualFrequency;
        out << result.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << "\n";
    } else {
        out << "samples:          " << n << "\n"
            << "response crests:  " << TextList(analysis.responseCrests) << "\n"
            << "stimulus crests:  " << TextList(analysis.stimulusCrests) << "\n"
            << "phase formula:    " << analysis.formula << "\n"
            << "phase (degrees):  "
            << (analysis.phaseDegrees ? DegreesText(*analysis.phaseDegrees) : "none (no crest)")
            << "\n"
            << "gain:             " << (hasGain ? GainText(gain) : "undefined") << "\n"
            << "frequency (Hz):   " << FrequencyText(state.StimulusParameters.ActualFrequency)
            << "\n";
    }
    return 0;
}

}  // namespace stimresp::app
