#include "app/measure/SweepPlan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>

#include "frontpanel/MeasurementState.h"

namespace stimresp::app::measure {
namespace {

// A number for a message: at most seven significant digits.
std::string Text(double value) {
    char buffer[32];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7).ptr;
    return std::string(buffer, end);
}

// The period in tics that the driver routines set for a rate: the reciprocal in single
// precision, rounded to the nearest tic of the time base.
int64_t PeriodTicsFor(double rate, const SampleClock& clock) {
    const float seconds = 1.0F / static_cast<float>(rate);
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(seconds) * clock.timeBaseHz));
}

double HighestRate(const SampleClock& clock) {
    return clock.timeBaseHz / clock.minimumTics;
}

struct Candidate {
    int32_t samples = 0;
    int32_t tics = 0;
    double box = 0;
    float actual = 0;
    double error = 0;  // relative, absolute value
};

// The setting for C cycles a buffer: among those within kFrequencyTolerance the one with the
// fewest samples, otherwise the nearest.
std::optional<Candidate> BestForCycles(double wanted, int32_t cycles, double samplesPerCycle,
                                       const SampleClock& clock) {
    const auto first = static_cast<int32_t>(std::ceil(cycles * samplesPerCycle - 1e-9));
    // The fewest tics bound the samples from above, and so do the most samples per cycle.
    const double most = std::min(clock.timeBaseHz * cycles / (clock.minimumTics * wanted),
                                 kMostSamplesPerCycleShare * samplesPerCycle * cycles + 1e-9);
    const auto last = static_cast<int32_t>(std::min<double>(kMaxPlanSamples, std::floor(most)));
    std::optional<Candidate> best;
    for (int32_t n = first; n <= last; ++n) {
        const double exact = clock.timeBaseHz * cycles / (wanted * n);
        for (const double t : {std::floor(exact), std::ceil(exact)}) {
            if (t < clock.minimumTics || t > clock.timeBaseHz) {
                continue;
            }
            const double rate = clock.timeBaseHz / t;
            const double box = std::min(rate, frontpanel::kMaxSamplingFrequency);
            if (box < frontpanel::kMinSamplingFrequency ||
                PeriodTicsFor(box, clock) != static_cast<int64_t>(t)) {
                continue;
            }
            const float actual = frontpanel::ComputeActualFrequency(box, static_cast<int16_t>(n),
                                                                    static_cast<float>(cycles));
            const double error = std::abs(static_cast<double>(actual) - wanted) / wanted;
            if (!best || error < best->error) {
                best = Candidate{n, static_cast<int32_t>(t), box, actual, error};
            }
        }
        if (best && best->error <= kFrequencyTolerance) {
            return best;  // the fewest samples within the tolerance
        }
    }
    return best;
}

int32_t BuffersFor(int32_t cycles, const PlanOptions& options) {
    const auto settling = static_cast<int32_t>(std::ceil(options.settleCycles / cycles - 1e-12));
    return std::max(2, settling + options.averageBuffers);
}

void CheckOptions(const PlanOptions& options) {
    if (!(std::isfinite(options.settleCycles) && options.settleCycles >= 0.0)) {
        throw PlanError("--settle must be 0 or more cycles.");
    }
    if (options.settleCycles > 1e6) {
        throw PlanError("--settle must be at most a million cycles.");
    }
    if (options.averageBuffers < 1 || options.averageBuffers > 1000) {
        throw PlanError("--average must be 1 to 1000 buffers.");
    }
}

}  // namespace

wave::ResponseSetup PlannedPoint::AnalysisSetup() const {
    wave::ResponseSetup setup;
    setup.samplingFrequency = boardRate;
    setup.samplesPerBuffer = numberOfSamples;
    setup.cycles = cycles;
    setup.settleCycles = settleCycles;
    return setup;
}

