#include "daq/jack/LoopDelay.h"

#include <vector>

namespace stimresp::daq::jack {
namespace {

double Dot(const float* a, const float* b, size_t n) {
    // Four running sums keep the products independent, so the compiler can pipeline them.
    float s0 = 0.0F;
    float s1 = 0.0F;
    float s2 = 0.0F;
    float s3 = 0.0F;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    double sum = static_cast<double>(s0) + s1 + s2 + s3;
    for (; i < n; ++i) {
        sum += static_cast<double>(a[i]) * b[i];
    }
    return sum;
}

}  // namespace

std::optional<uint32_t> EstimateLoopDelay(std::span<const float> played,
                                          std::span<const float> returned, uint32_t maxDelay) {
    const size_t w = played.size();
    if (w == 0 || returned.size() < maxDelay + w) {
        return std::nullopt;
    }
    const double energy = Dot(played.data(), played.data(), w);
    if (!(energy > 0.0)) {
        return std::nullopt;
    }
    // prefix[k]: the energy of returned[0..k).
    std::vector<double> prefix(maxDelay + w + 1, 0.0);
    for (size_t k = 0; k < maxDelay + w; ++k) {
        prefix[k + 1] = prefix[k] + static_cast<double>(returned[k]) * returned[k];
    }
    std::optional<uint32_t> best;
    double bestError = 0.0;
    double bestExplained = 0.0;
    for (uint32_t lag = 0; lag <= maxDelay; ++lag) {
        const double c = Dot(returned.data() + lag, played.data(), w);
        const double explained = c * c / energy;
        const double error = (prefix[lag + w] - explained) / static_cast<double>(lag + w);
        if (!best || error < bestError) {
            best = lag;
            bestError = error;
            bestExplained = explained;
        }
    }
    const double window = prefix[*best + w] - prefix[*best];
    if (!(window > 0.0) || bestExplained < 0.5 * window) {
        return std::nullopt;
    }
    return best;
}

}  // namespace stimresp::daq::jack
