#include "frontpanel/ParameterRules.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/NumberReading.h"
#include "common/NumberText.h"

namespace stimresp::frontpanel {
namespace {

using common::ReadLenientNumber;

bool FitsSingle(double reading) {
    return std::fabs(reading) <= static_cast<double>(std::numeric_limits<float>::max());
}

// A box with limits: a reading below or above them rewrites the box to the limit's text
// (set in replacement); the result is the box read again after that.
double ReadWithinLimits(std::string_view text, double minimum, double maximum,
                        std::optional<std::string>& replacement) {
    const double reading = ReadLenientNumber(text);
    if (reading > maximum) {
        replacement = common::ListOutputText(static_cast<float>(maximum));
    } else if (reading < minimum) {
        replacement = common::ListOutputText(static_cast<float>(minimum));
    }
    return replacement ? ReadLenientNumber(*replacement) : reading;
}

BoxDecision Refusal(ParameterBox box, float valueInForce) {
    BoxDecision d;
    d.box = box;
    d.refused = true;
    d.replacementText = ParameterBoxText(valueInForce);
    return d;
}

// Amplitude and offset: no limits, the text is never rewritten.
BoxDecision DecideLevelBox(ParameterBox box, std::string_view text, float valueInForce) {
    const double reading = ReadLenientNumber(text);
    if (!FitsSingle(reading)) {
        return Refusal(box, valueInForce);
    }
    BoxDecision d;
    d.box = box;
    d.storedValue = static_cast<float>(reading);
    d.followUps = {FollowUp::GenerateStimulus};
    return d;
}

}  // namespace

BoxDecision DecideAmplitudeBox(std::string_view text, const MeasurementState& state) {
    return DecideLevelBox(ParameterBox::Amplitude, text, state.StimulusParameters.Amplitude);
}

BoxDecision DecideOffsetBox(std::string_view text, const MeasurementState& state) {
    return DecideLevelBox(ParameterBox::Offset, text, state.StimulusParameters.Offset);
}

BoxDecision DecideCyclesBox(std::string_view text, const MeasurementState& state) {
    double reading = ReadLenientNumber(text);
    if (reading > 0 && !FitsSingle(reading)) {
        return Refusal(ParameterBox::Cycles, state.StimulusParameters.Cycles);
    }
    // A positive reading too small for single precision would store 0 cycles and divide
    // by zero in the actual frequency; it is taken as a reading of 0.
    if (reading > 0 && static_cast<float>(reading) == 0.0f) {
        reading = 0.0;
    }

    BoxDecision d;
    d.box = ParameterBox::Cycles;
    if (reading > 0) {
        d.aliasingWarning = reading >= static_cast<double>(state.NumberOfSamples()) / 2.0;
    } else {
        d.replacementText = "1";
        reading = 1.0;
    }
    const float cycles = static_cast<float>(reading);
    d.storedValue = cycles;
    d.actualFrequency =
        ComputeActualFrequency(state.SamplingFrequency, state.NumberOfSamples(), cycles);
    d.actualFrequencyText = common::DisplayText(*d.actualFrequency);
    d.followUps = {FollowUp::GenerateStimulus};
    return d;
}

BoxDecision DecideNumberOfSamplesBox(std::string_view text, const MeasurementState& state,
                                     char decimalSeparator) {
    BoxDecision d;
    d.box = ParameterBox::NumberOfSamples;
    // The box then reads 1 to 32766.
    const double limited =
        ReadWithinLimits(text, kMinNumberOfSamples, kMaxNumberOfSamples, d.replacementText);
    const float asSingle = static_cast<float>(limited);
    const float twiceCycles = NarrowToSingle(2.0 * state.StimulusParameters.Cycles);
    d.aliasingWarning = twiceCycles >= asSingle;

    const int16_t samples = *common::RoundHalfEvenToInt16(limited);
    d.storedValue = samples;
    d.actualFrequency =
        ComputeActualFrequency(state.SamplingFrequency, samples, state.StimulusParameters.Cycles);
    d.actualFrequencyText = common::PlainText(*d.actualFrequency, decimalSeparator);
    d.followUps = {FollowUp::ConfigureTasks, FollowUp::GenerateStimulus, FollowUp::ResetGrid};
    return d;
}

BoxDecision DecideSamplingFrequencyBox(std::string_view text, const MeasurementState& state,
                                       char decimalSeparator) {
    BoxDecision d;
    d.box = ParameterBox::SamplingFrequency;
    const double frequency =
        ReadWithinLimits(text, kMinSamplingFrequency, kMaxSamplingFrequency, d.replacementText);
    d.storedValue = frequency;
    d.actualFrequency =
        ComputeActualFrequency(frequency, state.NumberOfSamples(), state.StimulusParameters.Cycles);
    d.actualFrequencyText = common::PlainText(*d.actualFrequency, decimalSeparator);
    d.followUps = {FollowUp::ConfigureTasks};
    return d;
}

BoxDecision DecideBox(ParameterBox box, std::string_view text, const MeasurementState& state,
                      char decimalSeparator) {
    switch (box) {
        case ParameterBox::Amplitude:
            return DecideAmplitudeBox(text, state);
        case ParameterBox::Offset:
            return DecideOffsetBox(text, state);
        case ParameterBox::Cycles:
            return DecideCyclesBox(text, state);
        case ParameterBox::NumberOfSamples:
            return DecideNumberOfSamplesBox(text, state, decimalSeparator);
        case ParameterBox::SamplingFrequency:
            return DecideSamplingFrequencyBox(text, state, decimalSeparator);
    }
    return {};
}

void ApplyDecision(const BoxDecision& decision, MeasurementState& state) {
    if (decision.refused) {
        return;
    }
    auto& stimulus = state.StimulusParameters;
    switch (decision.box) {
        case ParameterBox::Amplitude:
            stimulus.Amplitude = std::get<float>(decision.storedValue);
            break;
        case ParameterBox::Offset:
            stimulus.Offset = std::get<float>(decision.storedValue);
            break;
        case ParameterBox::Cycles:
            stimulus.Cycles = std::get<float>(decision.storedValue);
            break;
        case ParameterBox::NumberOfSamples:
            state.SetNumberOfSamples(std::get<int16_t>(decision.storedValue));
            break;
        case ParameterBox::SamplingFrequency:
            state.SamplingFrequency = std::get<double>(decision.storedValue);
            break;
    }
    if (decision.actualFrequency) {
        stimulus.ActualFrequency = *decision.actualFrequency;
    }
}

std::string ParameterBoxText(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

MeasurementState ReadInitialState(const ParameterBoxTexts& texts) {
    const auto single = [](const std::string& text) {
        const double reading = ReadLenientNumber(text);
        if (!FitsSingle(reading)) {
            throw std::invalid_argument("start-up value out of range: " + text);
        }
        return static_cast<float>(reading);
    };
    MeasurementState state;
    state.StimulusParameters.Amplitude = single(texts.amplitude);
    state.StimulusParameters.Cycles = single(texts.cycles);
    state.StimulusParameters.Offset = single(texts.offset);
    const auto samples = common::RoundHalfEvenToInt16(ReadLenientNumber(texts.numberOfSamples));
    if (!samples || *samples < kMinNumberOfSamples || *samples > kMaxNumberOfSamples) {
        throw std::invalid_argument("start-up sample count out of range: " + texts.numberOfSamples);
    }
    state.SetNumberOfSamples(*samples);
    state.SamplingFrequency = ReadLenientNumber(texts.samplingFrequency);
    state.RecomputeActualFrequency();
    return state;
}

}  // namespace stimresp::frontpanel
