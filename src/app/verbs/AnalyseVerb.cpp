// stimresp analyse: the crest and phase analysis of a response file against a stimulus
// file, with the phase formula the analysis sheet would receive and the gain.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/SampleFile.h"
#include "app/Verbs.h"
#include "common/NumberText.h"
#include "frontpanel/MeasurementState.h"
#include "frontpanel/ParameterRules.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app {
namespace {

constexpr std::array<OptionSpec, 4> kOptions = {{
    {"ai", "FILE", "response file (analog input), one value a line"},
    {"ao", "FILE", "stimulus file (analog output), one value a line"},
    {"cycles", "C", "sine periods in the stimulus wave (default 1)"},
    {"json", "", "print one JSON object instead of text"},
}};
constexpr std::string_view kSummary =
    "Finds the crests of both signals, builds the phase-shift formula of the analysis\n"
    "sheet (N = the number of lines), and prints the crest positions (1-based sample\n"
    "numbers), the formula, the phase in degrees that the formula gives, and the gain as\n"
    "half the peak-to-peak response over half the peak-to-peak stimulus. A constant\n"
    "stimulus has no gain (\"undefined\", null in JSON); no crest in either signal gives\n"
    "the formula \"#ERR\" and no phase.";

double HalfPeakToPeak(std::span<const float> values) {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return (static_cast<double>(*hi) - static_cast<double>(*lo)) / 2.0;
}

template <typename T>
std::string JsonNumber(T value) {
    std::array<char, 40> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Fifteen significant digits, as a spreadsheet shows a computed value.
std::string SheetNumber(double value) {
    std::array<char, 40> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 15);
    return std::string(buffer.data(), result.ptr);
}

std::string JsonString(std::string_view s) {
    std::string text = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            text += '\\';
        }
        text += c;
    }
    return text + "\"";
}

std::string JsonArray(const std::vector<float>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) {
            text += ", ";
        }
        text += JsonNumber(values[i]);
    }
    return text + "]";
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
    const auto parsed = ParseVerbOptions("analyse", args, kOptions, err);
    if (!parsed) {
        return 2;
    }
    const ParsedOptions& options = *parsed;
    if (!options.help && (!options.Has("ai") || !options.Has("ao"))) {
        ReportUsageError("analyse", "both --ai and --ao are needed", err);
        return 2;
    }
    if (options.help) {
        out << HelpText("analyse", "--ai FILE --ao FILE [--cycles C] [--json]", kSummary, kOptions);
        return 0;
    }

    const std::string aiPath = *options.Value("ai");
    const std::string aoPath = *options.Value("ao");
    std::vector<float> response;
    std::vector<float> stimulus;
    try {
        response = ReadSampleFile(aiPath, frontpanel::kMaxNumberOfSamples);
        stimulus = ReadSampleFile(aoPath, frontpanel::kMaxNumberOfSamples);
        if (response.size() != stimulus.size()) {
            throw std::runtime_error(aiPath + " has " + std::to_string(response.size()) +
                                     " lines but " + aoPath + " has " +
                                     std::to_string(stimulus.size()));
        }
    } catch (const std::runtime_error& e) {
        err << "stimresp analyse: " << e.what() << "\n";
        return 2;
    }

    // The cycles are read like the panel's box, against the files' sample count.
    frontpanel::MeasurementState state;
    state.SetNumberOfSamples(static_cast<int16_t>(response.size()));
    if (const auto text = options.Value("cycles")) {
        const auto decision = frontpanel::DecideCyclesBox(*text, state);
        if (decision.refused) {
            err << "stimresp analyse: --cycles " << *text << ": " << frontpanel::kValueOutOfRange
                << "\n";
            return 2;
        }
        frontpanel::ApplyDecision(decision, state);
    }

    const auto n = static_cast<int16_t>(response.size());
    const wave::PhaseAnalysis analysis =
        wave::AnalysePhase(response, stimulus, state.StimulusParameters, n);
    const double stimulusSwing = HalfPeakToPeak(stimulus);
    const bool hasGain = stimulusSwing > 0;
    const std::string gainNumber =
        hasGain ? JsonNumber(HalfPeakToPeak(response) / stimulusSwing) : std::string();

    if (options.Has("json")) {
        out << "{\"response_crests\": " << JsonArray(analysis.responseCrests)
            << ", \"stimulus_crests\": " << JsonArray(analysis.stimulusCrests)
            << ", \"phase_formula\": " << JsonString(analysis.formula) << ", \"phase_degrees\": "
            << (analysis.phaseDegrees ? JsonNumber(*analysis.phaseDegrees) : "null")
            << ", \"gain\": " << (hasGain ? gainNumber : "null") << "}\n";
    } else {
        out << "samples:          " << n << "\n"
            << "response crests:  " << TextList(analysis.responseCrests) << "\n"
            << "stimulus crests:  " << TextList(analysis.stimulusCrests) << "\n"
            << "phase formula:    " << analysis.formula << "\n"
            << "phase (degrees):  "
            << (analysis.phaseDegrees ? SheetNumber(*analysis.phaseDegrees) : "none (no crest)")
            << "\n"
            << "gain:             " << (hasGain ? gainNumber : "undefined") << "\n";
    }
    return 0;
}

}  // namespace stimresp::app
