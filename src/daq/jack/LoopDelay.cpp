#include "daq/jack/LoopDelay.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace stimresp::daq::jack {
namespace {

// A clean loop leaves less than this share of the window unexplained by two taps.
constexpr double kDisturbedShare = 0.01;

double Dot(const float* a, const float* b, size_t n) {
    // In double: the two-tap solution takes differences of these sums. Four running sums
    // keep the products independent, so the compiler can pipeline them.
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += static_cast<double>(a[i]) * b[i];
        s1 += static_cast<double>(a[i + 1]) * b[i + 1];
        s2 += static_cast<double>(a[i + 2]) * b[i + 2];
        s3 += static_cast<double>(a[i + 3]) * b[i + 3];
    }
    double sum = s0 + s1 + s2 + s3;
    for (; i < n; ++i) {
        sum += static_cast<double>(a[i]) * b[i];
    }
    return sum;
}

// The least-squares fit a played[k] + b played[k - 1] of returned[L + k], k in [0, w): two
// taps take any gain and any fraction of a sample of delay of a sine (and nearly so of any
// band-limited stimulus), so what they leave is noise, or a loop that changed.
struct TwoTaps {
    double p00 = 0.0;  // sum of played[k]^2
    double p11 = 0.0;  // sum of played[k - 1]^2
    double p01 = 0.0;  // sum of played[k] played[k - 1]

    explicit TwoTaps(std::span<const float> played) {
        const size_t w = played.size();
        p00 = Dot(played.data(), played.data(), w);
        p11 = p00 - static_cast<double>(played[w - 1]) * played[w - 1];
        p01 = Dot(played.data() + 1, played.data(), w - 1);
    }
    // The energy explained, from r0 = sum returned[L + k] played[k] and
    // r1 = sum returned[L + k] played[k - 1].
    double Explained(double r0, double r1) const {
        double explained = r0 * r0 / p00;
        const double det = p00 * p11 - p01 * p01;
        // Two taps where the two columns are not (to rounding) the same signal.
        if (det > 1e-9 * p00 * p11) {
            const double a = (r0 * p11 - r1 * p01) / det;
            const double b = (r1 * p00 - r0 * p01) / det;
            explained = std::max(explained, a * r0 + b * r1);
        }
        return explained;
    }
};

}  // namespace

LoopDelayFit FitLoopDelay(std::span<const float> played, std::span<const float> returned,
                          uint32_t minDelay, uint32_t maxDelay) {
    LoopDelayFit fit;
    const size_t w = played.size();
    if (w < 2 || minDelay > maxDelay || returned.size() < maxDelay + w) {
        return fit;
    }
    // prefix[k]: the energy of returned[0..k).
    std::vector<double> prefix(maxDelay + w + 1, 0.0);
    for (size_t k = 0; k < maxDelay + w; ++k) {
        prefix[k + 1] = prefix[k] + static_cast<double>(returned[k]) * returned[k];
    }
    const double energy = Dot(played.data(), played.data(), w);
    if (!(energy > 0.0)) {
        return fit;
    }
    double bestError = 0.0;
    double bestCorrelation = 0.0;
    for (uint32_t lag = minDelay; lag <= maxDelay; ++lag) {
        const double c = Dot(returned.data() + lag, played.data(), w);
        const double error = (prefix[lag + w] - c * c / energy) / static_cast<double>(lag + w);
        if (lag == minDelay || error < bestError) {
            fit.delay = lag;
            bestError = error;
            bestCorrelation = c;
        }
    }
    const double window = prefix[fit.delay + w] - prefix[fit.delay];
    if (!(window > 0.0)) {
        return fit;
    }
    // What two taps at that delay leave: noise, a fraction of a sample of delay taken up by
    // the second tap, or a loop that changed within the window.
    const float* at = returned.data() + fit.delay;
    const double r1 = Dot(at + 1, played.data(), w - 1);
    const double explained = TwoTaps(played).Explained(bestCorrelation, r1);
    if (explained < 0.5 * window) {
        return fit;
    }
    fit.unexplained = std::clamp(1.0 - explained / window, 0.0, 1.0);
    fit.outcome = fit.unexplained <= kDisturbedShare ? LoopDelayFit::Outcome::Found
                                                     : LoopDelayFit::Outcome::Disturbed;
    return fit;
}

}  // namespace stimresp::daq::jack
