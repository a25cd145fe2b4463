#include "wave/ResponseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "common/NumberText.h"

namespace stimresp::wave {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Whole cycles q in p samples at nu cycles per sample, within the tolerance; 0 when not.
int64_t WholeCyclesIn(int64_t samples, double nu) {
    const double cycles = static_cast<double>(samples) * nu;
    const double whole = std::round(cycles);
    if (whole < 1.0 || std::abs(cycles - whole) > kWholeCycleTolerance * whole) {
        return 0;
    }
    return static_cast<int64_t>(whole);
}

// The phasors of one whole-cycle unit.
struct Unit {
    std::complex<double> response;
    std::complex<double> stimulus;
};

double Degrees(std::complex<double> z) {
    return std::arg(z) * kDegreesPerRadian;
}

void Check(bool condition, const std::string& message) {
    if (!condition) {
        throw std::invalid_argument(message);
    }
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

ResponseResult AnalyseResponse(const ResponseSetup& setup, std::span<const float> stimulus,
                               std::span<const float> response) {
    const int64_t n = setup.samplesPerBuffer;
    Check(n >= 1, "The number of samples must be at least 1.");
    Check(std::isfinite(setup.samplingFrequency) && setup.samplingFrequency > 0.0,
          "The sampling frequency must be a positive number.");
    Check(std::isfinite(setup.cycles) && setup.cycles > 0.0,
          "The number of cycles must be a positive number.");
    Check(std::isfinite(setup.settleCycles) && setup.settleCycles >= 0.0,
          "The settling part must be 0 or more cycles.");
    Check(setup.outputLatencySamples >= 0, "The output latency must be 0 or more samples.");
    Check(std::cmp_equal(stimulus.size(), n),
          "The stimulus has " + std::to_string(stimulus.size()) + " samples where a buffer has " +
              std::to_string(n) + ".");
    Check(!response.empty() && response.size() % static_cast<size_t>(n) == 0,
          "The response of " + std::to_string(response.size()) +
              " samples is not a whole number of buffers of " + std::to_string(n) + ".");

    const double nu = setup.cycles / static_cast<double>(n);  // cycles per sample
    int64_t unitSamples = 0;
    int64_t unitCycles = 0;
    for (int64_t p = 1; p <= n && unitCycles == 0; ++p) {
        unitCycles = WholeCyclesIn(p, nu);
        unitSamples = p;
    }
    Check(unitCycles != 0,
          "A buffer of " + std::to_string(n) + " samples at " + common::ShortestText(setup.cycles) +
              " cycles holds no whole number of cycles, which the transform needs.");

    // One sample holding whole cycles: every sample sees the same phase of the sine.
    Check(unitSamples > 1,
          "The stimulus frequency is a whole multiple of the sampling rate: the sampled "
          "stimulus does not change.");

    const auto total = static_cast<int64_t>(response.size());
    const int64_t buffers = total / n;
    // A buffer of whole cycles makes the run one record; otherwise every buffer is one.
    const bool continuous = WholeCyclesIn(n, nu) != 0;
    const int64_t recordLength = continuous ? total : n;
    const int64_t records = continuous ? 1 : buffers;
    const double settleSamples =
        std::ceil(setup.settleCycles * static_cast<double>(n) / setup.cycles - 1e-9);
    const int64_t settle = settleSamples >= static_cast<double>(recordLength)
                               ? recordLength
                               : static_cast<int64_t>(settleSamples);
    const int64_t unitsPerRecord = (recordLength - settle) / unitSamples;
    Check(unitsPerRecord >= 1,
          "After the settling part of " + common::ShortestText(setup.settleCycles) +
              " cycles no whole cycle is left to analyse: the " +
              (continuous ? std::string("run") : std::string("buffer")) + " holds " +
              common::ShortestText(setup.cycles * static_cast<double>(continuous ? buffers : 1)) +
              " cycles.");

    // e^(-j 2 pi nu t) for the sample's place t in its buffer: the stimulus restarts there.
    std::vector<std::complex<double>> twiddle(static_cast<size_t>(n));
    for (int64_t t = 0; t < n; ++t) {
        twiddle[static_cast<size_t>(t)] = std::polar(1.0, -kTwoPi * nu * static_cast<double>(t));
    }

    ResponseResult result;
    std::vector<Unit> units;
    units.reserve(static_cast<size_t>(unitsPerRecord * records));
    double residualPower = 0.0;  // sum over records of the power off the mean and the bin
    int64_t residualBins = 0;
    const int64_t spanSamples = unitsPerRecord * unitSamples;
    const int64_t spanCycles = unitsPerRecord * unitCycles;
    for (int64_t record = 0; record < records; ++record) {
        const int64_t begin = record * recordLength + recordLength - spanSamples;
        double sum = 0.0;
        for (int64_t i = begin; i < begin + spanSamples; ++i) {
            sum += response[static_cast<size_t>(i)];
        }
        const double mean = sum / static_cast<double>(spanSamples);
        double centredPower = 0.0;
        std::complex<double> recordPhasor;
        for (int64_t u = 0; u < unitsPerRecord; ++u) {
            Unit unit;
            const int64_t first = begin + u * unitSamples;
            for (int64_t i = first; i < first + unitSamples; ++i) {
                const auto t = static_cast<size_t>(i % n);
                const double y = response[static_cast<size_t>(i)];
                const double x = stimulus[t];
                unit.response += y * twiddle[t];
                unit.stimulus += x * twiddle[t];
                centredPower += (y - mean) * (y - mean);
                if (y <= setup.inputLimits.lowest || y >= setup.inputLimits.highest ||
                    x < setup.outputLimits.lowest || x > setup.outputLimits.highest) {
                    result.flags.clipped = true;
                }
            }
            recordPhasor += unit.response;
            units.push_back(unit);
        }
        // Parseval: the power of the mean-free record less its stimulus bin and the mirror
        // (one bin when the stimulus sits at half the rate) is the power in the other bins.
        // The bin is never 0: the unit of one sample, a multiple of the rate, is refused.
        const int64_t bin = spanCycles % spanSamples;
        const int64_t stimulusBins = 2 * bin == spanSamples ? 1 : 2;
        const double binPower = static_cast<double>(stimulusBins) * std::norm(recordPhasor) /
                                static_cast<double>(spanSamples);
        residualPower += std::max(0.0, centredPower - binPower);
        residualBins += spanSamples - 1 - stimulusBins;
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
    Check(2.0 * std::abs(stimulusPhasor) / analysed > 1e-9 * stimulusPeak && stimulusPhasor != 0.0,
          "The stimulus has nothing at its frequency: its amplitude is 0.");

    const std::complex<double> latency =
        std::polar(1.0, kTwoPi * nu * static_cast<double>(setup.outputLatencySamples));
    result.response = responsePhasor / stimulusPhasor * latency;
    result.frequencyHz = setup.samplingFrequency * nu;
    result.samplesPerCycle = 1.0 / nu;
    result.gain = std::abs(result.response);
    result.gainDb = 20.0 * std::log10(result.gain);
    result.phaseDegrees = Degrees(result.response);
    result.analysedSamples = spanSamples * records;
    result.analysedCycles = static_cast<double>(spanCycles * records);
    result.analysedUnits = static_cast<int64_t>(units.size());
    result.unitSamples = unitSamples;
    result.responseAmplitude = 2.0 * std::abs(responsePhasor) / analysed;
    if (residualBins > 0) {
        const double sigma = std::sqrt(residualPower / static_cast<double>(residualBins));
        result.noiseFloor = 2.0 * sigma / std::sqrt(analysed);
    }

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
