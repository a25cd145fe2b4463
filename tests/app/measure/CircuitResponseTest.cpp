// The accuracy reference itself: the image sum against the RC's closed-form discretisation,
// against the simulated board's own circuits run to a steady state, and its convergence.

#include "support/CircuitResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "daq/sim/TestCircuit.h"

namespace stimresp::test {
namespace {

static_assert(kRcCornerHz == daq::sim::kRcCornerHz);
static_assert(kResonantHz == daq::sim::kResonantHz);
static_assert(kResonantQ == daq::sim::kResonantQ);
static_assert(kHighPassCornerHz == daq::sim::kHighPassCornerHz);

constexpr double kTwoPi = 2.0 * std::numbers::pi;

TEST(CircuitResponseTest, RcNearHalfTheRateIsFarFromItsAnalogResponse) {
    const std::complex<double> sampled = SampledResponse(Circuit::RcLowPass, 4000.0, 20000.0);
    const std::complex<double> analog = AnalogResponse(Circuit::RcLowPass, 4000.0);
    EXPECT_NEAR(Decibels(sampled), -13.555, 0.001);
    EXPECT_NEAR(Degrees(sampled), -74.638, 0.001);
    EXPECT_NEAR(Decibels(analog), -12.304, 0.001);
    EXPECT_NEAR(Degrees(analog), -75.964, 0.001);
    // The hold's droop alone would give -12.88 dB: the images matter as much.
    EXPECT_NEAR(Decibels(analog * Sinc(0.2)), -12.884, 0.001);
}

TEST(CircuitResponseTest, ImageSumIsTheRcsHoldAndMidStepDiscretisation) {
    // x[n+1] = a x[n] + (1 - a) u[n], read half a period on: y[n] = b x[n] + (1 - b) u[n],
    // with a = exp(-w T) and b = exp(-w T / 2): G(z) = b (1 - a) / (z - a) + 1 - b.
    for (const double fs : {640.0, 20000.0, 50000.0, 333333.0}) {
        for (const double ratio : {0.001, 0.05, 0.2, 0.45}) {
            const double f = ratio * fs;
            SCOPED_TRACE(std::to_string(f) + " Hz at " + std::to_string(fs));
            const double w = kTwoPi * kRcCornerHz;
            const double a = std::exp(-w / fs);
            const double b = std::exp(-w / fs / 2.0);
            const std::complex<double> z = std::polar(1.0, kTwoPi * ratio);
            const std::complex<double> closed = b * (1.0 - a) / (z - a) + (1.0 - b);
            EXPECT_LT(std::abs(SampledResponse(Circuit::RcLowPass, f, fs) / closed - 1.0), 1e-9);
        }
    }
}

TEST(CircuitResponseTest, BoardCircuitsSettleToTheSampledResponse) {
    struct Case {
        const char* name;
        Circuit circuit;
        daq::sim::CircuitKind kind;
        int samplesPerPeriod;  // of a run of whole periods: f = fs * cycles / samples
        int cycles;
        double fs;
    };
    using Kind = daq::sim::CircuitKind;
    const Case cases[] = {
        {"rc_1kHz", Circuit::RcLowPass, Kind::RcLowPass, 50, 1, 50000.0},
        {"rc_4kHz_at_20kHz", Circuit::RcLowPass, Kind::RcLowPass, 5, 1, 20000.0},
        {"rc_20kHz", Circuit::RcLowPass, Kind::RcLowPass, 50, 3, 1e7 / 30.0},
        {"wire_7kHz", Circuit::Wire, Kind::Wire, 50, 7, 50000.0},
        {"resonant_2kHz", Circuit::ResonantLowPass, Kind::ResonantLowPass, 25, 1, 50000.0},
        {"resonant_7kHz", Circuit::ResonantLowPass, Kind::ResonantLowPass, 7, 1, 49000.0},
        {"highpass_10Hz", Circuit::HighPass, Kind::HighPass, 64, 1, 640.0},
        {"highpass_9kHz", Circuit::HighPass, Kind::HighPass, 20, 9, 50000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        daq::sim::TestCircuit circuit(c.kind, 1.0 / c.fs);
        const double nu = static_cast<double>(c.cycles) / c.samplesPerPeriod;
        // 0.2 s: more than 100 time constants of the slowest circuit.
        const int settle = static_cast<int>(0.2 * c.fs) / c.samplesPerPeriod * c.samplesPerPeriod;
        std::complex<double> y;
        std::complex<double> x;
        for (int i = 0; i < settle + 100 * c.samplesPerPeriod; ++i) {
            const double u = std::sin(kTwoPi * nu * i);
            const double out = circuit.Step(u);
            if (i >= settle) {
                const std::complex<double> twiddle = std::polar(1.0, -kTwoPi * nu * i);
                y += out * twiddle;
                x += u * twiddle;
            }
        }
        const std::complex<double> measured = y / x;
        const std::complex<double> expected = SampledResponse(c.circuit, c.fs * nu, c.fs);
        EXPECT_LT(std::abs(measured / expected - 1.0), 1e-7)
            << Decibels(measured) << " dB " << Degrees(measured) << " deg, expected "
            << Decibels(expected) << " dB " << Degrees(expected) << " deg";
    }
}

TEST(CircuitResponseTest, ImageSumHasConverged) {
    for (const Circuit circuit :
         {Circuit::RcLowPass, Circuit::Wire, Circuit::ResonantLowPass, Circuit::HighPass}) {
        for (const double ratio : {0.01, 0.3, 0.49}) {
            const std::complex<double> g = SampledResponse(circuit, ratio * 50000.0, 50000.0);
            const std::complex<double> finer =
                SampledResponse(circuit, ratio * 50000.0, 50000.0, 4 * kDefaultImages);
            EXPECT_LT(std::abs(g - finer), 1e-10) << ratio;
        }
    }
    // The wire passes each held value: exactly 1 at every frequency.
    EXPECT_LT(std::abs(SampledResponse(Circuit::Wire, 21000.0, 50000.0) - 1.0), 1e-10);
}

}  // namespace
}  // namespace stimresp::test
