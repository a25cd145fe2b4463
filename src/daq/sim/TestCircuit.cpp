#include "daq/sim/TestCircuit.h"

#include <array>
#include <cmath>
#include <numbers>

namespace stimresp::daq::sim {
namespace {

// Small dense matrices: the augmented state-space matrix has at most 3 rows.
constexpr int kMaxSize = 3;
using Matrix = std::array<std::array<double, kMaxSize>, kMaxSize>;

Matrix Multiply(const Matrix& a, const Matrix& b, int n) {
    Matrix c{};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < n; ++k) {
                sum += a[i][k] * b[k][j];
            }
            c[i][j] = sum;
        }
    }
    return c;
}

// exp(m) by scaling and squaring with a Taylor series; exact to rounding for the norms the
// circuits produce (up to about 1e4 at a 1 Hz sample rate).
Matrix Exponential(Matrix m, int n) {
    double norm = 0.0;
    for (int i = 0; i < n; ++i) {
        double row = 0.0;
        for (int j = 0; j < n; ++j) {
            row += std::abs(m[i][j]);
        }
        norm = std::max(norm, row);
    }
    int squarings = 0;
    if (norm > 0.5) {
        squarings = static_cast<int>(std::ceil(std::log2(norm / 0.5)));
    }
    const double scale = std::ldexp(1.0, -squarings);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            m[i][j] *= scale;
        }
    }
    Matrix result{};
    Matrix term{};
    for (int i = 0; i < n; ++i) {
        result[i][i] = 1.0;
        term[i][i] = 1.0;
    }
    for (int k = 1; k <= 20; ++k) {
        term = Multiply(term, m, n);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                term[i][j] /= k;
                result[i][j] += term[i][j];
            }
        }
    }
    for (int s = 0; s < squarings; ++s) {
        result = Multiply(result, result, n);
    }
    return result;
}

// Continuous state-space form: x' = A x + B u, y = C x + D u, with up to two states.
struct StateSpace {
    int order = 0;
    double a[2][2] = {{0, 0}, {0, 0}};
    double b[2] = {0, 0};
    double c[2] = {0, 0};
    double d = 0;
};

StateSpace ModelOf(CircuitKind kind) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    StateSpace s;
    switch (kind) {
        case CircuitKind::Wire:
            s.d = 1.0;
            break;
        case CircuitKind::RcLowPass:
        case CircuitKind::SoftClipRc: {
            const double w = kTwoPi * kRcCornerHz;  // capacitor voltage: x' = w (u - x)
            s.order = 1;
            s.a[0][0] = -w;
            s.b[0] = w;
            s.c[0] = 1.0;
            break;
        }
        case CircuitKind::HighPass: {
            const double w = kTwoPi * kHighPassCornerHz;  // resistor voltage: u - capacitor
            s.order = 1;
            s.a[0][0] = -w;
            s.b[0] = w;
            s.c[0] = -1.0;
            s.d = 1.0;
            break;
        }
        case CircuitKind::ResonantLowPass: {
            // x0 = output, x1 = its derivative: x1' = w^2 (u - x0) - (w / Q) x1.
            const double w = kTwoPi * kResonantHz;
            s.order = 2;
            s.a[0][1] = 1.0;
            s.a[1][0] = -w * w;
            s.a[1][1] = -w / kResonantQ;
            s.b[1] = w * w;
            s.c[0] = 1.0;
            break;
        }
    }
    return s;
}

// exp([[A B], [0 0]] t) holds exp(A t) and the integral of exp(A s) B over [0, t].
void Discretise(const StateSpace& s, double t, double phi[2][2], double gamma[2]) {
    const int n = s.order + 1;
    Matrix m{};
    for (int i = 0; i < s.order; ++i) {
        for (int j = 0; j < s.order; ++j) {
            m[i][j] = s.a[i][j] * t;
        }
        m[i][s.order] = s.b[i] * t;
    }
    const Matrix e = Exponential(m, n);
    for (int i = 0; i < 2; ++i) {
        gamma[i] = i < s.order ? e[i][s.order] : 0.0;
        for (int j = 0; j < 2; ++j) {
            phi[i][j] = (i < s.order && j < s.order) ? e[i][j] : 0.0;
        }
    }
}

}  // namespace

std::optional<CircuitKind> CircuitForDevice(int16_t device) {
    switch (device) {
        case 0:
            return CircuitKind::RcLowPass;
        case 1:
            return CircuitKind::Wire;
        case 2:
            return CircuitKind::ResonantLowPass;
        case 3:
            return CircuitKind::HighPass;
        case 4:
            return CircuitKind::SoftClipRc;
        default:
            return std::nullopt;
    }
}

TestCircuit::TestCircuit(CircuitKind kind, double samplePeriodSeconds) {
    const StateSpace s = ModelOf(kind);
    double phi[2][2];
    double gamma[2];
    Discretise(s, samplePeriodSeconds, phi, gamma);
    m_p00 = phi[0][0];
    m_p01 = phi[0][1];
    m_p10 = phi[1][0];
    m_p11 = phi[1][1];
    m_g0 = gamma[0];
    m_g1 = gamma[1];
    double phiHalf[2][2];
    double gammaHalf[2];
    Discretise(s, samplePeriodSeconds / 2.0, phiHalf, gammaHalf);
    m_out0 = s.c[0] * phiHalf[0][0] + s.c[1] * phiHalf[1][0];
    m_out1 = s.c[0] * phiHalf[0][1] + s.c[1] * phiHalf[1][1];
    m_feed = s.c[0] * gammaHalf[0] + s.c[1] * gammaHalf[1] + s.d;
    m_cubic = kind == CircuitKind::SoftClipRc ? kSoftClipCubicPerVoltSquared : 0.0;
}

void TestCircuit::Reset() {
    m_x0 = 0.0;
    m_x1 = 0.0;
}

void TestCircuit::FlushTinyState() {
    constexpr double kTiny = 1e-30;
    if (std::abs(m_x0) < kTiny) {
        m_x0 = 0.0;
    }
    if (std::abs(m_x1) < kTiny) {
        m_x1 = 0.0;
    }
}

}  // namespace stimresp::daq::sim
