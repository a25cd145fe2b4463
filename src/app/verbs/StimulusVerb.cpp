// stimresp stimulus: the stimulus samples that the front panel would synthesise for the
// given parameter texts, read by the same box rules as the window.
#include <optional>
#include <ostream>
#include <string>

#include "app/ParameterOptions.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "common/NumberText.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app {

int RunStimulusVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    VerbCommand command(
        "stimulus",
        "Prints the stimulus samples 0 to N-1, one value a line, in the text-file form.\n"
        "Each value must be a number (\".\" as decimal point); it is then read like the\n"
        "front panel's box, and the aliasing warning goes to stderr. A value the box would\n"
        "replace by its limit is refused, naming the range (\"--samples 40000 is out of\n"
        "range: 1 to 32766\").");
    std::optional<std::string> samples;
    std::optional<std::string> cycles;
    std::optional<std::string> amplitude;
    std::optional<std::string> offset;
    command.AddNumberOption("--samples", samples, "N",
                            "number of samples, 1 to 32766 (default 1000)");
    command.AddNumberOption("--cycles", cycles, "C",
                            "sine periods in the wave, may be fractional (default 1)");
    command.AddNumberOption("--amplitude", amplitude, "A", "peak amplitude in volts (default 1)");
    command.AddNumberOption("--offset", offset, "O", "offset in volts (default 0)");
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }

    frontpanel::MeasurementState state = frontpanel::ReadInitialState({});
    // Samples before cycles, so that the aliasing test of the cycles sees the final count;
    // the count's own warning is reported only when the cycles are left as they are.
    if (samples) {
        const auto d = frontpanel::DecideNumberOfSamplesBox(*samples, state, '.');
        if (!ApplyParameterOption("stimulus", d, "samples", *samples, !cycles, state, err)) {
            return 2;
        }
    }
    if (cycles && !ApplyParameterOption("stimulus", frontpanel::DecideCyclesBox(*cycles, state),
                                        "cycles", *cycles, true, state, err)) {
        return 2;
    }
    if (amplitude &&
        !ApplyParameterOption("stimulus", frontpanel::DecideAmplitudeBox(*amplitude, state),
                              "amplitude", *amplitude, true, state, err)) {
        return 2;
    }
    if (offset && !ApplyParameterOption("stimulus", frontpanel::DecideOffsetBox(*offset, state),
                                        "offset", *offset, true, state, err)) {
        return 2;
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
