// The discretised test circuits against the analog step responses, sampled mid-period.

#include "daq/sim/TestCircuit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace stimresp::daq::sim {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct StepCase {
    const char* name;
    CircuitKind kind;
    double sampleRate;
    // The analog circuit's output at time t after a unit step from rest.
    std::function<double(double)> step;
};

double ResonantStep(double t) {
    const double w = kTwoPi * kResonantHz;
    const double zeta = 1.0 / (2.0 * kResonantQ);
    const double wd = w * std::sqrt(1.0 - zeta * zeta);
    return 1.0 - std::exp(-zeta * w * t) *
                     (std::cos(wd * t) + zeta / std::sqrt(1.0 - zeta * zeta) * std::sin(wd * t));
}

TEST(TestCircuitTest, StepResponseMatchesTheAnalogCircuitHalfAPeriodIntoEachSample) {
    const StepCase cases[] = {
        {"wire", CircuitKind::Wire, 50000.0, [](double) { return 1.0; }},
        {"rc 50 kHz", CircuitKind::RcLowPass, 50000.0,
         [](double t) { return 1.0 - std::exp(-kTwoPi * kRcCornerHz * t); }},
        {"rc 1 kHz", CircuitKind::RcLowPass, 1000.0,
         [](double t) { return 1.0 - std::exp(-kTwoPi * kRcCornerHz * t); }},
        {"high-pass 50 kHz", CircuitKind::HighPass, 50000.0,
         [](double t) { return std::exp(-kTwoPi * kHighPassCornerHz * t); }},
        {"resonant 50 kHz", CircuitKind::ResonantLowPass, 50000.0, ResonantStep},
        {"resonant 333 kHz", CircuitKind::ResonantLowPass, 333333.0, ResonantStep},
        {"resonant 3 kHz", CircuitKind::ResonantLowPass, 3000.0, ResonantStep},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double period = 1.0 / c.sampleRate;
        TestCircuit circuit(c.kind, period);
        for (int n = 0; n < 400; ++n) {
            const double expected = c.step((n + 0.5) * period);
            const double actual = circuit.Step(1.0);
            ASSERT_NEAR(actual, expected, 1e-9) << "at sample " << n;
        }
    }
}

TEST(TestCircuitTest, ResetReturnsToRest) {
    TestCircuit circuit(CircuitKind::ResonantLowPass, 1.0 / 50000.0);
    const double first = circuit.Step(1.0);
    for (int n = 0; n < 100; ++n) {
        circuit.Step(1.0);
    }
    circuit.Reset();
    EXPECT_EQ(circuit.Step(1.0), first);
}

TEST(TestCircuitTest, StaysFiniteAndSettlesAtTheSlowestSampleRate) {
    // At 1 Hz every circuit settles within one period: low-passes pass DC, the high-pass
    // blocks it.
    for (CircuitKind kind : {CircuitKind::RcLowPass, CircuitKind::ResonantLowPass,
                             CircuitKind::HighPass, CircuitKind::Wire}) {
        TestCircuit circuit(kind, 1.0);
        double y = 0.0;
        for (int n = 0; n < 5; ++n) {
            y = circuit.Step(1.0);
            ASSERT_TRUE(std::isfinite(y));
        }
        EXPECT_NEAR(y, kind == CircuitKind::HighPass ? 0.0 : 1.0, 1e-12);
    }
}

TEST(TestCircuitTest, DevicesZeroToThreeHaveCircuits) {
    EXPECT_EQ(CircuitForDevice(0), CircuitKind::RcLowPass);
    EXPECT_EQ(CircuitForDevice(1), CircuitKind::Wire);
    EXPECT_EQ(CircuitForDevice(2), CircuitKind::ResonantLowPass);
    EXPECT_EQ(CircuitForDevice(3), CircuitKind::HighPass);
    EXPECT_EQ(CircuitForDevice(5), std::nullopt);
    EXPECT_EQ(CircuitForDevice(-1), std::nullopt);
}

}  // namespace
}  // namespace stimresp::daq::sim
