#include "daq/jack/ReferenceDivision.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace stimresp::daq::jack {
namespace {

// A sine's samples obey p[k + 1] + p[k - 1] = 2 cos(w) p[k]; more than this share of its
// energy left by that rule is not one sine. A sine brought up to the server's rate by the
// resampler leaves up to about 1e-7 (its images and ripple); w is then still exact enough
// for the division.
constexpr double kNotOneSine = 1e-6;
// A reference within this of the played signal needs no division.
constexpr double kIdentity = 1e-6;

}  // namespace

std::optional<ResponseDivision> DivisionFromReference(std::span<const float> played,
                                                      std::span<const float> reference) {
    const size_t n = played.size();
    if (n < 8 || reference.size() != n) {
        return std::nullopt;
    }
    // cos(w) by least squares over the whole window, then what the rule leaves.
    double cross = 0.0;
    double energy = 0.0;
    for (size_t k = 1; k + 1 < n; ++k) {
        cross +=
            static_cast<double>(played[k]) * (static_cast<double>(played[k - 1]) + played[k + 1]);
        energy += static_cast<double>(played[k]) * played[k];
    }
    if (!(energy > 0.0)) {
        return std::nullopt;
    }
    const double cosW = std::clamp(cross / (2.0 * energy), -1.0, 1.0);
    double left = 0.0;
    for (size_t k = 1; k + 1 < n; ++k) {
        const double e =
            static_cast<double>(played[k + 1]) + played[k - 1] - 2.0 * cosW * played[k];
        left += e * e;
    }
    if (left > kNotOneSine * energy) {
        return std::nullopt;
    }
    const double w = std::acos(cosW);

    // ref[k] = a p[k] + b p[k - 1] over the second half.
    double p00 = 0.0;
    double p11 = 0.0;
    double p01 = 0.0;
    double r0 = 0.0;
    double r1 = 0.0;
    for (size_t k = n / 2; k < n; ++k) {
        const double p = played[k];
        const double q = played[k - 1];
        const double r = reference[k];
        p00 += p * p;
        p11 += q * q;
        p01 += p * q;
        r0 += r * p;
        r1 += r * q;
    }
    std::complex<double> h(r0 / p00, 0.0);
    const double det = p00 * p11 - p01 * p01;
    if (det > 1e-9 * p00 * p11) {
        const double a = (r0 * p11 - r1 * p01) / det;
        const double b = (r1 * p00 - r0 * p01) / det;
        h = a + b * std::polar(1.0, -w);
    }
    if (!(std::abs(h) > 1e-6)) {
        return std::nullopt;
    }
    ResponseDivision division;
    division.gainDb = 20.0 * std::log10(std::abs(h));
    division.phaseDegrees = std::arg(h) * 180.0 / std::numbers::pi;
    if (std::abs(h - 1.0) <= kIdentity) {
        return division;
    }
    const std::complex<double> g = 1.0 / h;
    const double sinW = std::sin(w);
    if (std::abs(sinW) < 1e-6) {
        // At 0 or half the rate a sine's phase is 0 or a half turn: a gain does it.
        division.c = g.real();
        division.d = 0.0;
    } else {
        division.d = -g.imag() / sinW;
        division.c = g.real() - division.d * cosW;
    }
    return division;
}

void ResponseDivider::Apply(std::span<float> samples) {
    if (m_division.Identity()) {
        return;
    }
    for (float& x : samples) {
        const float current = x;
        x = static_cast<float>(m_division.c * current + m_division.d * m_previous);
        m_previous = current;
    }
}

}  // namespace stimresp::daq::jack
