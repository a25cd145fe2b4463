// The simulated board's timing model: the input converts in the middle of each held output
// step and sees the output one sample period late (the output converter latches a loaded
// sample on the next clock edge). Shown from rest at the start of a run, through the
// workbook's crest phase, and by a DFT against the circuit's response as the board samples
// it (the analog response seen through the held output).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <ostream>
#include <vector>

#include "BoardFixture.h"
#include "daq/sim/TestCircuit.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::daq {
namespace {

using testing::BoardFixture;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLsb = 10.0 / 65536.0;  // one step of the input over +-5 V

class SimTimingTest : public BoardFixture {};

struct RestCase {
    const char* name;
    int16_t device;
    // The analog circuit's output at time t after a unit step from rest.
    std::function<double(double)> step;
};

// A run of a 1 V step without noise. Input sample 0 converts while the output converter
// still holds the 0 V of before the run, the circuit at rest: it reads the rest value, 0 V.
// Sample n >= 1 sees the output sample n - 1, which was latched at the edge n: the step
// response half a period after that edge, (n - 1/2) periods after the step.
TEST_F(SimTimingTest, RunStartsFromRestAndTheFirstSampleSeesTheOutputBeforeTheRun) {
    const RestCase cases[] = {
        {"wire", 1, [](double) { return 1.0; }},
        {"rc low-pass", 0, [](double t) { return 1.0 - std::exp(-kTwoPi * sim::kRcCornerHz * t); }},
        {"high-pass", 3, [](double t) { return std::exp(-kTwoPi * sim::kHighPassCornerHz * t); }},
    };
    settings.noisePeakVolts = 0.0;
    ApplySettings();
    constexpr int kSamples = 200;
    constexpr double kRate = 50000.0;
    for (const RestCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenAndInitialize(c.device));
        Configure(false, c.device, kSamples, kRate);
        std::vector<float> buffer0;
        onFilled = [&](int16_t index) {
            if (index == 0) {
                buffer0 = input;
            }
        };
        inputDone = false;
        ASSERT_NO_FATAL_FAILURE(Start(std::vector<float>(kSamples, 1.0F)));
        ASSERT_NO_FATAL_FAILURE(RunToEnd());
        ASSERT_EQ(buffer0.size(), static_cast<size_t>(kSamples));
        EXPECT_EQ(buffer0[0], 0.0F);
        for (int n = 1; n < kSamples; ++n) {
            const double expected = c.step((n - 0.5) / kRate);
            ASSERT_NEAR(buffer0[static_cast<size_t>(n)], expected, kLsb / 2 + 1e-9)
                << "at sample " << n;
        }
    }
}

struct CrestCase {
    const char* name;
    int16_t device;
    double rate;
    int16_t samples;
    float cycles;
    double lagDegrees;  // how far the circuit's response lags at the stimulus frequency
};

void PrintTo(const CrestCase& c, std::ostream* os) {
    *os << c.name;
}

class CrestPhaseTest : public BoardFixture, public ::testing::WithParamInterface<CrestCase> {};

// The workbook's crest formula takes one sample off every response crest: it counts on the
// input seeing the output one sample late. On this board it then reads the circuit, within
// its resolution of 360 degrees over the samples per cycle (7.2 degrees at 50). It counts the
// response's crests after the stimulus's, so a lag reads positive: the opposite sign of the
// circuit's phase (the RC's -45 degrees at its corner reads +45).
TEST_P(CrestPhaseTest, WorkbookCrestPhaseReadsTheCircuitWithinItsResolution) {
    const CrestCase& c = GetParam();
    wave::StimulusParameters parameters;
    parameters.Amplitude = 1.0F;
    parameters.Cycles = c.cycles;
    std::vector<float> stimulus(static_cast<size_t>(c.samples));
    wave::GenerateStimulus(parameters, stimulus, c.samples);
    ASSERT_NO_FATAL_FAILURE(MeasureOneShot(c.device, stimulus, c.rate));

    const wave::PhaseAnalysis analysis = wave::AnalysePhase(input, stimulus, parameters, c.samples);
    ASSERT_TRUE(analysis.phaseDegrees) << analysis.formula;
    // Crests fall on samples or halfway between two, so a reading is within half a sample of
    // the lag: half the resolution. Without the latency it would read a whole sample low.
    const double resolution = 360.0 * c.cycles / c.samples;
    EXPECT_NEAR(*analysis.phaseDegrees, c.lagDegrees, resolution / 2) << analysis.formula;
}

