#include "wave/Distortion.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "wave/detail/AnalysedSpan.h"

namespace stimresp::wave {
namespace {

double PowerDb(double ratioOfPowers) {
    return ratioOfPowers > 0.0 ? 10.0 * std::log10(ratioOfPowers)
                               : -std::numeric_limits<double>::infinity();
}

// The band's power of one signal beyond what its harmonics give: the energy of the bins
// 1 to lastBin (each with its mirror) over the records, less the fundamental, split into
// the harmonics' bins and the rest. Needs the whole spectrum, so it runs an FFT per record.
struct BandPowers {
    double beyondFundamental = 0;  // mean square: everything in the band but the fundamental
    double noisePerBin = 0;        // sigma^2 of the bins that are not harmonics
    int64_t noiseBins = 0;         // per record, both halves counted
    int64_t bandBins = 0;          // every bin of the band but DC, both halves counted
};

// FFTW's planner is not reentrant; its plans run on any thread.
std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

template <class Reader>
BandPowers MeasureBand(const detail::AnalysedSpan& span, int64_t lastBin, Reader read) {
    const int64_t samples = span.spanSamples;
    struct FreeFftw {
        void operator()(void* p) const { fftw_free(p); }
    };
    std::unique_ptr<double, FreeFftw> in(
        static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<size_t>(samples))));
    std::unique_ptr<fftw_complex, FreeFftw> out(static_cast<fftw_complex*>(
        fftw_malloc(sizeof(fftw_complex) * static_cast<size_t>(samples / 2 + 1))));
    fftw_plan plan = nullptr;
    {
        const std::lock_guard lock(PlannerMutex());
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(samples), in.get(), out.get(), FFTW_ESTIMATE);
    }
    BandPowers band;
    double noiseEnergy = 0.0;
    for (int64_t record = 0; record < span.records; ++record) {
        read(span.Begin(record), in.get());
        fftw_execute(plan);
        for (int64_t k = 1; k <= lastBin; ++k) {
            const fftw_complex& y = out.get()[k];
            const double weight = 2 * k == samples ? 1.0 : 2.0;
            const double energy =
                weight * (y[0] * y[0] + y[1] * y[1]) / static_cast<double>(samples);
            const bool harmonic = k % span.spanCycles == 0;
            if (k != span.spanCycles) {
                band.beyondFundamental += energy;
            }
            if (!harmonic) {
                noiseEnergy += energy;
            }
        }
    }
    {
        const std::lock_guard lock(PlannerMutex());
        fftw_destroy_plan(plan);
    }
    for (int64_t k = 1; k <= lastBin; ++k) {
        const int64_t halves = 2 * k == samples ? 1 : 2;
        band.bandBins += halves;
        if (k % span.spanCycles != 0) {
            band.noiseBins += halves;
        }
    }
    const double analysed = static_cast<double>(samples * span.records);
    band.beyondFundamental /= analysed;
    if (band.noiseBins > 0) {
        band.noisePerBin = noiseEnergy / static_cast<double>(band.noiseBins * span.records);
    }
    return band;
}

