#include "wave/ResponseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "common/NumberText.h"
#include "wave/detail/AnalysedSpan.h"

namespace stimresp::wave {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// The phasors of one whole-cycle unit.
struct Unit {
    std::complex<double> response;
    std::complex<double> stimulus;
};

double Degrees(std::complex<double> z) {
    return std::arg(z) * kDegreesPerRadian;
}

}  // namespace

SignalLimits QuantisedInputLimits(double rangeVolts, int bits) {
    const double codes = std::ldexp(1.0, bits);
    const double step = 2.0 * rangeVolts / codes;
    const double top = codes / 2.0 - 1.0;
    return {static_cast<double>(static_cast<float>(-(codes / 2.0) * step)),
            static_cast<double>(static_cast<float>(top * step))};
}

std::vector<std::string_view> FlagNames(const ResponseFlags& flags) {
    std::vector<std::string_view> names;
    if (flags.clipped) {
        names.push_back("clipped");
    }
    if (flags.lowSignal) {
        names.push_back("low-signal");
    }
    if (flags.notSettled) {
        names.push_back("not-settled");
    }
    if (flags.aliasing) {
        names.push_back("aliasing");
    }
    if (flags.fewSamplesPerCycle) {
        names.push_back("few-samples-per-cycle");
    }
    return names;
}

std::string FlagText(const ResponseFlags& flags, std::string_view separator) {
    std::string text;
    for (const std::string_view name : FlagNames(flags)) {
        if (!text.empty()) {
            text += separator;
        }
        text += name;
    }
    return text;
}

int64_t WholeCycles(double cycles) {
    const double whole = std::round(cycles);
    // Above 2^53 every double is whole and the count no longer fits the tolerance's sense
    // (nor, far above, an int64_t).
    if (!(whole >= 1.0 && whole <= 9007199254740992.0) ||
        std::abs(cycles - whole) > kWholeCycleTolerance * whole) {
        return 0;
    }
    return static_cast<int64_t>(whole);
}

ResponseResult AnalyseResponse(const ResponseSetup& setup, std::span<const float> stimulus,
                               std::span<const float> response) {
    const detail::AnalysedSpan span = detail::PlanSpan(setup, stimulus.size(), response.size());
    const int64_t n = span.samplesPerBuffer;
    const double nu = span.cyclesPerSample;
    const int64_t unitSamples = span.unitSamples;
    const int64_t records = span.records;
    const int64_t unitsPerRecord = span.unitsPerRecord;

    // e^(-j 2 pi nu t) for the sample's place t in its buffer: the stimulus restarts there.
    std::vector<std::complex<double>> twiddle(static_cast<size_t>(n));
    for (int64_t t = 0; t < n; ++t) {
        twiddle[static_cast<size_t>(t)] = std::polar(1.0, -kTwoPi * nu * static_cast<double>(t));
    }

    ResponseResult result;
    std::vector<Unit> units;
    units.reserve(static_cast<size_t>(unitsPerRecord * records));
    const int64_t spanSamples = span.spanSamples;
    for (int64_t record = 0; record < records; ++record) {
        const int64_t begin = span.Begin(record);
        for (int64_t u = 0; u < unitsPerRecord; ++u) {
            Unit unit;
            const int64_t first = begin + u * unitSamples;
            for (int64_t i = first; i < first + unitSamples; ++i) {
                const auto t = static_cast<size_t>(i % n);
                const double y = response[static_cast<size_t>(i)];
                const double x = stimulus[t];
                unit.response += y * twiddle[t];
                unit.stimulus += x * twiddle[t];
                if (y <= setup.inputLimits.lowest || y >= setup.inputLimits.highest ||
                    x < setup.outputLimits.lowest || x > setup.outputLimits.highest) {
                    result.flags.clipped = true;
                }
            }
            units.push_back(unit);
        }
    }

    std::complex<double> responsePhasor;
    std::complex<double> stimulusPhasor;
    for (const Unit& unit : units) {
        responsePhasor += unit.response;
        stimulusPhasor += unit.stimulus;
    }
    const auto analysed = static_cast<double>(spanSamples * records);
    double stimulusPeak = 0.0;
    for (const float x : stimulus) {
        stimulusPeak = std::max(stimulusPeak, std::abs(static_cast<double>(x)));
    }
    if (!(2.0 * std::abs(stimulusPhasor) / analysed > 1e-9 * stimulusPeak &&
          stimulusPhasor != 0.0)) {
        throw AnalysisRefused(RefusalReason::NoStimulus,
                              "The stimulus has nothing at its frequency: its amplitude is 0.");
    }

    const std::complex<double> latency =
        std::polar(1.0, kTwoPi * nu * static_cast<double>(setup.outputLatencySamples));
    result.response = responsePhasor / stimulusPhasor * latency;
    result.frequencyHz = setup.samplingFrequency * nu;
    result.samplesPerCycle = 1.0 / nu;
    result.gain = std::abs(result.response);
    result.gainDb = 20.0 * std::log10(result.gain);
    result.phaseDegrees = Degrees(result.response);
    result.analysedSamples = spanSamples * records;
    result.analysedCycles = static_cast<double>(span.spanCycles * records);
    result.analysedUnits = static_cast<int64_t>(units.size());
    result.unitSamples = unitSamples;
    result.responseAmplitude = 2.0 * std::abs(responsePhasor) / analysed;
    // The same noise as the distortion analysis counts: what the transform bins hold once
    // the mean, the fundamental and its harmonics below half the rate are taken out.
    const detail::SpanPowers powers = detail::MeasurePowers(span, response);
    result.noiseFloor = 2.0 * std::sqrt(powers.noisePerBin) / std::sqrt(analysed);

    const size_t half = units.size() / 2;
    if (half >= 1) {
        Unit first;
        Unit second;
        for (size_t u = 0; u < half; ++u) {
            first.response += units[u].response;
            first.stimulus += units[u].stimulus;
            second.response += units[units.size() - half + u].response;
            second.stimulus += units[units.size() - half + u].stimulus;
        }
        const std::complex<double> ratio =
            (second.response / second.stimulus) / (first.response / first.stimulus);
        result.halves = HalvesComparison{20.0 * std::log10(std::abs(ratio)), Degrees(ratio)};
        result.flags.notSettled =
            !(std::abs(result.halves->gainDb) <= kNotSettledGainDb &&
              std::abs(result.halves->phaseDegrees) <= kNotSettledPhaseDegrees);
    }
    result.flags.lowSignal = !(result.responseAmplitude > kLowSignalRatio * result.noiseFloor);
    result.flags.aliasing = nu >= 0.5;
    result.flags.fewSamplesPerCycle = result.samplesPerCycle < kFewSamplesPerCycle;
    return result;
}

}  // namespace stimresp::wave
