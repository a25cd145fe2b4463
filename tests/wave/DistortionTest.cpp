// The distortion analysis against signals made of known parts: a sine, harmonics of given
// amplitudes and white noise of a given standard deviation, so every figure has an answer
// in closed form; and the bins it shares with the gain-and-phase analysis.

#include "wave/Distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "wave/ResponseAnalysis.h"

namespace stimresp::wave {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Part {
    int order;
    double amplitude;
};

struct Signal {
    int n = 4000;
    double cycles = 40;  // 500 Hz at 50 kHz
    int buffers = 2;
    double fundamental = 1.0;
    std::vector<Part> harmonics;
    double noiseSigma = 0.0;
};

std::vector<float> Samples(const Signal& s, uint32_t seed = 7) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double nu = s.cycles / s.n;
    std::vector<float> samples(static_cast<size_t>(s.n) * static_cast<size_t>(s.buffers));
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto t = static_cast<double>(static_cast<int64_t>(i) % s.n);
        double y = s.fundamental * std::sin(kTwoPi * nu * t);
        for (const Part& h : s.harmonics) {
            y += h.amplitude * std::sin(kTwoPi * nu * h.order * t + 0.3 * h.order);
        }
        y += s.noiseSigma * gauss(random);
        samples[i] = static_cast<float>(y);
    }
    return samples;
}

// The stimulus of a signal: its fundamental alone, one buffer.
std::vector<float> StimulusOf(const Signal& s) {
    Signal stimulus;
    stimulus.n = s.n;
    stimulus.cycles = s.cycles;
    stimulus.buffers = 1;
    return Samples(stimulus);
}

ResponseSetup SetupOf(const Signal& s) {
    ResponseSetup setup;
    setup.samplingFrequency = 50000.0;
    setup.samplesPerBuffer = s.n;
    setup.cycles = s.cycles;
    setup.settleCycles = 0.0;
    return setup;
}

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

TEST(DistortionTest, HarmonicsAndThdAreTheAmplitudesPut) {
    Signal s;
    s.harmonics = {{2, 0.01}, {3, 0.003}, {5, 0.0005}, {10, 0.0001}};
    const DistortionResult r = AnalyseDistortion(SetupOf(s), StimulusOf(s), Samples(s));
    ASSERT_EQ(r.response.harmonics.size(), 9U);
    EXPECT_EQ(r.response.harmonicsAboveHalfRate, 0);
    EXPECT_FALSE(r.windowed);
    EXPECT_STREQ(WindowName(r), "rectangular (whole cycles)");
    EXPECT_NEAR(r.response.fundamentalVolts, 1.0, 1e-6);
    for (const HarmonicLevel& h : r.response.harmonics) {
        SCOPED_TRACE("harmonic " + std::to_string(h.order));
        double put = 0.0;
        for (const Part& p : s.harmonics) {
            put = p.order == h.order ? p.amplitude : put;
        }
        EXPECT_NEAR(h.volts, put, 1e-7);
        if (put > 0.0) {
            EXPECT_NEAR(h.relativeDb, Db(put), 1e-3);
        }
    }
    // sqrt(0.01^2 + 0.003^2 + 0.0005^2 + 0.0001^2) = 0.010453
    const double thd = std::sqrt(1e-4 + 9e-6 + 2.5e-7 + 1e-8);
    EXPECT_NEAR(r.response.thd, thd, 1e-7);
    EXPECT_NEAR(r.response.thdPercent, 100.0 * thd, 1e-5);
    EXPECT_NEAR(r.response.thdDb, Db(thd), 1e-4);
    // No noise: THD+N is THD, up to the single-precision rounding of the samples.
    EXPECT_NEAR(r.response.thdPlusNoise, thd, 1e-6);
    // The stimulus: a single-precision sine, its rounding far below any harmonic here.
    EXPECT_LT(r.stimulus.thdDb, -120.0);
    EXPECT_LT(r.stimulus.thdPlusNoiseDb, -120.0);
}