std::vector<double> LogFrequencyGrid(const GridRequest& request) {
    const char* option = request.spacing == GridSpacing::Points ? "--points" : "--per-decade";
    for (const double f : {request.fromHz, request.toHz}) {
        if (!(std::isfinite(f) && f > 0.0)) {
            throw PlanError("--from and --to must be positive frequencies in hertz.");
        }
    }
    if (request.fromHz >= request.toHz) {
        throw PlanError("--from (" + Text(request.fromHz) + " Hz) must be below --to (" +
                        Text(request.toHz) + " Hz).");
    }
    if (request.count < 2) {
        throw PlanError(std::string(option) + " must be at least 2, not " +
                        std::to_string(request.count) + ".");
    }
    const double decades = std::log10(request.toHz / request.fromHz);
    double points = request.count;
    if (request.spacing == GridSpacing::PerDecade) {
        points = std::ceil(request.count * decades - 1e-9) + 1.0;
    }
    if (points > kMaxSweepPoints) {
        throw PlanError(std::string(option) + " " + std::to_string(request.count) + " gives " +
                        Text(points) + " points, more than " + std::to_string(kMaxSweepPoints) +
                        ".");
    }
    const auto count = static_cast<int32_t>(points);
    std::vector<double> grid(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        grid[static_cast<size_t>(i)] =
            request.fromHz * std::pow(10.0, decades * i / static_cast<double>(count - 1));
    }
    grid.front() = request.fromHz;
    grid.back() = request.toHz;
    return grid;
}

double RequiredSamplesPerCycle(double frequencyHz, const SampleClock& clock) {
    const double most = HighestRate(clock) / frequencyHz;
    if (most >= kPreferredSamplesPerCycle) {
        return kPreferredSamplesPerCycle;
    }
    return std::max(kMinimumSamplesPerCycle, kShareOfHighestRate * most);
}

double HighestPlannableFrequency(const SampleClock& clock) {
    return HighestRate(clock) / kMinimumSamplesPerCycle;
}

PlannedPoint PlanPoint(double wantedHz, const PlanOptions& options) {
    CheckOptions(options);
    const SampleClock& clock = options.clock;
    if (!(std::isfinite(wantedHz) && wantedHz > 0.0)) {
        throw PlanError("A frequency must be a positive number of hertz.");
    }
    if (wantedHz > HighestPlannableFrequency(clock) * (1.0 + kFrequencyTolerance)) {
        throw PlanError("The board cannot play " + Text(wantedHz) +
                        " Hz with at least 16 samples per cycle: its highest rate of " +
                        Text(HighestRate(clock)) + " samples per second reaches " +
                        Text(HighestPlannableFrequency(clock)) + " Hz.");
    }
    const double samplesPerCycle = RequiredSamplesPerCycle(wantedHz, clock);
    const auto mostCycles = static_cast<int32_t>(std::floor(kMaxPlanSamples / samplesPerCycle));

    // Cycles a buffer in the order of the cycles the run takes, then of the cycles.
    std::vector<int32_t> order;
    for (int32_t c = kMinimumCyclesPerBuffer; c <= mostCycles; ++c) {
        order.push_back(c);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return static_cast<int64_t>(BuffersFor(a, options)) * a <
               static_cast<int64_t>(BuffersFor(b, options)) * b;
    });
    std::optional<Candidate> chosen;
    int32_t chosenCycles = 0;
    for (const int32_t c : order) {
        const std::optional<Candidate> best = BestForCycles(wantedHz, c, samplesPerCycle, clock);
        if (best && (!chosen || best->error < chosen->error)) {
            chosen = best;
            chosenCycles = c;
        }
        if (chosen && chosen->error <= kFrequencyTolerance) {
            break;
        }
    }
    if (!chosen || chosen->error > kMaxFrequencyError) {
        throw PlanError("The board cannot play " + Text(wantedHz) +
                        " Hz with whole cycles within the panel's limits (at most " +
                        std::to_string(kMaxPlanSamples) + " samples, rates from 1 to " +
                        Text(frontpanel::kMaxSamplingFrequency) + " Hz" +
                        (chosen ? ": the nearest is " + Text(chosen->error * 100.0) + " % off"
                                : std::string()) +
                        ").");
    }

    PlannedPoint point;
    point.wantedHz = wantedHz;
    point.numberOfSamples = static_cast<int16_t>(chosen->samples);
    point.cycles = static_cast<float>(chosenCycles);
    point.samplingFrequency = chosen->box;
    point.periodTics = chosen->tics;
    point.boardRate = clock.timeBaseHz / chosen->tics;
    point.actualFrequency = chosen->actual;
    point.boardFrequency = point.boardRate * chosenCycles / chosen->samples;
    point.frequencyError = (static_cast<double>(chosen->actual) - wantedHz) / wantedHz;
    point.buffers = BuffersFor(chosenCycles, options);
    point.settleCycles = options.settleCycles;
    // The analysis's whole-cycle units: N / g samples holding C / g cycles, g = gcd(N, C).
    const int32_t g = std::gcd(chosen->samples, chosenCycles);
    const int64_t unitSamples = chosen->samples / g;
    const double settleSamples =
        std::ceil(options.settleCycles * chosen->samples / chosenCycles - 1e-9);
    const int64_t units = (static_cast<int64_t>(point.buffers) * chosen->samples -
                           static_cast<int64_t>(settleSamples)) /
                          unitSamples;
    point.analysedCycles = static_cast<double>(units * (chosenCycles / g));
    point.acquisitionSeconds =
        point.buffers * static_cast<double>(chosen->samples) * chosen->tics / clock.timeBaseHz;
    return point;
}

