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
        const LoopDelayFit fit = FitLoopDelay(played, returned, 0, maxDelay);
        EXPECT_EQ(fit.outcome, LoopDelayFit::Outcome::Found);
        EXPECT_EQ(fit.delay, c.delay);
    }
}

// A converter's delay is seldom a whole number of samples: near the top of the band half a
// sample turns a sine by most of a right angle, and the fit must still take it as one copy
// at the right phase.
TEST(LoopDelay, AFractionOfASampleOfDelayIsStillOneCopy) {
    constexpr double kCyclesPerSample = 0.4;  // 19.2 kHz at 48 kHz
    const std::vector<float> played = Sine(4096, kCyclesPerSample);
    std::vector<float> returned(9000 + 4096, 0.0F);
    for (size_t k = 806; k < returned.size(); ++k) {
        returned[k] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * kCyclesPerSample *
                                                        (static_cast<double>(k) - 805.5)));
    }
    const LoopDelayFit fit = FitLoopDelay(played, returned, 256, 9000);
    EXPECT_EQ(fit.outcome, LoopDelayFit::Outcome::Found);
    // Within half a sample of the delay, but for whole periods of the stimulus (2.5 samples).
    const double periods = (fit.delay - 805.5) / 2.5;
    EXPECT_NEAR(std::remainder(fit.delay - 805.5, 2.5), 0.0, 0.5) << periods;
    EXPECT_LT(fit.unexplained, 1e-6);
}

TEST(LoopDelay, NothingWithoutASignalOrWithoutTheStimulusComingBack) {
    const std::vector<float> played = Sine(4096, 1.0 / 48);
    const std::vector<float> silent(4096, 0.0F);
    auto outcome = [](const std::vector<float>& p, const std::vector<float>& r, uint32_t max) {
        return FitLoopDelay(p, r, 0, max).outcome;
    };
    constexpr auto kNoMatch = LoopDelayFit::Outcome::NoMatch;
    EXPECT_EQ(outcome(silent, Returned(played, 9096, 10, 1.0, 0.0), 5000), kNoMatch);
    EXPECT_EQ(outcome(played, std::vector<float>(9096, 0.0F), 5000), kNoMatch);
    // Noise alone on the reference.
    EXPECT_EQ(outcome(played, Returned(played, 9096, 0, 0.0, 0.1), 5000), kNoMatch);
    // Too short a reference for the delays asked for.
    EXPECT_EQ(outcome(played, std::vector<float>(100, 0.0F), 5000), kNoMatch);
}

// A loop that the graph takes round in at least a period: a delay below that is never the
// answer, however well it fits (here the reference came back a stimulus period early as
// well, as a second path would bring it).
TEST(LoopDelay, NoDelayBelowWhatTheLoopTakesAtLeast) {
    const std::vector<float> long_ = Sine(20000, 1.0 / 243);
    const std::vector<float> played(long_.begin(), long_.begin() + 4096);
    std::vector<float> returned = Returned(long_, 9000 + 4096, 256, 1.0, 0.0);
    for (size_t k = 13; k < 256; ++k) {
        returned[k] = long_[k - 13];
    }
    const LoopDelayFit unbounded = FitLoopDelay(played, returned, 0, 9000);
    EXPECT_EQ(unbounded.delay, 13U);
    const LoopDelayFit fit = FitLoopDelay(played, returned, 256, 9000);
    EXPECT_EQ(fit.outcome, LoopDelayFit::Outcome::Found);
    EXPECT_EQ(fit.delay, 256U);
}

// The loop disturbed within the window: the reference is refused rather than fitted to a
// wrong delay.
TEST(LoopDelay, AReferenceDisturbedWithinTheWindowIsRefused) {
    constexpr uint32_t kDelay = 805;
    constexpr size_t kPeriod = 256;
    struct Case {
        const char* name;
        double cyclesPerSample;
        size_t at;     // the sample of the reference, counted from its start, the fault comes at
        int shift;     // periods the reference moves from there on (+ later, - earlier)
        bool silence;  // or a period of silence there, the rest in place
    };
    const Case cases[] = {
        {"a gap at the start of a slow sine", 1.0 / 2400, 0, 0, true},
        {"a period repeated", 1.0 / 243, 1024, 1, false},
        {"a period skipped", 1.0 / 243, 2048, -1, false},
        {"a period repeated in a slow sine", 1.0 / 2400, 1024, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> long_ = Sine(20000, c.cyclesPerSample);
        const std::vector<float> played(long_.begin(), long_.begin() + 4096);
        std::vector<float> returned = Returned(long_, 9000 + 4096, kDelay, 1.0, 0.0);
        for (size_t k = kDelay + c.at; k < returned.size(); ++k) {
            const auto source = static_cast<std::ptrdiff_t>(k - kDelay) -
                                c.shift * static_cast<std::ptrdiff_t>(kPeriod);
            if (c.silence) {
                returned[k] = k < kDelay + c.at + kPeriod ? 0.0F : returned[k];
            } else {
                returned[k] = source >= 0 ? long_[static_cast<size_t>(source)] : 0.0F;
            }
        }
        const LoopDelayFit fit = FitLoopDelay(played, returned, 256, 9000);
        EXPECT_EQ(fit.outcome, LoopDelayFit::Outcome::Disturbed)
            << "delay " << fit.delay << ", unexplained " << fit.unexplained;
    }
}

}  // namespace
}  // namespace stimresp::daq::jack
