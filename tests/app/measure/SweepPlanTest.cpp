// The sweep's plan: the log grid, every planned point within the panel's limits and the
// plan's rule, the settings passing the panel's own parameter rules unchanged, and one
// message for each bad input.

#include "app/measure/BoardClock.h"
#include "app/measure/SweepPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "frontpanel/MeasurementState.h"
#include "frontpanel/ParameterRules.h"
#include "wave/ResponseAnalysis.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app::measure {
namespace {

std::string PlanErrorOf(const GridRequest& request,
                        const PlanOptions& options = OnSimulatedBoard()) {
    try {
        PlanSweep(request, options);
    } catch (const PlanError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(SweepPlanTest, GridIsEvenOnTheLogAxisWithBothEndsExact) {
    const std::vector<double> grid = LogFrequencyGrid({10.0, 20000.0, GridSpacing::Points, 31});
    ASSERT_EQ(grid.size(), 31U);
    EXPECT_EQ(grid.front(), 10.0);
    EXPECT_EQ(grid.back(), 20000.0);
    // 2000 = 10^3.30103 over 30 steps: each a factor 10^0.1100343.
    for (size_t i = 1; i < grid.size(); ++i) {
        EXPECT_NEAR(std::log10(grid[i] / grid[i - 1]), std::log10(2000.0) / 30.0, 1e-12) << i;
    }
}

TEST(SweepPlanTest, PerDecadeGivesAtLeastThatManyPointsInEachDecade) {
    struct Case {
        double from;
        double to;
        int32_t perDecade;
        size_t points;
    };
    // 3 decades at 10: 31 points; 3.301 decades at 10: ceil(33.01) + 1 = 35; 1 decade at 2: 3.
    const Case cases[] = {{10, 10000, 10, 31}, {10, 20000, 10, 35}, {100, 1000, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::vector<double> grid =
            LogFrequencyGrid({c.from, c.to, GridSpacing::PerDecade, c.perDecade});
        EXPECT_EQ(grid.size(), c.points);
        EXPECT_EQ(grid.front(), c.from);
        EXPECT_EQ(grid.back(), c.to);
        EXPECT_LE(std::log10(grid[1] / grid[0]), 1.0 / c.perDecade + 1e-12);
    }
}

TEST(SweepPlanTest, BadInputGetsOneClearMessage) {
    struct Case {
        const char* name;
        GridRequest request;
        PlanOptions options = OnSimulatedBoard();
        const char* message;
    };
    PlanOptions negativeSettle = OnSimulatedBoard();
    negativeSettle.settleCycles = -1.0;
    PlanOptions noAverage = OnSimulatedBoard();
    noAverage.averageBuffers = 0;
    const Case cases[] = {
        {"from_equals_to",
         {1000, 1000, GridSpacing::Points, 5},
         OnSimulatedBoard(),
         "--from (1000 Hz) must be below --to (1000 Hz)."},
        {"downward",
         {2000, 100, GridSpacing::Points, 5},
         OnSimulatedBoard(),
         "--from (2000 Hz) must be below --to (100 Hz)."},
        {"zero_from",
         {0, 100, GridSpacing::Points, 5},
         OnSimulatedBoard(),
         "--from and --to must be positive frequencies in hertz."},
        {"one_point",
         {10, 100, GridSpacing::Points, 1},
         OnSimulatedBoard(),
         "--points must be at least 2, not 1."},
        {"per_decade_zero",
         {10, 100, GridSpacing::PerDecade, 0},
         OnSimulatedBoard(),
         "--per-decade must be at least 2, not 0."},
        {"too_many",
         {0.001, 1e8, GridSpacing::PerDecade, 1000},
         OnSimulatedBoard(),
         "--per-decade 1000 gives 11001 points, more than 10000."},
        {"too_dense",
         {1000, 10000, GridSpacing::Points, 100000},
         OnSimulatedBoard(),
         "--points 100000 puts 100000 points 0.002302635 % apart over 1 decade; at most 1000 "
         "a decade (0.23 % apart) are measured."},
        {"above_the_board",
         {1000, 170000, GridSpacing::Points, 3},
         OnSimulatedBoard(),
         "The board cannot play 170000 Hz: it must lie below half the board's highest rate of "
         "333333.3 samples per second."},
        {"below_the_board",
         {0.0001, 1, GridSpacing::Points, 3},
         OnSimulatedBoard(),
         "The board cannot play 0.0001 Hz with whole cycles within the panel's limits (at most "
         "16384 samples, rates from 1 to 333333 Hz)."},
        {"negative_settle",
         {10, 100, GridSpacing::Points, 3},
         negativeSettle,
         "--settle must be 0 or more cycles."},
        {"no_average",
         {10, 100, GridSpacing::Points, 3},
         noAverage,
         "--average must be 1 to 1000 buffers."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanErrorOf(c.request, c.options), c.message);
    }
    // Just below half the highest rate is planned (and flagged held-output).
    EXPECT_EQ(PlanErrorOf({1000, 160000, GridSpacing::Points, 2}), "accepted");
    PlanOptions noClock = OnSimulatedBoard();
    noClock.clock = {};
    EXPECT_EQ(PlanErrorOf({10, 100, GridSpacing::Points, 3}, noClock),
              "The board's sample clock is not known, so no sweep can be planned.");
}

struct SweepCase {
    const char* name;
    GridRequest request;
    double settle;
    int32_t average;
};

// The sweeps of the four circuits, a dense one around the resonance, one that reaches the
// board's highest frequency, and unusual settling parts and averages.
const SweepCase kSweeps[] = {
    {"device0_31_points", {10, 20000, GridSpacing::Points, 31}, wave::kDefaultSettleCycles, 1},
    {"resonance_100_per_decade", {1000, 4000, GridSpacing::PerDecade, 100}, 48, 1},
    {"one_hertz_to_the_top", {1, 20833.33, GridSpacing::PerDecade, 7}, 10, 3},
    {"past_the_held_output_limit", {10000, 100000, GridSpacing::Points, 5}, 64, 1},
    {"no_settling", {50, 5000, GridSpacing::Points, 9}, 0, 1},
    {"long_settling", {20, 20000, GridSpacing::Points, 7}, 300, 2},
};

TEST(SweepPlanTest, EveryPointKeepsThePanelsLimitsAndThePlansRule) {
    const SampleClock clock = SimulatedBoardClock();
    for (const SweepCase& sweep : kSweeps) {
        PlanOptions options = OnSimulatedBoard();
        options.settleCycles = sweep.settle;
        options.averageBuffers = sweep.average;
        const std::vector<PlannedPoint> plan = PlanSweep(sweep.request, options);
        const std::vector<double> grid = LogFrequencyGrid(sweep.request);
        ASSERT_EQ(plan.size(), grid.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            const PlannedPoint& p = plan[i];
            SCOPED_TRACE(std::string(sweep.name) + " at " + std::to_string(p.wantedHz) + " Hz");
            EXPECT_EQ(p.wantedHz, grid[i]);
            EXPECT_GE(p.numberOfSamples, 1);
            EXPECT_LE(p.numberOfSamples, kMaxPlanSamples);
            EXPECT_EQ(p.cycles, std::round(p.cycles));
            EXPECT_GE(p.cycles, kMinimumCyclesPerBuffer);
            EXPECT_GE(p.samplingFrequency, frontpanel::kMinSamplingFrequency);
            EXPECT_LE(p.samplingFrequency, frontpanel::kMaxSamplingFrequency);
            EXPECT_GE(p.periodTics, clock.minimumTics);
            EXPECT_EQ(p.boardRate, clock.timeBaseHz / p.periodTics);
            // The rate is at least 90 % of the most that the highest rate of 10 MHz / 30 and
            // 16384 samples for the point's cycles give, and held-output says whether
            // that is fewer than 16 samples a cycle.
            const double top = std::min(1e7 / 30.0, 16384.0 * p.wantedHz / p.cycles);
            EXPECT_GE(p.boardRate, 0.9 * top * (1 - 1e-9));
            EXPECT_LE(p.boardRate, top * (1 + 1e-9));
            EXPECT_EQ(p.HeldOutput(), p.SamplesPerCycle() < 16.0);
            EXPECT_GT(p.SamplesPerCycle(), 2.0);
            EXPECT_LE(std::abs(p.frequencyError), kFrequencyTolerance);
            EXPECT_EQ(p.actualFrequency, frontpanel::ComputeActualFrequency(
                                             p.samplingFrequency, p.numberOfSamples, p.cycles));
            // Within the tolerance, and the 1 ppm by which the board's 333333.3 samples per
            // second exceed the rate box's 333333 where the box is at its limit.
            const double boxOffset = p.boardRate / p.samplingFrequency - 1.0;
            EXPECT_NEAR(p.boardFrequency, p.actualFrequency,
                        (1.01e-6 + boxOffset) * p.boardFrequency);
            // The settling buffers, then the averaged ones; at least a one-shot run's two.
            const auto settling = static_cast<int32_t>(std::ceil(sweep.settle / p.cycles));
            EXPECT_EQ(p.buffers, std::max(2, settling + sweep.average));
            EXPECT_GE(p.analysedCycles, sweep.average * static_cast<double>(p.cycles));
            EXPECT_DOUBLE_EQ(p.acquisitionSeconds,
                             p.buffers * p.numberOfSamples * p.periodTics / clock.timeBaseHz);
        }
    }
}

TEST(SweepPlanTest, PlansSampleAsFastAsTheBoardAndTheSampleLimitAllow) {
    // 10 Hz: 64 settling cycles in 4 buffers of 16, 1 more to analyse. 16 cycles in at most
    // 16384 samples allow 10240 samples per second; the first whole number of tics from
    // there (977, 978, ...) whose setting plays 10 Hz within a millionth is 999 tics:
    // 10010.01 samples per second, 16016 samples, 1001 a cycle.
    const PlannedPoint low = PlanPoint(10.0, OnSimulatedBoard());
    EXPECT_EQ(low.cycles, 16.0F);
    EXPECT_EQ(low.periodTics, 999);
    EXPECT_EQ(low.numberOfSamples, 16016);
    EXPECT_EQ(low.buffers, 5);
    EXPECT_NEAR(low.actualFrequency, 10.0, 1e-5);
    EXPECT_EQ(low.analysedCycles, 16.0);
    EXPECT_NEAR(low.acquisitionSeconds, 8.0, 1e-5);
    EXPECT_FALSE(low.HeldOutput());
    // Without a settling part: 2 buffers (the one-shot run) of 16 cycles, both analysed.
    PlanOptions noSettling = OnSimulatedBoard();
    noSettling.settleCycles = 0.0;
    const PlannedPoint bare = PlanPoint(10.0, noSettling);
    EXPECT_EQ(bare.buffers, 2);
    EXPECT_EQ(bare.analysedCycles, 32.0);
    // 20 kHz at the highest rate: 30 tics, 333333 in the rate box, 16.7 samples a cycle.
    const PlannedPoint high = PlanPoint(20000.0, OnSimulatedBoard());
    EXPECT_EQ(high.periodTics, 30);
    EXPECT_EQ(high.samplingFrequency, 333333.0);
    EXPECT_NEAR(high.SamplesPerCycle(), 50.0 / 3.0, 1e-12);
    EXPECT_NEAR(high.boardFrequency, 20000.0, 0.02);
    EXPECT_FALSE(high.HeldOutput());
    // 25 kHz cannot have 16 samples a cycle on this board.
    EXPECT_TRUE(PlanPoint(25000.0, OnSimulatedBoard()).HeldOutput());
}

TEST(SweepPlanTest, AnAudioClockGetsItsOwnRates) {
    // 48 kHz divided by a whole number, buffers of at most 8192 samples.
    PlanOptions options = OnSimulatedBoard();
    options.clock = {48000.0, 1, 8192};
    struct Case {
        double hz;
        double rate;
        bool heldOutput;
    };
    // 1 kHz at 48 kHz: 48 samples a cycle; 20 kHz: 2.4, held-output; 10 Hz: 8192 samples
    // for 16 cycles allow 5120 samples per second, so 4800 (a divisor of 10) is the first.
    const Case cases[] = {
        {1000.0, 48000.0, false}, {20000.0, 48000.0, true}, {10.0, 4800.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const PlannedPoint p = PlanPoint(c.hz, options);
        EXPECT_EQ(p.boardRate, c.rate);
        EXPECT_EQ(p.samplingFrequency, c.rate);
        EXPECT_LE(p.numberOfSamples, 8192);
        EXPECT_LE(std::abs(p.frequencyError), kFrequencyTolerance);
        EXPECT_EQ(p.HeldOutput(), c.heldOutput);
    }
    EXPECT_EQ(PlanErrorOf({1000, 24000, GridSpacing::Points, 2}, options),
              "The board cannot play 24000 Hz: it must lie below half the board's highest rate "
              "of 48000 samples per second.");
    EXPECT_NE(
        SweepPlanRule(options.clock).find("48000 Hz divided by a whole number of tics, 1 or more"),
        std::string::npos);
}

TEST(SweepPlanTest, ThePanelsRulesTakeThePlannedSettingsAsTheyAre) {
    const std::vector<PlannedPoint> plan =
        PlanSweep({10, 20000, GridSpacing::Points, 31}, OnSimulatedBoard());
    for (const PlannedPoint& p : plan) {
        SCOPED_TRACE(p.wantedHz);
        frontpanel::MeasurementState state;
        const std::string samplesText = std::to_string(p.numberOfSamples);
        const std::string cyclesText = std::to_string(static_cast<int>(p.cycles));
        frontpanel::BoxDecision samples =
            frontpanel::DecideNumberOfSamplesBox(samplesText, state, '.');
        EXPECT_FALSE(samples.replacementText.has_value());
        EXPECT_FALSE(samples.aliasingWarning);
        frontpanel::ApplyDecision(samples, state);
        frontpanel::BoxDecision cycles = frontpanel::DecideCyclesBox(cyclesText, state);
        EXPECT_FALSE(cycles.replacementText.has_value());
        EXPECT_FALSE(cycles.aliasingWarning);
        frontpanel::ApplyDecision(cycles, state);
        frontpanel::BoxDecision rate =
            frontpanel::DecideSamplingFrequencyBox(RateBoxText(p), state, '.');
        EXPECT_FALSE(rate.replacementText.has_value());
        frontpanel::ApplyDecision(rate, state);
        EXPECT_EQ(state.NumberOfSamples(), p.numberOfSamples);
        EXPECT_EQ(state.StimulusParameters.Cycles, p.cycles);
        EXPECT_EQ(state.SamplingFrequency, p.samplingFrequency);
        EXPECT_EQ(state.StimulusParameters.ActualFrequency, p.actualFrequency);
    }
}

TEST(SweepPlanTest, AnalysedCyclesAreWhatTheAnalysisTakes) {
    for (const SweepCase& sweep : kSweeps) {
        PlanOptions options = OnSimulatedBoard();
        options.settleCycles = sweep.settle;
        options.averageBuffers = sweep.average;
        for (const PlannedPoint& p : PlanSweep(sweep.request, options)) {
            SCOPED_TRACE(std::string(sweep.name) + " at " + std::to_string(p.wantedHz) + " Hz");
            std::vector<float> stimulus(static_cast<size_t>(p.numberOfSamples));
            wave::StimulusParameters parameters;
            parameters.Cycles = p.cycles;
            wave::GenerateStimulus(parameters, stimulus, p.numberOfSamples);
            std::vector<float> run;
            for (int32_t b = 0; b < p.buffers; ++b) {
                run.insert(run.end(), stimulus.begin(), stimulus.end());
            }
            const wave::ResponseResult r = wave::AnalyseResponse(p.AnalysisSetup(), stimulus, run);
            EXPECT_EQ(r.analysedCycles, p.analysedCycles);
            EXPECT_NEAR(r.frequencyHz, p.boardFrequency, 1e-9 * p.boardFrequency);
        }
    }
}

TEST(SweepPlanTest, RuleNamesTheBoardsNumbers) {
    const std::string rule = SweepPlanRule(SimulatedBoardClock());
    for (const char* part :
         {"10000000 Hz divided by a whole number of tics, 30 or more",
          "333333.3 samples per second", "1024 samples per cycle up to 325.5208 Hz",
          "above 20833.33 Hz", "held-output", "16384", "--settle", "--average"}) {
        EXPECT_NE(rule.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace stimresp::app::measure