// Lags: wire 0; RC at its corner 45 degrees; high-pass at its corner -45 (a lead); resonant
// at its resonance 90.
INSTANTIATE_TEST_SUITE_P(
    Devices, CrestPhaseTest,
    ::testing::Values(CrestCase{"wire_1kHz_at_50kHz", 1, 50000.0, 1000, 20.0F, 0.0},
                      CrestCase{"rc_1kHz_at_50kHz", 0, 50000.0, 1000, 20.0F, 45.0},
                      CrestCase{"highpass_100Hz_at_5kHz", 3, 5000.0, 1000, 20.0F, -45.0},
                      CrestCase{"resonant_2kHz_at_100kHz", 2, 100000.0, 1000, 20.0F, 90.0}),
    [](const ::testing::TestParamInfo<CrestCase>& info) { return info.param.name; });

// The RC low-pass as the board samples it: its analog response H seen through the held
// output, sampled in the middle of each step, is the sum over the hold's images
//   sum over k of H(j 2 pi (f + k fs)) sinc(f / fs + k),  sinc(x) = sin(pi x) / (pi x).
// The terms fall off as 1 / k^2 and alternate in sign; 20,000 on each side leave an error
// far below 1e-6.
std::complex<double> SampledRcResponse(double frequency, double rate) {
    auto analog = [](double f) { return 1.0 / std::complex<double>(1.0, f / sim::kRcCornerHz); };
    auto sinc = [](double x) {
        return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    };
    std::complex<double> sum;
    constexpr int kImages = 20000;
    for (int k = -kImages; k <= kImages; ++k) {
        sum += analog(frequency + k * rate) * sinc(frequency / rate + k);
    }
    return sum;
}

struct SampledCase {
    const char* name;
    double rate;
    int16_t samples;
    double cycles;
};

// DFT of the settled response against the stimulus at the stimulus frequency, the one
// sample of latency taken out, on the RC low-pass. Where the stimulus comes near half the
// sample rate, the images matter: at 4 kHz with 20 kHz the board shows -13.56 dB and
// -74.64 degrees, the analog circuit -12.30 dB and -75.96 degrees (-12.88 dB from the hold's
// droop alone).
TEST_F(SimTimingTest, RcResponseIsTheAnalogResponseAsTheBoardSamplesIt) {
    const SampledCase cases[] = {
        {"1 kHz at 50 kHz", 50000.0, 2000, 40},
        {"4 kHz at 20 kHz", 20000.0, 1000, 200},
        {"10 kHz at 40 kHz", 40000.0, 1000, 250},
        {"100 Hz at 50 kHz", 50000.0, 2000, 4},
    };
    for (const SampledCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> stimulus = testing::Sine(c.samples, c.cycles, 4.0);
        inputDone = false;
        ASSERT_NO_FATAL_FAILURE(MeasureOneShot(0, stimulus, c.rate));
        const testing::Response measured = testing::Measure(stimulus, input, c.cycles);
        const std::complex<double> reference =
            SampledRcResponse(c.cycles * c.rate / c.samples, c.rate);
        EXPECT_NEAR(measured.gainDb, 20.0 * std::log10(std::abs(reference)), 0.002);
        EXPECT_NEAR(measured.phaseDegrees, std::arg(reference) * 180.0 / std::numbers::pi, 0.02);
    }
}

}  // namespace
}  // namespace stimresp::daq