TEST(DistortionTest, NoiseFloorAndSnrFollowTheNoisesStandardDeviation) {
    struct Case {
        const char* name;
        int n;
        double cycles;
        int buffers;
        double sigma;
    };
    const Case cases[] = {
        {"one record of whole cycles", 4000, 40, 3, 50e-6},
        {"buffers of a cycle and a half", 3000, 1.5, 4, 20e-6},
        {"cycles and samples without a common factor", 15999, 301, 2, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signal s{.n = c.n,
                 .cycles = c.cycles,
                 .buffers = c.buffers,
                 .harmonics = {{3, 0.01}},
                 .noiseSigma = c.sigma};
        const DistortionResult r = AnalyseDistortion(SetupOf(s), StimulusOf(s), Samples(s));
        // A fundamental of 1 V has the power 0.5 V^2; the noise power is sigma^2 over the band.
        EXPECT_NEAR(r.response.snrDb, 10.0 * std::log10(0.5 / (c.sigma * c.sigma)), 0.3);
        EXPECT_NEAR(Db(r.response.noiseRmsVolts / c.sigma), 0.0, 0.3);
        EXPECT_NEAR(Db(r.response.noiseDensity / (c.sigma / std::sqrt(25000.0))), 0.0, 0.3);
        EXPECT_NEAR(Db(r.response.noisePerBinVolts /
                       (2.0 * c.sigma / std::sqrt(static_cast<double>(r.analysedSamples)))),
                    0.0, 0.3);
        // THD+N holds the harmonic and the noise: sqrt(0.01^2 + sigma^2) / (1 / sqrt 2).
        EXPECT_NEAR(r.response.thdPlusNoise,
                    std::sqrt(0.5 * 1e-4 + c.sigma * c.sigma) / std::sqrt(0.5), 0.02 * 0.01);
        EXPECT_NEAR(r.response.thd, 0.01, 5e-4);

        // The low-signal flag compares the response with the same noise.
        ResponseSetup setup = SetupOf(s);
        const ResponseResult g = AnalyseResponse(setup, StimulusOf(s), Samples(s));
        EXPECT_DOUBLE_EQ(g.noiseFloor, r.response.noisePerBinVolts);
        EXPECT_EQ(g.analysedSamples, r.analysedSamples);
    }
}

TEST(DistortionTest, HarmonicsAtOrAboveHalfTheRateAreLeftOutAndCounted) {
    // 10 kHz at 50 kHz: harmonics 2 (20 kHz) below half the rate, 3 to 10 not.
    Signal s{.n = 1000, .cycles = 200, .buffers = 1, .harmonics = {{2, 0.02}}};
    const DistortionResult r = AnalyseDistortion(SetupOf(s), StimulusOf(s), Samples(s));
    ASSERT_EQ(r.response.harmonics.size(), 1U);
    EXPECT_EQ(r.response.harmonics[0].order, 2);
    EXPECT_EQ(r.response.harmonicsAboveHalfRate, 8);
    EXPECT_NEAR(r.response.thd, 0.02, 1e-6);
}

TEST(DistortionTest, ABandwidthLimitsThdPlusNoiseAndTheNoiseToItsBand) {
    // White noise: half the band holds half the noise power, 3 dB less, so the SNR rises by
    // 3 dB; a harmonic beyond the band leaves THD+N but stays in THD.
    Signal s{.n = 10000,
             .cycles = 20,
             .buffers = 2,
             .harmonics = {{9, 0.01}},
             .noiseSigma = 1e-4};  // 100 Hz; the 9th harmonic at 900 Hz
    const std::vector<float> stimulus = StimulusOf(s);
    const std::vector<float> response = Samples(s);
    const DistortionResult full = AnalyseDistortion(SetupOf(s), stimulus, response);
    const DistortionResult half = AnalyseDistortion(SetupOf(s), stimulus, response, 12500.0);
    const DistortionResult narrow = AnalyseDistortion(SetupOf(s), stimulus, response, 500.0);
    EXPECT_DOUBLE_EQ(full.bandwidthHz, 25000.0);
    EXPECT_NEAR(half.bandwidthHz, 12500.0, 2.5);
    EXPECT_NEAR(half.response.snrDb - full.response.snrDb, 10.0 * std::log10(2.0), 0.2);
    EXPECT_NEAR(full.response.thd, 0.01, 1e-4);
    EXPECT_NEAR(narrow.response.thd, 0.01, 1e-4);
    EXPECT_LT(narrow.response.thdPlusNoise, 0.001);
    EXPECT_GT(full.response.thdPlusNoise, 0.01);
}

}  // namespace
}  // namespace stimresp::wave
