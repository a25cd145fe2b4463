#pragma once
// The rules by which the five parameter boxes are read back into the measurement state
// when they lose focus. Each rule takes the box text and the current state and decides,
// without touching either, what the handler does, in this order:
//   1. replace the box text (replacementText), when set;
//   2. show the modal message (aliasing warning or refusal), when set; the handler goes
//      on after it is closed, except after a refusal, which ends the handler;
//   3. ApplyDecision: store the value (the sample count also reallocates both arrays)
//      and the new ActualFrequency;
//   4. show actualFrequencyText in ActualFrequencyTextBox, when set;
//   5. run the follow-ups in the order listed.
// Window thread only, like the state itself.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frontpanel/MeasurementState.h"

namespace stimresp::frontpanel {

inline constexpr std::string_view kAliasingWarning =
    "Warning: Aliasing will occur with this value!";
inline constexpr std::string_view kValueOutOfRange = "Value out of range.";

enum class ParameterBox { Amplitude, Offset, Cycles, NumberOfSamples, SamplingFrequency };

enum class FollowUp { ConfigureTasks, GenerateStimulus, ResetGrid };

struct BoxDecision {
    ParameterBox box = ParameterBox::Amplitude;
    std::optional<std::string> replacementText;
    bool aliasingWarning = false;
    // The reading cannot be stored (beyond the single-precision range): the box text goes
    // back to the value in force, "Value out of range." is shown, and nothing else happens.
    bool refused = false;
    // float for amplitude, offset and cycles; int16_t samples; double sampling frequency.
    // Empty when refused.
    std::variant<std::monostate, float, int16_t, double> storedValue;
    std::optional<float> actualFrequency;
    std::optional<std::string> actualFrequencyText;
    std::vector<FollowUp> followUps;
};

// decimalSeparator is the user's locale separator, used where the actual frequency is
// shown in the plain form (after a change of samples or sampling frequency).
BoxDecision DecideAmplitudeBox(std::string_view text, const MeasurementState& state);
BoxDecision DecideOffsetBox(std::string_view text, const MeasurementState& state);
BoxDecision DecideCyclesBox(std::string_view text, const MeasurementState& state);
BoxDecision DecideNumberOfSamplesBox(std::string_view text, const MeasurementState& state,
                                     char decimalSeparator);
BoxDecision DecideSamplingFrequencyBox(std::string_view text, const MeasurementState& state,
                                       char decimalSeparator);

// The rule of `box` on text: one of the five above.
BoxDecision DecideBox(ParameterBox box, std::string_view text, const MeasurementState& state,
                      char decimalSeparator);

// Stores what the decision says; does nothing for a refused decision.
void ApplyDecision(const BoxDecision& decision, MeasurementState& state);

// The text a parameter box shows for a stored single value: the shortest text that reads
// back to the same value (used to put back the value in force after a refusal).
std::string ParameterBoxText(float value);

// The five box texts as the window holds them at start-up.
struct ParameterBoxTexts {
    std::string amplitude = "1";
    std::string cycles = "1";
    std::string offset = "0";
    std::string numberOfSamples = "1000";
    std::string samplingFrequency = "50000";
};

// Start-up reading: all five boxes read without the limits (the design defaults lie
// inside them), both arrays allocated, ActualFrequency computed. The caller then shows
// DisplayText(ActualFrequency) and runs GenerateStimulus and ConfigureTasks.
// Throws std::invalid_argument when a start-up text gives a sample count outside 1 to
// 32766 or a value beyond the single range, which the window's design texts never do.
MeasurementState ReadInitialState(const ParameterBoxTexts& texts);

}  // namespace stimresp::frontpanel
