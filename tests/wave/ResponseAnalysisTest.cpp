// The transform analysis against responses synthesised from the circuits' sampled responses:
// gain and phase, the output latency, the settling part, the whole-cycle spans, the complex
// average, the noise floor, every flag and every refusal.

#include "wave/ResponseAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/CircuitResponse.h"
#include "wave/StimulusParameters.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::wave {
namespace {

using test::Circuit;
using test::Decibels;
using test::Degrees;
using test::PhaseDifference;
using test::SampledResponse;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<float> Stimulus(int n, float cycles, float amplitude = 1.0F) {
    std::vector<float> samples(static_cast<size_t>(n));
    StimulusParameters parameters;
    parameters.Amplitude = amplitude;
    parameters.Cycles = cycles;
    GenerateStimulus(parameters, samples, static_cast<int16_t>(n));
    return samples;
}

// What a board with the given latency records in `buffers` buffers once the circuit has
// settled: amplitude |g| and phase arg g against the stimulus, `latency` samples late.
// Optional triangular noise within +-noisePeak, then quantisation to 16 bits over +-5 V.
struct Synthesis {
    int n = 1000;
    double cycles = 10;
    int buffers = 1;
    double amplitude = 1.0;
    std::complex<double> g = 1.0;
    int latency = 0;
    double noisePeak = 0.0;
    bool quantise = false;
    uint32_t seed = 1;
};

std::vector<float> Response(const Synthesis& s) {
    std::mt19937 random(s.seed);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    const double nu = s.cycles / s.n;
    const double lsb = 10.0 / 65536.0;
    std::vector<float> samples(static_cast<size_t>(s.n * s.buffers));
    for (size_t i = 0; i < samples.size(); ++i) {
        // The stimulus restarts at each buffer: its phase is that of the place in the buffer.
        const auto t = static_cast<double>(static_cast<int64_t>(i) % s.n - s.latency);
        double y = s.amplitude * std::abs(s.g) * std::sin(kTwoPi * nu * t + std::arg(s.g));
        y += s.noisePeak * (uniform(random) + uniform(random));
        if (s.quantise) {
            y = std::clamp(std::nearbyint(y / lsb), -32768.0, 32767.0) * lsb;
        }
        samples[i] = static_cast<float>(y);
    }
    return samples;
}

ResponseSetup SetupFor(const Synthesis& s, double settle = 0.0) {
    ResponseSetup setup;
    setup.samplingFrequency = 50000.0;
    setup.samplesPerBuffer = s.n;
    setup.cycles = s.cycles;
    setup.settleCycles = settle;
    setup.outputLatencySamples = s.latency;
    return setup;
}

struct CircuitCase {
    const char* name;
    Circuit circuit;
    int n;
    double cycles;
    double samplingFrequency;
};

// Frequencies from 10 Hz to 20 kHz, from 64 samples per cycle to fewer than 3.
const CircuitCase kCircuitCases[] = {
    {"rc_10Hz", Circuit::RcLowPass, 1024, 16, 640.0},
    {"rc_1kHz", Circuit::RcLowPass, 1000, 20, 50000.0},
    {"rc_4kHz_at_20kHz", Circuit::RcLowPass, 1000, 200, 20000.0},
    {"rc_20kHz", Circuit::RcLowPass, 300, 18, 333333.0},
    {"wire_5kHz", Circuit::Wire, 1000, 100, 50000.0},
    {"resonant_peak", Circuit::ResonantLowPass, 1000, 40, 50000.0},
    {"resonant_7kHz", Circuit::ResonantLowPass, 700, 100, 49000.0},
    {"highpass_10Hz", Circuit::HighPass, 1024, 16, 640.0},
    {"highpass_100Hz", Circuit::HighPass, 1000, 2, 50000.0},
};

TEST(ResponseAnalysisTest, SteadyResponsesGiveTheSampledCircuitResponse) {
    for (const CircuitCase& c : kCircuitCases) {
        for (const int latency : {0, 1, 3}) {
            SCOPED_TRACE(std::string(c.name) + " latency " + std::to_string(latency));
            const double f = c.samplingFrequency * c.cycles / c.n;
            Synthesis s{.n = c.n,
                        .cycles = c.cycles,
                        .buffers = 2,
                        .g = SampledResponse(c.circuit, f, c.samplingFrequency),
                        .latency = latency};
            ResponseSetup setup = SetupFor(s);
            setup.samplingFrequency = c.samplingFrequency;
            const ResponseResult r =
                AnalyseResponse(setup, Stimulus(c.n, static_cast<float>(c.cycles)), Response(s));
            EXPECT_NEAR(r.frequencyHz, f, 1e-9 * f);
            EXPECT_NEAR(r.gainDb, Decibels(s.g), 1e-5);
            EXPECT_NEAR(PhaseDifference(r.phaseDegrees, Degrees(s.g)), 0.0, 1e-4);
            EXPECT_NEAR(r.gain, std::abs(s.g), 1e-6 * std::abs(s.g));
            EXPECT_FALSE(r.flags.SpoilsTransform()) << FlagText(r.flags);
        }
    }
}

TEST(ResponseAnalysisTest, QuantisedNoisyResponsesStayWithinAHundredthOfADecibel) {
    for (const CircuitCase& c : kCircuitCases) {
        SCOPED_TRACE(c.name);
        const double f = c.samplingFrequency * c.cycles / c.n;
        Synthesis s{.n = c.n,
                    .cycles = c.cycles,
                    .buffers = 2,
                    .g = SampledResponse(c.circuit, f, c.samplingFrequency),
                    .latency = 1,
                    .noisePeak = 50e-6,
                    .quantise = true};
        const ResponseResult r =
            AnalyseResponse(SetupFor(s), Stimulus(c.n, static_cast<float>(c.cycles)), Response(s));
        EXPECT_NEAR(r.gainDb, Decibels(s.g), 0.01);
        EXPECT_NEAR(PhaseDifference(r.phaseDegrees, Degrees(s.g)), 0.0, 0.05);
        EXPECT_FALSE(r.flags.SpoilsTransform()) << FlagText(r.flags);
    }
}

TEST(ResponseAnalysisTest, LatencyLeftInShowsAsALagOfOneSamplePeriod) {
    // 20 cycles in 1000 samples: one sample is 360 * 20 / 1000 = 7.2 degrees.
    Synthesis s{.n = 1000, .cycles = 20, .buffers = 1, .g = std::polar(0.5, -0.3), .latency = 1};
    const std::vector<float> stimulus = Stimulus(s.n, 20.0F);
    const std::vector<float> response = Response(s);
    ResponseSetup setup = SetupFor(s);
    const double taken = AnalyseResponse(setup, stimulus, response).phaseDegrees;
    setup.outputLatencySamples = 0;
    const double left = AnalyseResponse(setup, stimulus, response).phaseDegrees;
    EXPECT_NEAR(taken, Degrees(s.g), 1e-4);
    EXPECT_NEAR(left - taken, -7.2, 1e-4);
}

TEST(ResponseAnalysisTest, SettlingPartIsDroppedFromTheStartOfTheRun) {
    // A start-up transient that decays with a time constant of 200 samples, as a circuit
    // rings when the stimulus starts: it spoils the first cycles (the first half of the run
    // reads 0.4 dB high), and dropping them restores the steady response.
    Synthesis s{.n = 640, .cycles = 10, .buffers = 3, .g = std::polar(2.0, -1.0)};
    std::vector<float> response = Response(s);
    for (size_t i = 0; i < response.size(); ++i) {
        const auto t = static_cast<double>(i);
        response[i] += static_cast<float>(0.5 * std::exp(-t / 200.0) * std::cos(kTwoPi * t / 64));
    }
    const std::vector<float> stimulus = Stimulus(s.n, 10.0F);

    const ResponseResult unsettled = AnalyseResponse(SetupFor(s, 0.0), stimulus, response);
    EXPECT_TRUE(unsettled.flags.notSettled);
    ASSERT_TRUE(unsettled.halves.has_value());
    EXPECT_EQ(unsettled.analysedSamples, 1920);

    // 10 cycles per 640 samples: 64 samples a cycle, 1 cycle a unit. Dropping 25 cycles
    // leaves 5 of the 30: the last 320 samples, where the transient is below 2e-4.
    const ResponseResult settled = AnalyseResponse(SetupFor(s, 25.0), stimulus, response);
    EXPECT_EQ(settled.analysedSamples, 320);
    EXPECT_EQ(settled.analysedCycles, 5.0);
    EXPECT_EQ(settled.unitSamples, 64);
    EXPECT_EQ(settled.analysedUnits, 5);
    EXPECT_FALSE(settled.flags.notSettled);
    EXPECT_NEAR(settled.gainDb, Decibels(s.g), 1e-3);
    EXPECT_NEAR(settled.phaseDegrees, Degrees(s.g), 1e-2);

    // A fractional settling part is rounded up to whole samples, then to whole units from
    // the end: 24.5 cycles (1568 samples) leave 352 samples, 5 whole units.
    EXPECT_EQ(AnalyseResponse(SetupFor(s, 24.5), stimulus, response).analysedSamples, 320);
}

TEST(ResponseAnalysisTest, SpanIsMadeOfTheFewestSamplesThatHoldWholeCycles) {
    struct Case {
        const char* name;
        int n;
        float cycles;
        int64_t unitSamples;
    };
    const Case cases[] = {
        {"one_cycle_in_64", 640, 10.0F, 64},
        {"three_in_1000", 1000, 3.0F, 1000},    // gcd 1: only the whole buffer
        {"six_in_1000", 1000, 6.0F, 500},       // 3 cycles in 500 samples
        {"two_and_a_half", 1000, 2.5F, 400},    // 1 cycle in 400
        {"single_4_8", 1000, 4.8F, 625},        // 4.8F is 4.80000019: 3 cycles in 625
        {"above_half_the_rate", 100, 60.0F, 5}  // 3 cycles in 5 samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Synthesis s{.n = c.n, .cycles = c.cycles, .buffers = 2, .g = std::polar(0.7, 0.4)};
        const ResponseResult r = AnalyseResponse(SetupFor(s), Stimulus(c.n, c.cycles), Response(s));
        EXPECT_EQ(r.unitSamples, c.unitSamples);
        EXPECT_NEAR(r.gainDb, Decibels(s.g), 1e-4);
        EXPECT_NEAR(r.phaseDegrees, Degrees(s.g), 1e-3);
    }
}

TEST(ResponseAnalysisTest, BuffersWithoutWholeCyclesAreSettledAndAnalysedEachOnItsOwn) {
    // 2.5 cycles a buffer: the wave jumps back to its start at every buffer, so each buffer
    // has its own transient, and the settling part is dropped from each.
    Synthesis s{.n = 1000, .cycles = 2.5, .buffers = 3, .g = std::polar(0.5, -0.5)};
    std::vector<float> response = Response(s);
    for (size_t i = 0; i < response.size(); ++i) {
        const double t = static_cast<double>(i % 1000);
        response[i] += static_cast<float>(0.3 * std::exp(-t / 40.0));
    }
    const ResponseResult r = AnalyseResponse(SetupFor(s, 1.0), Stimulus(1000, 2.5F), response);
    // Per buffer: 400 samples dropped, one unit of 400 left; the last 200 dropped too.
    EXPECT_EQ(r.analysedSamples, 3 * 400);
    EXPECT_EQ(r.analysedUnits, 3);
    EXPECT_NEAR(r.gainDb, Decibels(s.g), 1e-3);
    EXPECT_NEAR(r.phaseDegrees, Degrees(s.g), 1e-2);
}

TEST(ResponseAnalysisTest, BuffersAreAveragedAsComplexNumbers) {
    // Two buffers of the same gain, 20 degrees ahead and 20 behind (a wave of whole cycles,
    // so one record): the complex mean has the gain times cos 20 degrees at 0 degrees, where
    // averaging gains and phases apart would give the gain itself.
    Synthesis ahead{.n = 500, .cycles = 5, .buffers = 1, .g = std::polar(1.0, 20.0 / 57.29578)};
    Synthesis behind = ahead;
    behind.g = std::conj(ahead.g);
    std::vector<float> response = Response(ahead);
    const std::vector<float> second = Response(behind);
    response.insert(response.end(), second.begin(), second.end());
    const ResponseResult r = AnalyseResponse(SetupFor(ahead), Stimulus(500, 5.0F), response);
    EXPECT_NEAR(r.gain, std::cos(20.0 / 57.29578), 1e-6);
    EXPECT_NEAR(r.phaseDegrees, 0.0, 1e-4);
    ASSERT_TRUE(r.halves.has_value());
    EXPECT_NEAR(r.halves->phaseDegrees, -40.0, 1e-3);
    EXPECT_TRUE(r.flags.notSettled);
}

TEST(ResponseAnalysisTest, NoiseFloorIsTheAmplitudeOfABinAwayFromTheStimulus) {
    // Uniform noise of +-a has sigma = a / sqrt(3): per bin 2 sigma / sqrt(n), here over
    // 4 buffers of 1000 samples.
    const double a = 1e-3;
    Synthesis s{.n = 1000, .cycles = 10, .buffers = 4, .amplitude = 0.5, .seed = 7};
    std::vector<float> response = Response(s);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(-a, a);
    for (float& y : response) {
        y += static_cast<float>(uniform(random));
    }
    const ResponseResult r = AnalyseResponse(SetupFor(s), Stimulus(1000, 10.0F, 0.5F), response);
    const double expected = 2.0 * (a / std::sqrt(3.0)) / std::sqrt(4000.0);
    EXPECT_NEAR(r.noiseFloor, expected, 0.05 * expected);
    EXPECT_NEAR(r.responseAmplitude, 0.5, 1e-4);
    EXPECT_FALSE(r.flags.lowSignal);
}

// Each flag provoked alone.
struct FlagCase {
    const char* name;
    Synthesis synthesis;
    float stimulusAmplitude;
    ResponseFlags expected;
    double settle = 0.0;
};

TEST(ResponseAnalysisTest, EachFlagIsRaisedByItsOwnCondition) {
    const FlagCase cases[] = {
        // The input's largest reading is 5 V less one step: a 6 V sine is cut at it.
        {"clipped_input",
         {.n = 1000, .cycles = 10, .buffers = 2, .amplitude = 6.0, .quantise = true},
         6.0F,
         {.clipped = true}},
        // 12 V is beyond the output's 10 V: the stimulus was not played as written, even
        // though the response (gain 0.1) stays well inside the input range.
        {"clipped_output",
         {.n = 1000, .cycles = 10, .buffers = 2, .amplitude = 12.0, .g = 0.1, .quantise = true},
         12.0F,
         {.clipped = true}},
        // 5 microvolts under 16-bit steps of 153 and noise of 50: the noise floor over 2000
        // samples is 2 microvolts, and the noise makes the halves disagree as well.
        {"low_signal",
         {.n = 1000,
          .cycles = 10,
          .buffers = 2,
          .amplitude = 1.0,
          .g = 5e-6,
          .noisePeak = 50e-6,
          .quantise = true},
         1.0F,
         {.lowSignal = true, .notSettled = true}},
        // 60 cycles in 100 samples: 0.6 cycles a sample, above half the rate; also fewer
        // than 8 samples a cycle.
        {"aliasing",
         {.n = 100, .cycles = 60, .buffers = 2},
         1.0F,
         {.aliasing = true, .fewSamplesPerCycle = true}},
        // 7 samples a cycle.
        {"few_samples_per_cycle",
         {.n = 70, .cycles = 10, .buffers = 2},
         1.0F,
         {.fewSamplesPerCycle = true}},
        {"none", {.n = 80, .cycles = 10, .buffers = 2}, 1.0F, {}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ResponseResult r = AnalyseResponse(
            SetupFor(c.synthesis, c.settle),
            Stimulus(c.synthesis.n, static_cast<float>(c.synthesis.cycles), c.stimulusAmplitude),
            Response(c.synthesis));
        EXPECT_EQ(FlagText(r.flags), FlagText(c.expected));
    }
}

TEST(ResponseAnalysisTest, ZeroResponseIsLowSignal) {
    Synthesis s{.n = 100, .cycles = 2, .buffers = 1};
    const std::vector<float> silence(100, 0.0F);
    const ResponseResult r = AnalyseResponse(SetupFor(s), Stimulus(100, 2.0F), silence);
    EXPECT_EQ(r.gain, 0.0);
    EXPECT_TRUE(r.flags.lowSignal);
}

TEST(ResponseAnalysisTest, RefusesWhatItCannotAnalyseWithAMessage) {
    const std::vector<float> stimulus = Stimulus(1000, 2.0F);
    const std::vector<float> buffer(1000, 0.1F);
    struct Case {
        const char* name;
        ResponseSetup setup;
        std::vector<float> stimulus;
        std::vector<float> response;
        const char* message;
        RefusalReason reason = RefusalReason::BadSetup;
    };
    ResponseSetup good;
    good.samplingFrequency = 50000.0;
    good.samplesPerBuffer = 1000;
    good.cycles = 2.0;
    good.settleCycles = 0.0;
    auto with = [&](auto change) {
        ResponseSetup s = good;
        change(s);
        return s;
    };
    std::vector<float> twoBuffers = buffer;
    twoBuffers.insert(twoBuffers.end(), buffer.begin(), buffer.end());
    const Case cases[] = {
        {"stimulus_length", good, Stimulus(999, 2.0F), buffer,
         "The stimulus has 999 samples where a buffer has 1000."},
        {"partial_buffer", good, stimulus, std::vector<float>(1500, 0.0F),
         "The response of 1500 samples is not a whole number of buffers of 1000."},
        {"empty_response",
         good,
         stimulus,
         {},
         "The response of 0 samples is not a whole number of buffers of 1000."},
        {"zero_cycles", with([](ResponseSetup& s) { s.cycles = 0.0; }), stimulus, buffer,
         "The number of cycles must be a positive number."},
        {"negative_settle", with([](ResponseSetup& s) { s.settleCycles = -1.0; }), stimulus, buffer,
         "The settling part must be 0 or more cycles."},
        {"no_whole_cycle", with([](ResponseSetup& s) { s.cycles = 0.1; }), Stimulus(1000, 0.1F),
         buffer,
         "A buffer of 1000 samples at 0.1 cycles holds no whole number of cycles, which the "
         "transform needs.",
         RefusalReason::NoWholeCycles},
        {"settle_takes_all", with([](ResponseSetup& s) { s.settleCycles = 4.0; }), stimulus,
         twoBuffers,
         "After the settling part of 4 cycles no whole cycle is left to analyse: the run holds "
         "4 cycles.",
         RefusalReason::NothingAfterSettling},
        {"silent_stimulus", good, Stimulus(1000, 2.0F, 0.0F), buffer,
         "The stimulus has nothing at its frequency: its amplitude is 0.",
         RefusalReason::NoStimulus},
        {"at_the_rate", with([](ResponseSetup& s) { s.cycles = 1000.0; }), Stimulus(1000, 1000.0F),
         buffer,
         "The stimulus frequency is a whole multiple of the sampling rate: the sampled "
         "stimulus does not change.",
         RefusalReason::ConstantStimulus},
        {"twice_the_rate", with([](ResponseSetup& s) { s.cycles = 2000.0; }),
         Stimulus(1000, 2000.0F), buffer,
         "The stimulus frequency is a whole multiple of the sampling rate: the sampled "
         "stimulus does not change.",
         RefusalReason::ConstantStimulus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            AnalyseResponse(c.setup, c.stimulus, c.response);
            ADD_FAILURE() << "accepted";
        } catch (const AnalysisRefused& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            EXPECT_EQ(error.Reason(), c.reason);
        }
    }
}

TEST(ResponseAnalysisTest, WholeCyclesWithinTheToleranceAndNeverBeyondWhatCounts) {
    struct Case {
        const char* name;
        double cycles;
        int64_t whole;
    };
    const Case cases[] = {
        {"whole", 10.0, 10},
        {"within a millionth", 10.0 * (1.0 + 0.9e-6), 10},
        {"beyond a millionth", 10.0 * (1.0 + 1.1e-6), 0},
        {"a fraction", 2.5, 0},
        {"below one", 0.5, 0},
        {"2^53", 9007199254740992.0, 9007199254740992},
        // Far beyond what an int64_t holds: no whole count, not a cast out of range.
        {"1e30", 1e30, 0},
        {"infinite", INFINITY, 0},
        {"not a number", NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WholeCycles(c.cycles), c.whole);
    }
}

TEST(ResponseAnalysisTest, InputLimitsAreTheExtremeCodesOfTheRange) {
    const SignalLimits limits = QuantisedInputLimits(5.0);
    EXPECT_EQ(limits.lowest, -5.0);
    EXPECT_EQ(limits.highest, static_cast<double>(static_cast<float>(32767.0 * 10.0 / 65536.0)));
}

TEST(ResponseAnalysisTest, FlagTextListsTheFlagsInTheirFixedOrder) {
    EXPECT_EQ(FlagText({}), "");
    EXPECT_EQ(FlagText({.clipped = true, .notSettled = true, .fewSamplesPerCycle = true}),
              "clipped;not-settled;few-samples-per-cycle");
    EXPECT_EQ(FlagText({.lowSignal = true, .aliasing = true}, " "), "low-signal aliasing");
}

}  // namespace
}  // namespace stimresp::wave
