#pragma once
// ResponseAnalysis: the gain and phase of a response against its stimulus by a single-bin
// discrete Fourier transform at the stimulus frequency, over whole cycles, with the quality
// flags that say when a result cannot be trusted.
//
// A measurement is a run of buffers on one sample clock: the stimulus wave of N samples is
// played in every buffer, and the input fills buffer after buffer, the first from the start
// of the run. The analysis
//   1. drops the settling part: the first settleCycles stimulus periods of the run (rounded
//      up to a whole sample), while the circuit's start-up transient dies away;
//   2. analyses the whole cycles after it, ending at the end of the run: the span holds a
//      whole number of the smallest runs of samples that hold whole cycles (C whole cycles in
//      a buffer of N repeat exactly after N / gcd(N, C) samples), so the transform has no
//      leakage between the stimulus frequency, its harmonics and their mirror images;
//   3. averages the buffers as complex numbers: the response phasor is the sum over the whole
//      analysed span, that is the mean of the buffers' phasors weighted by their analysed
//      samples (noise falls with the square root of the span, the phasor does not);
//   4. divides by the stimulus phasor over the same samples and takes the output latency out:
//      a board whose input sees the output L samples late shows an extra 360 * L * f / fs
//      degrees of lag, which the analysis adds back. The simulated board has L = 1 (its input
//      converts mid-step, one sample after the output latched it), hence the default.
// When the buffer holds a whole number of cycles (Cycles within one part in a million of an
// integer), the wave runs on without a jump from buffer to buffer and the run is analysed
// as one record: the settling part is dropped once, at the start of the run. Otherwise the
// wave jumps back to its start at every buffer, the circuit settles again each time, and
// each buffer is analysed as a record of its own (settling part dropped in each), the
// buffers' phasors summed.
//
// Quality flags, each with its exact rule:
//   clipped                a sample of the analysed spans lies at or beyond one of the
//                          input's extreme readings (response <= inputLimits.lowest or
//                          >= inputLimits.highest), or a stimulus sample lies strictly
//                          beyond the output's range (outputLimits), which the board clips
//                          when it plays it, so the stimulus phasor is not what was played.
//   low-signal             the response amplitude at the stimulus frequency (2|Y|/n over the
//                          n analysed samples) is not above kLowSignalRatio (10) times the
//                          noise floor (so a response of 0 is low-signal). The noise floor is the
//                          amplitude that a transform bin shows away from the stimulus: the power
//                          of the analysed samples left after the mean, the stimulus bin and the
//                          bins of its harmonics up to the 10th below half the rate (and their
//                          mirrors) are taken out, per remaining bin, as an amplitude 2 * sigma
//                          / sqrt(n) with sigma^2 = that power per sample and bin: the noise
//                          that the distortion analysis (Distortion.h) reports too. Not judged
//                          when no bin is left: then the noise floor is 0.
//   not-settled            the first and the second half of the analysed span disagree: the
//                          response of the last floor(U/2) whole-cycle units against that of
//                          the first floor(U/2) (U units analysed, in time order) differs by
//                          more than 0.1 dB in gain or more than 1 degree in phase. Not judged
//                          when fewer than two units are analysed (halves is then empty).
//   aliasing               the stimulus is at or above half the sampling rate:
//                          Cycles / N >= 1/2, the panel's own aliasing condition.
//   few-samples-per-cycle  fewer than 8 samples per stimulus period (N / Cycles < 8): the
//                          crest phase of the workbook then resolves no better than
//                          360 / (N / Cycles) degrees. The transform itself is not affected.
//
// Pure computation, no state; any thread.

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace stimresp::wave {

// Stimulus periods dropped at the start of a run when the caller does not say otherwise.
// The slowest of the simulated circuits to settle is the resonance of device 2 (2 kHz,
// Q = 5): its ringing decays with a time constant of Q / (pi f0) = 0.80 ms, 1.6 periods at
// 2 kHz but 16 periods of a 20 kHz stimulus, and above the resonance it starts up to f / f0
// times larger than the response it disturbs. Measured on the simulated board over sweeps
// of the four circuits from 10 Hz to 20 kHz (the sweep plan's settings): with 64 periods
// dropped no point is flagged and the worst is device 2 at 20 kHz, 0.018 dB and 0.03 degrees
// from the settled response; with 48 that point is 0.064 dB off.
inline constexpr double kDefaultSettleCycles = 64.0;

// Samples by which the input sees the output late on the simulated board.
inline constexpr int32_t kDefaultOutputLatencySamples = 1;

inline constexpr double kLowSignalRatio = 10.0;
inline constexpr double kNotSettledGainDb = 0.1;
inline constexpr double kNotSettledPhaseDegrees = 1.0;
inline constexpr double kFewSamplesPerCycle = 8.0;
// Relative distance from a whole number of cycles that still counts as whole: a span that
// is off by this much leaks less than a millionth of the stimulus into its mirror bin.
inline constexpr double kWholeCycleTolerance = 1e-6;

// The whole number of cycles that `cycles` is within kWholeCycleTolerance of (relative);
// 0 when it is none, below 1 or too large to count (above 2^53).
int64_t WholeCycles(double cycles);

// Why a run cannot be analysed, for callers that tell the cases apart; what() of the
// exception that carries it is the text for the user.
enum class RefusalReason {
    BadSetup,              // the setup or the arrays do not fit together
    NoWholeCycles,         // no whole number of cycles fits in a buffer
    ConstantStimulus,      // the stimulus frequency is a whole multiple of the rate
    NothingAfterSettling,  // the settling part leaves no whole cycle to analyse
    NoStimulus,            // the stimulus has nothing at its frequency (amplitude 0)
};

class AnalysisRefused : public std::invalid_argument {
public:
    AnalysisRefused(RefusalReason reason, const std::string& message)
        : std::invalid_argument(message), m_reason(reason) {}
    RefusalReason Reason() const { return m_reason; }

private:
    RefusalReason m_reason;
};

// The extreme values a signal can take, volts.
struct SignalLimits {
    double lowest = 0;
    double highest = 0;
};

// The extreme readings of an input of `bits` bits over -rangeVolts to +rangeVolts:
// codes -2^(bits-1) to 2^(bits-1)-1 of 2 * range / 2^bits volts each, rounded to single
// precision as the readings are, so lowest = -range and highest = range - one step.
SignalLimits QuantisedInputLimits(double rangeVolts, int bits = 16);

struct ResponseFlags {
    bool clipped = false;
    bool lowSignal = false;
    bool notSettled = false;
    bool aliasing = false;
    bool fewSamplesPerCycle = false;

    bool Any() const {
        return clipped || lowSignal || notSettled || aliasing || fewSamplesPerCycle;
    }
    // The flags that make the transform's gain and phase untrustworthy: all but
    // few-samples-per-cycle, which concerns the crest phase only.
    bool SpoilsTransform() const { return clipped || lowSignal || notSettled || aliasing; }
    bool operator==(const ResponseFlags&) const = default;
};

// The names of the set flags, in the order of the list above ("clipped", "low-signal",
// "not-settled", "aliasing", "few-samples-per-cycle").
std::vector<std::string_view> FlagNames(const ResponseFlags& flags);
// The names joined by `separator`; empty when no flag is set.
std::string FlagText(const ResponseFlags& flags, std::string_view separator = ";");

struct ResponseSetup {
    double samplingFrequency = 0;  // Hz, the rate the board runs at (scales frequencyHz only)
    int32_t samplesPerBuffer = 0;  // N: the stimulus wave and every response buffer
    double cycles = 0;             // stimulus periods in N samples (the panel's Cycles)
    double settleCycles = kDefaultSettleCycles;                   // >= 0
    int32_t outputLatencySamples = kDefaultOutputLatencySamples;  // >= 0
    // The front panel's default input range is +-5 V; the board plays +-10 V.
    SignalLimits inputLimits = QuantisedInputLimits(5.0);
    SignalLimits outputLimits = {-10.0, 10.0};
};

// The second half of the analysed span against the first.
struct HalvesComparison {
    double gainDb = 0;
    double phaseDegrees = 0;  // -180 to 180
};

struct ResponseResult {
    double frequencyHz = 0;      // samplingFrequency * cycles / N
    double samplesPerCycle = 0;  // N / cycles
    // Response over stimulus at the stimulus frequency, latency taken out.
    std::complex<double> response;
    double gain = 0;          // |response|
    double gainDb = 0;        // 20 log10(gain)
    double phaseDegrees = 0;  // arg(response), -180 (exclusive) to 180
    int64_t analysedSamples = 0;
    double analysedCycles = 0;
    int64_t analysedUnits = 0;     // whole-cycle units, the halves' granularity
    int64_t unitSamples = 0;       // samples in one unit: the fewest that hold whole cycles
    double responseAmplitude = 0;  // volts at the stimulus frequency
    double noiseFloor = 0;         // volts, see low-signal
    std::optional<HalvesComparison> halves;
    ResponseFlags flags;
};

// Analyses one run. stimulus holds the N samples played in each buffer; response holds the
// buffers of the run in the order filled, from the start of the run (a whole number of
// buffers of N samples). Throws AnalysisRefused, with a message for the user, when
// the setup or the arrays do not fit together, when no whole number of cycles fits in a
// buffer, when the settling part leaves no whole cycle to analyse, when the stimulus
// frequency is a whole multiple of the rate (the sampled sine is constant) and when the
// stimulus has nothing at its frequency (amplitude 0).
ResponseResult AnalyseResponse(const ResponseSetup& setup, std::span<const float> stimulus,
                               std::span<const float> response);

}  // namespace stimresp::wave
