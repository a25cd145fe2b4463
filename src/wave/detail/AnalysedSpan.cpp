#include "wave/detail/AnalysedSpan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/NumberText.h"

namespace stimresp::wave::detail {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

void Check(bool condition, const std::string& message,
           RefusalReason reason = RefusalReason::BadSetup) {
    if (!condition) {
        throw AnalysisRefused(reason, message);
    }
}

// Whole cycles in `samples` samples at nu cycles per sample, within the tolerance; 0 when
// not.
int64_t WholeCyclesIn(int64_t samples, double nu) {
    return WholeCycles(static_cast<double>(samples) * nu);
}

// Goertzel recurrences of up to kHighestHarmonic bins side by side, so the compiler keeps
// them in vector lanes: s = x + c s1 - s2 per sample and bin.
struct Goertzel {
    std::array<double, kHighestHarmonic> coefficient{};
    std::array<double, kHighestHarmonic> s1{};
    std::array<double, kHighestHarmonic> s2{};

    void Add(double x) {
        for (int h = 0; h < kHighestHarmonic; ++h) {
            const double s = x + coefficient[h] * s1[h] - s2[h];
            s2[h] = s1[h];
            s1[h] = s;
        }
    }
    // |Y|^2 of bin h after the record.
    double Norm(int h) const {
        return s1[h] * s1[h] + s2[h] * s2[h] - coefficient[h] * s1[h] * s2[h];
    }
};

// Reads the response sample by sample from a place in the run.
struct ResponseReader {
    std::span<const float> response;
    int64_t next = 0;
    void Start(int64_t first) { next = first; }
    double Next() { return response[static_cast<size_t>(next++)]; }
};

// Reads the stimulus as played: the sample at its place in its buffer.
struct StimulusReader {
    std::span<const float> stimulus;
    int64_t place = 0;
    void Start(int64_t first) { place = first % static_cast<int64_t>(stimulus.size()); }
    double Next() {
        const double x = stimulus[static_cast<size_t>(place)];
        if (++place == static_cast<int64_t>(stimulus.size())) {
            place = 0;
        }
        return x;
    }
};

template <class Reader>
SpanPowers Measure(const AnalysedSpan& span, int highestHarmonic, Reader reader) {
    SpanPowers powers;
    const int64_t samples = span.spanSamples;
    const int most = std::clamp(highestHarmonic, 1, kHighestHarmonic);
    // Harmonic h sits in bin h * spanCycles of the record's transform; it is below half the
    // rate while twice that bin is below the record's length. The fundamental always
    // counts (at or above half the rate it is flagged aliasing; its bin is folded).
    int below = 1;
    while (below < most && 2 * (below + 1) * span.spanCycles < samples) {
        ++below;
    }
    powers.harmonicsBelowHalfRate = below;
    powers.harmonicPower.assign(static_cast<size_t>(below) + 1, 0.0);

    int64_t takenBins = 0;
    std::array<int64_t, kHighestHarmonic> bins{};
    for (int h = 1; h <= below; ++h) {
        const int64_t bin = (h * span.spanCycles) % samples;
        bins[static_cast<size_t>(h - 1)] = bin;
        takenBins += 2 * bin == samples ? 1 : 2;
    }
    powers.residualBinsPerRecord = samples - 1 - takenBins;

    double centredEnergy = 0.0;
    double residualEnergy = 0.0;
    for (int64_t record = 0; record < span.records; ++record) {
        const int64_t begin = span.Begin(record);
        Goertzel goertzel;
        for (int h = 0; h < below; ++h) {
            goertzel.coefficient[static_cast<size_t>(h)] =
                2.0 * std::cos(kTwoPi * static_cast<double>(bins[static_cast<size_t>(h)]) /
                               static_cast<double>(samples));
        }
        double sum = 0.0;
        double squares = 0.0;
        reader.Start(begin);
        for (int64_t i = 0; i < samples; ++i) {
            const double x = reader.Next();
            sum += x;
            squares += x * x;
            goertzel.Add(x);
        }
        const double recordCentred =
            std::max(0.0, squares - sum * sum / static_cast<double>(samples));
        centredEnergy += recordCentred;
        double taken = 0.0;
        for (int h = 1; h <= below; ++h) {
            const int64_t bin = bins[static_cast<size_t>(h - 1)];
            const double weight = 2 * bin == samples ? 1.0 : 2.0;
            const double energy =
                weight * std::max(0.0, goertzel.Norm(h - 1)) / static_cast<double>(samples);
            powers.harmonicPower[static_cast<size_t>(h)] += energy;
            taken += energy;
        }
        residualEnergy += std::max(0.0, recordCentred - taken);
    }
    const double analysed = static_cast<double>(samples * span.records);
    for (double& power : powers.harmonicPower) {
        power /= analysed;
    }
    powers.centredPower = centredEnergy / analysed;
    if (powers.residualBinsPerRecord > 0) {
        powers.noisePerBin =
            residualEnergy / static_cast<double>(powers.residualBinsPerRecord * span.records);
    }
    return powers;
}

}  // namespace

