// stimresp stimulus: the stimulus samples that the front panel would synthesise for the
// given parameter texts, read by the same box rules as the window.
#include <array>
#include <ostream>
#include <stdexcept>
#include <string>

#include "app/Options.h"
#include "app/Verbs.h"
#include "common/NumberText.h"
#include "frontpanel/ParameterRules.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app {
namespace {

constexpr std::array<OptionSpec, 4> kOptions = {{
    {"samples", "N", "number of samples, 1 to 32766 (default 1000)"},
    {"cycles", "C", "sine periods in the wave, may be fractional (default 1)"},
    {"amplitude", "A", "peak amplitude in volts (default 1)"},
    {"offset", "O", "offset in volts (default 0)"},
}};
constexpr std::string_view kSummary =
    "Prints the stimulus samples 0 to N-1, one value a line, in the text-file form.\n"
    "Values are read like the front panel's boxes: the longest leading number, \".\" as\n"
    "decimal point; out-of-range counts are limited as the panel limits them (noted on\n"
    "stderr), and the aliasing warning goes to stderr.";

// Runs one box rule as the window's handler would, reporting on err what the window
// would show. Returns false when the value was refused.
bool ApplyBox(const frontpanel::BoxDecision& decision, std::string_view option,
              std::string_view text, bool reportWarning, frontpanel::MeasurementState& state,
              std::ostream& err) {
    if (decision.refused) {
        err << "stimresp stimulus: --" << option << " " << text << ": "
            << frontpanel::kValueOutOfRange << "\n";
        return false;
    }
    if (decision.replacementText) {
        err << "note: --" << option << " " << text << " taken as " << *decision.replacementText
            << "\n";
    }
    if (decision.aliasingWarning && reportWarning) {
        err << frontpanel::kAliasingWarning << "\n";
    }
    frontpanel::ApplyDecision(decision, state);
    return true;
}

}  // namespace

int RunStimulusVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto parsed = ParseVerbOptions("stimulus", args, kOptions, err);
    if (!parsed) {
        return 2;
    }
    const ParsedOptions& options = *parsed;
    if (options.help) {
        out << HelpText("stimulus", "[--samples N] [--cycles C] [--amplitude A] [--offset O]",
                        kSummary, kOptions);
        return 0;
    }

    frontpanel::MeasurementState state = frontpanel::ReadInitialState({});
    // Samples before cycles, so that the aliasing test of the cycles sees the final count;
    // the count's own warning is reported only when the cycles are left as they are.
    if (const auto text = options.Value("samples")) {
        const auto d = frontpanel::DecideNumberOfSamplesBox(*text, state, '.');
        if (!ApplyBox(d, "samples", *text, !options.Has("cycles"), state, err)) {
            return 2;
        }
    }
    if (const auto text = options.Value("cycles")) {
        if (!ApplyBox(frontpanel::DecideCyclesBox(*text, state), "cycles", *text, true, state,
                      err)) {
            return 2;
        }
    }
    if (const auto text = options.Value("amplitude")) {
        if (!ApplyBox(frontpanel::DecideAmplitudeBox(*text, state), "amplitude", *text, true, state,
                      err)) {
            return 2;
        }
    }
    if (const auto text = options.Value("offset")) {
        if (!ApplyBox(frontpanel::DecideOffsetBox(*text, state), "offset", *text, true, state,
                      err)) {
            return 2;
        }
    }

    wave::GenerateStimulus(state.StimulusParameters, state.OutputData(), state.NumberOfSamples());
    std::string text;
    text.reserve(state.OutputData().size() * 12);
    for (float v : state.OutputData()) {
        text += common::ListOutputText(v);
        text += '\n';
    }
    out << text;
    return 0;
}

}  // namespace stimresp::app
