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
// tics, the period set from the rate's reciprocal in single precision, rounded to the
// nearest tic (so the rate box of the panel should hold the rate of a whole number of tics
// for the panel's actual frequency to be the one played). The defaults are the simulated
// board's: 10 MHz, at least 30 tics (333,333.3 samples per second).
struct SampleClock {
    double timeBaseHz = 10'000'000.0;
    int32_t minimumTics = 30;
};

// The longest transform the workbook's analysis takes (it refuses more samples).
inline constexpr int32_t kMaxPlanSamples = 16384;
inline constexpr double kPreferredSamplesPerCycle = 64.0;
// Where the board's highest rate does not give the preferred samples per cycle, the plan
// asks for this share of what it gives.
inline constexpr double kShareOfHighestRate = 0.9;
inline constexpr double kMinimumSamplesPerCycle = 16.0;
// At most this many times the samples per cycle asked for: the workbook's crest search
// needs neighbours that differ by more than the input's steps around each crest (at 640
// samples per cycle a 1 V sine on the 16-bit input shows flat tops and no crest at all).
inline constexpr double kMostSamplesPerCycleShare = 2.0;
inline constexpr int32_t kMinimumCyclesPerBuffer = 16;
// The planned frequency (as the panel computes it) is taken as soon as it is this near the
// wanted one, relative; a setting nearer than kMaxFrequencyError is taken otherwise.
inline constexpr double kFrequencyTolerance = 1e-6;
inline constexpr double kMaxFrequencyError = 1e-4;
inline constexpr int32_t kMaxSweepPoints = 100000;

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
// positive number, count < 2 and more than kMaxSweepPoints points.
std::vector<double> LogFrequencyGrid(const GridRequest& request);

struct PlanOptions {
    double settleCycles = wave::kDefaultSettleCycles;  // --settle
    int32_t averageBuffers = 1;                        // --average
    SampleClock clock;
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
    double TotalCycles() const { return buffers * static_cast<double>(cycles); }
    // The analysis's view of the run (samples, cycles, rate, settling part); the input and
    // output limits and the latency are the caller's.
    wave::ResponseSetup AnalysisSetup() const;
};

// The lowest samples per cycle the plan accepts at a frequency: kPreferredSamplesPerCycle
// where the highest rate gives them, else kShareOfHighestRate of what it gives, never below
// kMinimumSamplesPerCycle.
double RequiredSamplesPerCycle(double frequencyHz, const SampleClock& clock);

// The highest frequency the plan reaches: the highest rate over kMinimumSamplesPerCycle.
double HighestPlannableFrequency(const SampleClock& clock);

// Plans one frequency (see SweepPlanRule). Throws PlanError for a frequency that the board
// cannot play with whole cycles within the panel's limits, and for bad options.
PlannedPoint PlanPoint(double wantedHz, const PlanOptions& options);

// The grid, every point planned; the first refusal throws.
std::vector<PlannedPoint> PlanSweep(const GridRequest& request, const PlanOptions& options);

// The rule as a paragraph for the verb's help, with the numbers of this clock.
std::string SweepPlanRule(const SampleClock& clock = {});

// The text the rate box is given: the shortest that reads back as samplingFrequency.
std::string RateBoxText(const PlannedPoint& point);

}  // namespace stimresp::app::measure
