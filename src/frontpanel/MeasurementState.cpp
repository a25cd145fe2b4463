#include "frontpanel/MeasurementState.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace stimresp::frontpanel {

MeasurementState::MeasurementState() {
    SetNumberOfSamples(m_numberOfSamples);
}

void MeasurementState::SetNumberOfSamples(int16_t n) {
    if (n < kMinNumberOfSamples || n > kMaxNumberOfSamples) {
        throw std::invalid_argument("number of samples outside 1 to 32766");
    }
    m_numberOfSamples = n;
    m_inputData.assign(static_cast<size_t>(n), 0.0f);
    m_outputData.assign(static_cast<size_t>(n), 0.0f);
}

void MeasurementState::RecomputeActualFrequency() {
    StimulusParameters.ActualFrequency =
        ComputeActualFrequency(SamplingFrequency, m_numberOfSamples, StimulusParameters.Cycles);
}

float ComputeActualFrequency(double samplingFrequency, int16_t numberOfSamples, float cycles) {
    const double samplesPerCycle =
        static_cast<double>(numberOfSamples) / static_cast<double>(cycles);
    return NarrowToSingle(samplingFrequency / samplesPerCycle);
}

float NarrowToSingle(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(value)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (value > kMax) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -kMax) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

}  // namespace stimresp::frontpanel
