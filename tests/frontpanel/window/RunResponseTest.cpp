// The readout's choice of samples: the command line's rule for a run from its start, the last
// buffer alone once a continuous run is long, a record a buffer for fractional cycles.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "frontpanel/window/RunResponse.h"

namespace stimresp::frontpanel {
namespace {

std::vector<float> Sine(size_t n, double cycles, double amplitude, double phase) {
    std::vector<float> wave(n);
    for (size_t i = 0; i < n; ++i) {
        wave[i] = static_cast<float>(amplitude *
                                     std::sin(2.0 * std::numbers::pi * cycles *
                                                  static_cast<double>(i) / static_cast<double>(n) +
                                              phase));
    }
    return wave;
}

TEST(RunResponseTest, AnalysesTheRunAsMeasureDoes) {
    const struct {
        const char* name;
        double cycles;
        int buffers;
        double settle;     // cycles dropped
        int64_t analysed;  // samples
    } cases[] = {
        // 20 cycles a buffer: the first buffer settles, then 64 cycles of three buffers and a
        // fifth, then only the last buffer once the run is past 64 cycles and one buffer.
        {"one-shot of whole cycles", 20, 2, 20, 1000},
        {"continuous, still settling", 20, 4, 60, 1000},
        {"continuous, settled", 20, 5, 64, 1800},
        {"continuous, long", 20, 9, 0, 1000},
        // 2.5 cycles: each of the last two buffers gives its two whole cycles, 800 samples.
        {"fractional cycles: the last two buffers", 2.5, 7, 0, 1600},
    };
    constexpr size_t kSamples = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> stimulus = Sine(kSamples, c.cycles, 1.0, 0.0);
        // The response: half the stimulus, 30 degrees late, plus the board's one-sample lag.
        const double lag = 2.0 * std::numbers::pi * c.cycles / kSamples;
        const std::vector<float> response =
            Sine(kSamples, c.cycles, 0.5, -std::numbers::pi / 6.0 - lag);
        RunResponse run;
        run.Begin(50000.0, stimulus, c.cycles);
        EXPECT_FALSE(run.Analyse().result);
        for (int b = 0; b < c.buffers; ++b) {
            run.Add(response);
        }
        const RunReadout readout = run.Analyse();
        ASSERT_TRUE(readout.result) << readout.noResultReason;
        EXPECT_EQ(readout.buffers, c.buffers);
        EXPECT_EQ(readout.settleCycles, c.settle);
        EXPECT_EQ(readout.result->analysedSamples, c.analysed);
        EXPECT_NEAR(readout.result->gain, 0.5, 1e-5);
        EXPECT_NEAR(readout.result->phaseDegrees, -30.0, 1e-3);
    }
}

TEST(RunResponseTest, TheReadoutTextIsRoundedAndSaysWhyThereIsNone) {
    RunReadout none;
    none.noResultReason = "the stimulus has no amplitude";
    EXPECT_EQ(ReadoutText(none), "No DFT: the stimulus has no amplitude");

    RunReadout some;
    some.result.emplace();
    some.result->frequencyHz = 1000.0000000002;
    some.result->gain = 0.70710678;
    some.result->gainDb = -3.0103;
    some.result->phaseDegrees = -0.001;
    some.result->flags.notSettled = true;
    EXPECT_EQ(ReadoutText(some),
              "1000 Hz: gain 0.7071 (-3.01 dB), phase 0.00\u00b0 (lag negative)  flags: "
              "not-settled");
}

}  // namespace
}  // namespace stimresp::frontpanel
