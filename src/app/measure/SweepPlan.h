#pragma once
// The plan of a stepped frequency sweep: the log frequency grid, and for each frequency the
// front panel's settings (sampling frequency, number of samples, cycles) and the run (how
// many buffers) that measure it. The rule is SweepPlanRule(), printed by the verb's help.
//
// Planning happens before anything is measured, so every refusal of the sweep's input comes
// first, as a PlanError with one line for the user.
//
// Pure computation, no state; any thread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "wave/ResponseAnalysis.h"

namespace stimresp::app::measure {

// The board's sample clock as the plan sees it: a time base divided by a whole number of
// tics, at least minimumTics, the period set from the rate's reciprocal in single precision,
// rounded to the nearest tic (so the rate box of the panel should hold the rate of a whole
// number of tics for the panel's actual frequency to be the one played); and the most
// samples a buffer of the board holds. The plan takes it from its caller (BoardClock.h has
// the clocks of the drivers it knows) and assumes no board's.
struct SampleClock {
    double timeBaseHz = 0;
    int32_t minimumTics = 0;
    int32_t maximumSamples = 0;

    bool operator==(const SampleClock&) const = default;
};

// The longest transform the workbook's analysis takes (it refuses more samples).
inline constexpr int32_t kMaxPlanSamples = 16384;
// Below this many samples per cycle the held output's staircase and its images are no
// longer negligible for every circuit (the hold's droop alone reaches 0.06 dB at 16, and
// its first images stand at 1/15 and 1/17 of the stimulus): such a point is flagged
// held-output, as it shows the board's sampled response rather than the circuit's.
inline constexpr double kHeldOutputSamplesPerCycle = 16.0;
// A planned stimulus stays below half the rate: more than this many samples per cycle.
inline constexpr double kLeastSamplesPerCycle = 2.0;
// The plan takes the first setting within kFrequencyTolerance from the highest rate down to
// this share of it, and goes on to more cycles a buffer when none is found there.
inline constexpr double kShareOfHighestRate = 0.9;
// Of the settings found so over the cycles a buffer, the plan takes the one with the fewest
// cycles in all among those whose rate is within this share of the highest found.
inline constexpr double kRateMargin = 0.99;
inline constexpr int32_t kMinimumCyclesPerBuffer = 16;
// The planned frequency (as the panel computes it) is taken as soon as it is this near the
// wanted one, relative; a setting nearer than kMaxFrequencyError is taken otherwise.
inline constexpr double kFrequencyTolerance = 1e-6;
inline constexpr double kMaxFrequencyError = 1e-4;
// The most points of a sweep, and the densest grid: at 1000 a decade neighbours are 0.23 %
// apart, finer than any readout needs (the refinement measures nearer points itself).
inline constexpr int32_t kMaxSweepPoints = 10000;
inline constexpr double kMaxPointsPerDecade = 1000.0;

// One line for the user: what is wrong with the sweep's input.
class PlanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class GridSpacing {
    Points,     // --points K: K frequencies in all
    PerDecade,  // --per-decade K: at least K frequencies in every decade
};

struct GridRequest {
    double fromHz = 0;
    double toHz = 0;
    GridSpacing spacing = GridSpacing::Points;
    int32_t count = 0;
};

// Frequencies evenly spaced on a log axis from fromHz to toHz, both included, ascending:
// count of them (Points), or ceil(count * decades) + 1 of them (PerDecade), decades being
// log10(toHz / fromHz). Throws PlanError for fromHz >= toHz, a frequency that is not a
// positive number, count < 2, more than kMaxSweepPoints points and steps denser than
// kMaxPointsPerDecade.
std::vector<double> LogFrequencyGrid(const GridRequest& request);

struct PlanOptions {
    double settleCycles = wave::kDefaultSettleCycles;  // --settle
    int32_t averageBuffers = 1;                        // --average
    SampleClock clock;  // the board's (BoardClock.h); none by default
};

// The panel's settings and the run for one frequency.
struct PlannedPoint {
    double wantedHz = 0;
    int16_t numberOfSamples = 0;  // N, what the samples box holds
    float cycles = 0;             // C, a whole number, what the cycles box holds
    // What the rate box holds: the board's rate, or the panel's limit of 333333 Hz where
    // the board's rate at the fewest tics lies above it (then the board plays 1 ppm above
    // what the panel shows).
    double samplingFrequency = 0;
    int32_t periodTics = 0;
    double boardRate = 0;           // timeBase / periodTics
    float actualFrequency = 0;      // the panel's: single(samplingFrequency / (N / C))
    double boardFrequency = 0;      // what the board plays: boardRate * C / N
    double frequencyError = 0;      // (actualFrequency - wantedHz) / wantedHz
    int32_t buffers = 0;            // of the run: 2 a one-shot run, more a continuous run
    double settleCycles = 0;        // dropped at the start of the run
    double analysedCycles = 0;      // the whole cycles that the analysis then takes
    double acquisitionSeconds = 0;  // buffers * N / boardRate

    double SamplesPerCycle() const { return numberOfSamples / static_cast<double>(cycles); }
    // Fewer than kHeldOutputSamplesPerCycle: the board's rate cannot give the many samples a
    // cycle that make the held output's staircase negligible.
    bool HeldOutput() const { return SamplesPerCycle() < kHeldOutputSamplesPerCycle; }
    double TotalCycles() const { return buffers * static_cast<double>(cycles); }
    // The analysis's view of the run (samples, cycles, rate, settling part); the input and
    // output limits and the latency are the caller's.
    wave::ResponseSetup AnalysisSetup() const;
};

// The board's highest rate: the time base over the fewest tics.
double HighestRate(const SampleClock& clock);

// The samples per cycle the plan aims at for a frequency: as many as the highest rate gives,
// within the most samples a buffer of kMinimumCyclesPerBuffer cycles may hold (the board's
// and kMaxPlanSamples).
double HighestSamplesPerCycle(double frequencyHz, const SampleClock& clock);

// Plans one frequency (see SweepPlanRule). Throws PlanError for a clock that is not given,
// a frequency not below half the highest rate, one that the board cannot play with whole
// cycles within the panel's limits, and for bad options.
PlannedPoint PlanPoint(double wantedHz, const PlanOptions& options);

// The grid, every point planned; the first refusal throws.
std::vector<PlannedPoint> PlanSweep(const GridRequest& request, const PlanOptions& options);

// The rule as a paragraph for the verb's help, with the numbers of this clock.
std::string SweepPlanRule(const SampleClock& clock);

// The text the rate box is given: the shortest that reads back as samplingFrequency.
std::string RateBoxText(const PlannedPoint& point);

}  // namespace stimresp::app::measure