SignalDistortion Describe(const detail::SpanPowers& powers, const detail::AnalysedSpan& span,
                          double samplingFrequency, const BandPowers* band) {
    SignalDistortion d;
    const double fundamentalPower = powers.harmonicPower[1];
    d.fundamentalVolts = std::sqrt(2.0 * fundamentalPower);
    double harmonicPower = 0.0;
    for (int h = 2; h <= powers.harmonicsBelowHalfRate; ++h) {
        const double power = powers.harmonicPower[static_cast<size_t>(h)];
        harmonicPower += power;
        d.harmonics.push_back({h, std::sqrt(2.0 * power),
                               PowerDb(fundamentalPower > 0 ? power / fundamentalPower : 0)});
    }
    d.harmonicsAboveHalfRate =
        kHighestAnalysedHarmonic - std::max(1, powers.harmonicsBelowHalfRate);
    d.thd = fundamentalPower > 0.0 ? std::sqrt(harmonicPower / fundamentalPower) : 0.0;

    const auto samples = static_cast<double>(span.spanSamples);
    const double analysed = samples * static_cast<double>(span.records);
    double sigma2 = powers.noisePerBin;
    double beyondFundamental = powers.centredPower - fundamentalPower;
    // Bins of the band, both halves: all but DC up to half the rate.
    double bandBins = samples - 1.0;
    double bandHz = samplingFrequency / 2.0;
    if (band != nullptr) {
        sigma2 = band->noisePerBin;
        beyondFundamental = band->beyondFundamental;
        // The bins of the fundamental and the harmonics hold noise too: counted at the
        // level of the others.
        bandBins = static_cast<double>(band->bandBins);
        bandHz = samplingFrequency * (bandBins / 2.0) / samples;
    }
    const double noisePower = sigma2 * bandBins / samples;
    d.noiseRmsVolts = std::sqrt(noisePower);
    d.noiseDensity = bandHz > 0.0 ? std::sqrt(noisePower / bandHz) : 0.0;
    d.noisePerBinVolts = 2.0 * std::sqrt(sigma2) / std::sqrt(analysed);
    d.snrDb = PowerDb(noisePower > 0.0 ? fundamentalPower / noisePower
                                       : std::numeric_limits<double>::infinity());
    if (band == nullptr) {
        // Everything but the fundamental holds the harmonics. Over the whole band it is the
        // difference of two sums, which a signal cleaner than their rounding (the stimulus's
        // single-precision samples repeated buffer after buffer) can leave below the
        // harmonics' own sum or negative: THD+N is then the THD. (The band's sums are of
        // bins, never below their harmonics.)
        beyondFundamental = std::max(beyondFundamental, harmonicPower);
    }
    d.thdPlusNoise = fundamentalPower > 0.0
                         ? std::sqrt(std::max(0.0, beyondFundamental) / fundamentalPower)
                         : 0.0;
    d.thdPercent = 100.0 * d.thd;
    d.thdDb = PowerDb(d.thd * d.thd);
    d.thdPlusNoisePercent = 100.0 * d.thdPlusNoise;
    d.thdPlusNoiseDb = PowerDb(d.thdPlusNoise * d.thdPlusNoise);
    return d;
}

}  // namespace

DistortionResult AnalyseDistortion(const ResponseSetup& setup, std::span<const float> stimulus,
                                   std::span<const float> response, double bandwidthHz) {
    const detail::AnalysedSpan span = detail::PlanSpan(setup, stimulus.size(), response.size());
    DistortionResult result;
    result.analysedSamples = span.spanSamples * span.records;
    const double halfRate = setup.samplingFrequency / 2.0;
    const detail::SpanPowers responsePowers = detail::MeasurePowers(span, response);
    const detail::SpanPowers stimulusPowers = detail::MeasureStimulusPowers(span, stimulus);
    if (std::isfinite(bandwidthHz) && bandwidthHz > 0.0 && bandwidthHz < halfRate) {
        // Bins k at k fs / S Hz up to the bandwidth, the fundamental's bin at least.
        const auto lastBin = std::max<int64_t>(
            span.spanCycles,
            static_cast<int64_t>(std::floor(bandwidthHz * static_cast<double>(span.spanSamples) /
                                            setup.samplingFrequency)));
        const int64_t n = span.samplesPerBuffer;
        const BandPowers responseBand =
            MeasureBand(span, lastBin, [&](int64_t begin, double* into) {
                for (int64_t i = 0; i < span.spanSamples; ++i) {
                    into[i] = response[static_cast<size_t>(begin + i)];
                }
            });
        const BandPowers stimulusBand =
            MeasureBand(span, lastBin, [&](int64_t begin, double* into) {
                for (int64_t i = 0; i < span.spanSamples; ++i) {
                    into[i] = stimulus[static_cast<size_t>((begin + i) % n)];
                }
            });
        result.bandwidthHz = static_cast<double>(lastBin) * setup.samplingFrequency /
                             static_cast<double>(span.spanSamples);
        result.response = Describe(responsePowers, span, setup.samplingFrequency, &responseBand);
        result.stimulus = Describe(stimulusPowers, span, setup.samplingFrequency, &stimulusBand);
    } else {
        result.bandwidthHz = halfRate;
        result.response = Describe(responsePowers, span, setup.samplingFrequency, nullptr);
        result.stimulus = Describe(stimulusPowers, span, setup.samplingFrequency, nullptr);
    }
    return result;
}

const char* WindowName(const DistortionResult& result) {
    return result.windowed ? "Hann" : "rectangular (whole cycles)";
}

}  // namespace stimresp::wave
