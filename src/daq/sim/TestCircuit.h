#pragma once
// The circuits that the simulated board wires between its analog output and its analog
// input, chosen by the logical device number, discretised at the run's sample period.
//
// Timing model: the circuit's input is a zero-order hold that changes on one edge of the
// sample clock; the output is read half a period later, in the middle of the held step. The
// discretisation is exact for that model (the matrix exponential of the circuit's
// state-space form over a full and over half a period). Reading mid-step cancels the hold's
// half-sample delay: between the held value n and the reading n there is no extra
// -180 * f / fs degrees (-3.6 degrees at 1 kHz with 50 kHz). What remains is the analog
// response seen through the hold, the sum over its images of H(f + k fs) sinc(f / fs + k),
// which tends to H(f) for many samples per cycle (see README.md, "Timing model"). The direct
// wire returns the held value exactly. The board's one-sample output latency is not part of
// the circuit: the run (SimRun) feeds each sample in one period after it was loaded.
//
// Threading: an instance belongs to one worker thread.

#include <cstdint>
#include <optional>

namespace stimresp::daq::sim {

enum class CircuitKind {
    RcLowPass,        // first-order low-pass, corner 1 kHz (device 0)
    Wire,             // direct wire (device 1)
    ResonantLowPass,  // second-order low-pass, 2 kHz, Q = 5 (device 2)
    HighPass,         // first-order high-pass, corner 100 Hz (device 3)
    SoftClipRc,       // soft clip y = u - a u^3, then the RC low-pass (device 4)
};

inline constexpr double kRcCornerHz = 1000.0;
inline constexpr double kResonantHz = 2000.0;
inline constexpr double kResonantQ = 5.0;
inline constexpr double kHighPassCornerHz = 100.0;
// The soft clip's a, per square volt: for u = A sin(theta), u^3 = (3 A^3 / 4) sin(theta)
// - (A^3 / 4) sin(3 theta), so it gives a third harmonic of a A^3 / 4 and a fundamental of
// A - 3 a A^3 / 4 (1 V in: 1.0 % third harmonic), and no even harmonics.
inline constexpr double kSoftClipCubicPerVoltSquared = 0.04;

// The circuit of a device, nothing for a device that is not installed.
std::optional<CircuitKind> CircuitForDevice(int16_t device);

class TestCircuit {
public:
    TestCircuit(CircuitKind kind, double samplePeriodSeconds);

    // Back to rest: every capacitor discharged.
    void Reset();

    // One sample: the held output value u in volts in, the input's view of the circuit
    // output in volts out. A memoryless stage before the circuit acts on the held value, so
    // it holds for the whole period too.
    double Step(double u) {
        u -= m_cubic * u * u * u;
        const double y = m_out0 * m_x0 + m_out1 * m_x1 + m_feed * u;
        const double x0 = m_p00 * m_x0 + m_p01 * m_x1 + m_g0 * u;
        const double x1 = m_p10 * m_x0 + m_p11 * m_x1 + m_g1 * u;
        m_x0 = x0;
        m_x1 = x1;
        return y;
    }

    // Sets states that have decayed below any measurable level to 0, so that a circuit left
    // at rest does not run on subnormal numbers.
    void FlushTinyState();

private:
    // State update x' = P x + G u over one period, output y = O x + F u at mid-period.
    double m_p00 = 0, m_p01 = 0, m_p10 = 0, m_p11 = 0;
    double m_g0 = 0, m_g1 = 0;
    double m_out0 = 0, m_out1 = 0, m_feed = 0;
    double m_x0 = 0, m_x1 = 0;
    double m_cubic = 0;  // the soft clip's a; 0 for the linear circuits (u stays exact)
};

}  // namespace stimresp::daq::sim