std::vector<PlannedPoint> PlanSweep(const GridRequest& request, const PlanOptions& options) {
    CheckOptions(options);
    std::vector<PlannedPoint> plan;
    for (const double f : LogFrequencyGrid(request)) {
        plan.push_back(PlanPoint(f, options));
    }
    return plan;
}

std::string SweepPlanRule(const SampleClock& clock) {
    const double highest = HighestRate(clock);
    return "Each frequency F of the sweep is measured with a stimulus of a whole number of "
           "cycles C in N samples at a sampling rate R, so that F = R * C / N. R is the "
           "board's time base of " +
           Text(clock.timeBaseHz / 1e6) + " MHz divided by a whole number of tics, " +
           std::to_string(clock.minimumTics) + " or more (at most " + Text(highest) +
           " samples per second; the rate box holds at most 333333). N / C, the samples per "
           "cycle, is at least 64 up to " +
           Text(highest / kPreferredSamplesPerCycle) +
           " Hz, above that at least 90 % of what the highest rate gives, and never below 16, "
           "so the highest frequency is " +
           Text(HighestPlannableFrequency(clock)) +
           " Hz; it is at most twice that least, so that the workbook's crest search sees "
           "distinct samples around each crest. N is at most 16384, the longest transform the "
           "workbook analysis takes. "
           "A buffer holds at least 16 cycles. The run has ceil(S / C) buffers for the "
           "settling part of S cycles (--settle) and then M buffers to average (--average), "
           "at least 2 in all (a one-shot run; more make a continuous run stopped after "
           "them), and C is chosen for the fewest cycles in all, which is the least "
           "acquisition time. With that C, N and R are the setting with the fewest samples "
           "whose frequency as the panel computes it, R / (N / C) in single precision, is "
           "within 1 part in a million of F; if no C gives that, the nearest setting "
           "(at most 1e-4 off) is taken. The analysis drops the first S cycles of the run "
           "and takes the whole cycles after them.";
}

std::string RateBoxText(const PlannedPoint& point) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, point.samplingFrequency).ptr;
    return std::string(buffer, end);
}

}  // namespace stimresp::app::measure
