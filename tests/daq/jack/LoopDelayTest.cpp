#include "daq/jack/LoopDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace stimresp::daq::jack {
namespace {

// A sine from rest, as a run plays it: played[k] for k >= 0.
std::vector<float> Sine(size_t n, double cyclesPerSample, double phase = 0.0) {
    std::vector<float> s(n);
    for (size_t k = 0; k < n; ++k) {
        s[k] = static_cast<float>(
            std::sin(2.0 * std::numbers::pi * cyclesPerSample * static_cast<double>(k) + phase));
    }
    return s;
}

// What comes back after `delay` samples, scaled, with seeded noise.
std::vector<float> Returned(const std::vector<float>& source, size_t length, uint32_t delay,
                            double gain, double noise) {
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, noise);
    std::vector<float> r(length, 0.0F);
    for (size_t k = delay; k < length && k - delay < source.size(); ++k) {
        r[k] = static_cast<float>(gain * source[k - delay] + normal(random));
    }
    return r;
}

TEST(LoopDelay, FindsTheDelayOfAPeriodicStimulusFromItsStart) {
    struct Case {
        const char* name;
        double cyclesPerSample;
        double phase;
        uint32_t delay;
        double gain;
        double noise;
    };
    // The sines have periods of 48 and 2400 samples: a delay off by whole periods fits
    // everything but the first cycle, which the start of the run gives away.
    const Case cases[] = {
        {"1 kHz at 48 kHz, 805 samples", 1.0 / 48, 0.0, 805, 1.0, 0.0},
        {"with noise and loss", 1.0 / 48, 0.3, 805, 0.1, 0.002},
        {"inverted", 1.0 / 48, 0.0, 300, -1.0, 0.0},
        {"20 Hz, longer than the window", 1.0 / 2400, 0.0, 1289, 0.5, 0.001},
        {"no delay", 1.0 / 48, 1.0, 0, 1.0, 0.0},
    };
    const uint32_t maxDelay = 9000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> long_ = Sine(20000, c.cyclesPerSample, c.phase);
        const std::vector<float> played(long_.begin(), long_.begin() + 4096);
        const std::vector<float> returned =
            Returned(long_, maxDelay + 4096, c.delay, c.gain, c.noise);
        EXPECT_EQ(EstimateLoopDelay(played, returned, maxDelay), c.delay);
    }
}

TEST(LoopDelay, NothingWithoutASignalOrWithoutTheStimulusComingBack) {
    const std::vector<float> played = Sine(4096, 1.0 / 48);
    const std::vector<float> silent(4096, 0.0F);
    EXPECT_FALSE(EstimateLoopDelay(silent, Returned(played, 9096, 10, 1.0, 0.0), 5000));
    EXPECT_FALSE(EstimateLoopDelay(played, std::vector<float>(9096, 0.0F), 5000));
    // Noise alone on the reference.
    EXPECT_FALSE(EstimateLoopDelay(played, Returned(played, 9096, 0, 0.0, 0.1), 5000));
    // Too short a reference for the delays asked for.
    EXPECT_FALSE(EstimateLoopDelay(played, std::vector<float>(100, 0.0F), 5000));
}

}  // namespace
}  // namespace stimresp::daq::jack
