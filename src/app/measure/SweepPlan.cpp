#include "app/measure/SweepPlan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>

#include "common/NumberText.h"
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

struct Candidate {
    int32_t samples = 0;
    int32_t tics = 0;
    double box = 0;
    float actual = 0;
    double error = 0;  // relative, absolute value
};

// The most samples a buffer of the plan holds: the board's and the workbook's limit.
int32_t SampleLimit(const SampleClock& clock) {
    return std::min(clock.maximumSamples, kMaxPlanSamples);
}

// The setting for C cycles a buffer at the highest rate that gives one within
// kFrequencyTolerance, searched from the highest rate the board and the sample limit allow
// down to kShareOfHighestRate of it; otherwise the nearest setting found on the way.
std::optional<Candidate> BestForCycles(double wanted, int32_t cycles, const SampleClock& clock) {
    const int32_t limit = SampleLimit(clock);
    const double top = std::min(HighestRate(clock), limit * wanted / cycles);
    const double firstTics =
        std::max<double>(clock.minimumTics, std::ceil(clock.timeBaseHz / top - 1e-9));
    const double lastTics = std::floor(clock.timeBaseHz / (kShareOfHighestRate * top) + 1e-9);
    std::optional<Candidate> best;
    for (double t = firstTics; t <= std::max(firstTics, lastTics); t += 1.0) {
        const double rate = clock.timeBaseHz / t;
        const double box = std::min(rate, frontpanel::kMaxSamplingFrequency);
        if (box < frontpanel::kMinSamplingFrequency) {
            break;
        }
        if (PeriodTicsFor(box, clock) != static_cast<int64_t>(t)) {
            continue;
        }
        const double exact = rate * cycles / wanted;
        for (const double n : {std::floor(exact), std::ceil(exact)}) {
            if (n > limit || n <= kLeastSamplesPerCycle * cycles) {
                continue;
            }
            const float actual = frontpanel::ComputeActualFrequency(box, static_cast<int16_t>(n),
                                                                    static_cast<float>(cycles));
            const double error = std::abs(static_cast<double>(actual) - wanted) / wanted;
            if (!best || error < best->error) {
                best =
                    Candidate{static_cast<int32_t>(n), static_cast<int32_t>(t), box, actual, error};
            }
        }
        if (best && best->error <= kFrequencyTolerance) {
            return best;  // the highest rate within the tolerance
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
    const double perDecade = (points - 1.0) / decades;
    if (perDecade > kMaxPointsPerDecade * (1.0 + 1e-9)) {
        const double apart = (std::pow(10.0, 1.0 / perDecade) - 1.0) * 100.0;
        throw PlanError(std::string(option) + " " + std::to_string(request.count) + " puts " +
                        Text(points) + " points " + Text(apart) + " % apart over " + Text(decades) +
                        (decades == 1.0 ? " decade" : " decades") + "; at most " +
                        Text(kMaxPointsPerDecade) + " a decade (0.23 % apart) are measured.");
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

double HighestRate(const SampleClock& clock) {
    return clock.timeBaseHz / clock.minimumTics;
}

double HighestSamplesPerCycle(double frequencyHz, const SampleClock& clock) {
    return std::min(HighestRate(clock) / frequencyHz,
                    SampleLimit(clock) / static_cast<double>(kMinimumCyclesPerBuffer));
}

PlannedPoint PlanPoint(double wantedHz, const PlanOptions& options) {
    CheckOptions(options);
    const SampleClock& clock = options.clock;
    if (!(clock.timeBaseHz > 0.0 && clock.minimumTics >= 1 && clock.maximumSamples >= 1)) {
        throw PlanError("The board's sample clock is not known, so no sweep can be planned.");
    }
    if (!(std::isfinite(wantedHz) && wantedHz > 0.0)) {
        throw PlanError("A frequency must be a positive number of hertz.");
    }
    if (wantedHz * kLeastSamplesPerCycle >= HighestRate(clock)) {
        throw PlanError("The board cannot play " + Text(wantedHz) +
                        " Hz: it must lie below half the board's highest rate of " +
                        Text(HighestRate(clock)) + " samples per second.");
    }
    const int32_t mostCycles = SampleLimit(clock) / 3;

    // Cycles a buffer in the order of the cycles the run takes, then of the cycles.
    std::vector<int32_t> order;
    for (int32_t c = kMinimumCyclesPerBuffer; c <= mostCycles; ++c) {
        order.push_back(c);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return static_cast<int64_t>(BuffersFor(a, options)) * a <
               static_cast<int64_t>(BuffersFor(b, options)) * b;
    });
    // The settings within the tolerance over the cycles that take at most twice the fewest
    // cycles in all; past that only until one is found. Of them the one with the fewest
    // cycles in all among those within kRateMargin of the highest rate.
    struct Found {
        Candidate setting;
        int32_t cycles = 0;
    };
    std::vector<Found> exact;
    std::optional<Found> nearest;
    const int64_t fewestTotal =
        static_cast<int64_t>(BuffersFor(order.front(), options)) * order.front();
    for (const int32_t c : order) {
        const int64_t total = static_cast<int64_t>(BuffersFor(c, options)) * c;
        if (total > 2 * fewestTotal && !exact.empty()) {
            break;
        }
        const std::optional<Candidate> best = BestForCycles(wantedHz, c, clock);
        if (!best) {
            continue;
        }
        if (best->error <= kFrequencyTolerance) {
            exact.push_back({*best, c});
        } else if (!nearest || best->error < nearest->setting.error) {
            nearest = Found{*best, c};
        }
    }
    std::optional<Candidate> chosen;
    int32_t chosenCycles = 0;
    if (!exact.empty()) {
        double fastest = 0.0;
        for (const Found& f : exact) {
            fastest = std::max(fastest, clock.timeBaseHz / f.setting.tics);
        }
        for (const Found& f : exact) {
            if (clock.timeBaseHz / f.setting.tics >= kRateMargin * fastest) {
                chosen = f.setting;
                chosenCycles = f.cycles;
                break;
            }
        }
    } else if (nearest) {
        chosen = nearest->setting;
        chosenCycles = nearest->cycles;
    }
    if (!chosen || chosen->error > kMaxFrequencyError) {
        throw PlanError("The board cannot play " + Text(wantedHz) +
                        " Hz with whole cycles within the panel's limits (at most " +
                        std::to_string(SampleLimit(clock)) + " samples, rates from 1 to " +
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
    const int64_t unitCycles = chosenCycles / g;
    const double settleSamples =
        std::ceil(options.settleCycles * chosen->samples / chosenCycles - 1e-9);
    const int64_t units = (static_cast<int64_t>(point.buffers) * chosen->samples -
                           static_cast<int64_t>(settleSamples)) /
                          unitSamples;
    point.analysedCycles = static_cast<double>(units * unitCycles);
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
    const int32_t limit = SampleLimit(clock);
    return "The sweep measures the circuit, not the sampling: the board plays each sample as a "
           "held step, and that staircase with its images (at the stimulus frequency plus and "
           "minus multiples of the rate) drives the circuit too, so the plan samples every "
           "frequency as fast as it can. Each frequency F is measured with a stimulus of a "
           "whole number of cycles C in N samples at a sampling rate R, so that F = R * C / N. "
           "R is the board's time base of " +
           common::FixedText(clock.timeBaseHz, 0) + " Hz divided by a whole number of tics, " +
           std::to_string(clock.minimumTics) + " or more (at most " + Text(highest) +
           " samples per second; the rate box holds at most 333333), and N is at most " +
           std::to_string(limit) +
           " (the board's buffer and the longest transform the workbook analysis takes). A "
           "buffer holds at least 16 cycles. The run has ceil(S / C) buffers for the settling "
           "part of S cycles (--settle) and then M buffers to average (--average), at least 2 "
           "in all (a one-shot run; more make a continuous run stopped after them). For each C "
           "the plan takes the highest rate, from min(" +
           Text(highest) + ", " + std::to_string(limit) +
           " * F / C) down to 90 % of it, whose setting plays F as the panel computes it, "
           "R / (N / C) in single precision, within 1 part in a million; of the C whose runs "
           "take at most twice the fewest cycles it takes the one with the fewest cycles whose "
           "rate is within 1 % of the highest found (if none plays F that closely, more C are "
           "tried, and at last the nearest setting, at most 1e-4 off, is taken). So a point "
           "has about " +
           Text(static_cast<double>(limit) / kMinimumCyclesPerBuffer) +
           " samples per cycle up to " + Text(highest * kMinimumCyclesPerBuffer / limit) +
           " Hz and about " + Text(highest) +
           " / F above. A point with fewer than 16 samples per cycle (above " +
           Text(highest / kHeldOutputSamplesPerCycle) +
           " Hz on this board) is flagged held-output: it shows the board's sampled response "
           "rather than the circuit's. A frequency must lie below half the highest rate. The "
           "analysis drops the first S cycles of the run and takes the whole cycles after "
           "them.";
}

std::string RateBoxText(const PlannedPoint& point) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, point.samplingFrequency).ptr;
    return std::string(buffer, end);
}

}  // namespace stimresp::app::measure