AnalysedSpan PlanSpan(const ResponseSetup& setup, size_t stimulusSamples, size_t responseSamples) {
    const int64_t n = setup.samplesPerBuffer;
    Check(n >= 1, "The number of samples must be at least 1.");
    Check(std::isfinite(setup.samplingFrequency) && setup.samplingFrequency > 0.0,
          "The sampling frequency must be a positive number.");
    Check(std::isfinite(setup.cycles) && setup.cycles > 0.0,
          "The number of cycles must be a positive number.");
    Check(std::isfinite(setup.settleCycles) && setup.settleCycles >= 0.0,
          "The settling part must be 0 or more cycles.");
    Check(setup.outputLatencySamples >= 0, "The output latency must be 0 or more samples.");
    Check(std::cmp_equal(stimulusSamples, n),
          "The stimulus has " + std::to_string(stimulusSamples) + " samples where a buffer has " +
              std::to_string(n) + ".");
    Check(responseSamples != 0 && responseSamples % static_cast<size_t>(n) == 0,
          "The response of " + std::to_string(responseSamples) +
              " samples is not a whole number of buffers of " + std::to_string(n) + ".");

    AnalysedSpan span;
    span.samplesPerBuffer = n;
    span.cyclesPerSample = setup.cycles / static_cast<double>(n);
    const double nu = span.cyclesPerSample;
    const int64_t bufferCycles = WholeCyclesIn(n, nu);
    span.continuous = bufferCycles != 0;
    if (span.continuous) {
        // Exactly the whole cycles the buffer holds: C cycles in N samples repeat after
        // N / gcd(N, C) samples. A search by tolerance could stop at a shorter run that holds
        // nearly whole cycles and analyse a span that is off the stimulus.
        const int64_t common = std::gcd(n, bufferCycles);
        span.unitSamples = n / common;
        span.unitCycles = bufferCycles / common;
    } else {
        for (int64_t p = 1; p <= n && span.unitCycles == 0; ++p) {
            span.unitCycles = WholeCyclesIn(p, nu);
            span.unitSamples = p;
        }
    }
    Check(span.unitCycles != 0,
          "A buffer of " + std::to_string(n) + " samples at " + common::ShortestText(setup.cycles) +
              " cycles holds no whole number of cycles, which the transform needs.",
          RefusalReason::NoWholeCycles);
    // One sample holding whole cycles: every sample sees the same phase of the sine.
    Check(span.unitSamples > 1,
          "The stimulus frequency is a whole multiple of the sampling rate: the sampled "
          "stimulus does not change.",
          RefusalReason::ConstantStimulus);

    const auto total = static_cast<int64_t>(responseSamples);
    const int64_t buffers = total / n;
    span.recordLength = span.continuous ? total : n;
    span.records = span.continuous ? 1 : buffers;
    const double settleSamples =
        std::ceil(setup.settleCycles * static_cast<double>(n) / setup.cycles - 1e-9);
    const int64_t settle = settleSamples >= static_cast<double>(span.recordLength)
                               ? span.recordLength
                               : static_cast<int64_t>(settleSamples);
    span.unitsPerRecord = (span.recordLength - settle) / span.unitSamples;
    Check(span.unitsPerRecord >= 1,
          "After the settling part of " + common::ShortestText(setup.settleCycles) +
              " cycles no whole cycle is left to analyse: the " +
              (span.continuous ? std::string("run") : std::string("buffer")) + " holds " +
              common::ShortestText(setup.cycles *
                                   static_cast<double>(span.continuous ? buffers : 1)) +
              " cycles.",
          RefusalReason::NothingAfterSettling);
    span.spanSamples = span.unitsPerRecord * span.unitSamples;
    span.spanCycles = span.unitsPerRecord * span.unitCycles;
    return span;
}

SpanPowers MeasurePowers(const AnalysedSpan& span, std::span<const float> response,
                         int highestHarmonic) {
    return Measure(span, highestHarmonic, ResponseReader{response});
}

SpanPowers MeasureStimulusPowers(const AnalysedSpan& span, std::span<const float> stimulus,
                                 int highestHarmonic) {
    return Measure(span, highestHarmonic, StimulusReader{stimulus});
}

}  // namespace stimresp::wave::detail
