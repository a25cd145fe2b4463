#pragma once
// The samples of a run that the analyses of one measurement look at: the whole cycles after
// the settling part, record by record (see ResponseAnalysis.h for the rule), and the powers
// of the harmonics and of the rest over them. Shared by the gain-and-phase and the
// distortion analyses, so both look at the same samples and count the noise alike.
//
// Pure computation, no state; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wave/ResponseAnalysis.h"

namespace stimresp::wave::detail {

struct AnalysedSpan {
    int64_t samplesPerBuffer = 0;  // N
    double cyclesPerSample = 0;    // nu = Cycles / N
    // A buffer of whole cycles makes the run one record; otherwise every buffer is one.
    bool continuous = false;
    int64_t recordLength = 0;
    int64_t records = 0;
    int64_t unitSamples = 0;  // the fewest samples that hold whole cycles
    int64_t unitCycles = 0;
    int64_t unitsPerRecord = 0;
    int64_t spanSamples = 0;  // analysed in each record: the last unitsPerRecord units
    int64_t spanCycles = 0;

    // Index in the response of the first analysed sample of a record.
    int64_t Begin(int64_t record) const {
        return record * recordLength + recordLength - spanSamples;
    }
};

// The span of a run of responseSamples samples. Checks the setup as AnalyseResponse
// documents and throws std::invalid_argument with the user's message where it does not fit.
AnalysedSpan PlanSpan(const ResponseSetup& setup, size_t stimulusSamples, size_t responseSamples);

inline constexpr int kHighestHarmonic = 10;

// Powers over the analysed samples of one signal, mean squares in V^2 averaged over the
// records (a sine of amplitude A has the power A^2 / 2).
struct SpanPowers {
    // harmonicPower[h] for h = 1 (the fundamental) to the highest harmonic below half the
    // rate (harmonicsBelowHalfRate of them); [0] unused.
    std::vector<double> harmonicPower;
    int harmonicsBelowHalfRate = 0;
    double centredPower = 0;  // everything but the mean
    // The noise: the power per transform bin of what is left after the mean, the
    // fundamental and the harmonics below half the rate (and their mirrors) are taken out,
    // as a mean square per sample (sigma^2 of white noise). 0 when no bin is left.
    double noisePerBin = 0;
    int64_t residualBinsPerRecord = 0;
};

// The powers of the signal whose sample i of the run is signal(i): `response[i]` for the
// response, the stimulus played at the sample's place in its buffer for the stimulus.
SpanPowers MeasurePowers(const AnalysedSpan& span, std::span<const float> response,
                         int highestHarmonic = kHighestHarmonic);
SpanPowers MeasureStimulusPowers(const AnalysedSpan& span, std::span<const float> stimulus,
                                 int highestHarmonic = kHighestHarmonic);

}  // namespace stimresp::wave::detail
