#include "frontpanel/window/ReadoutAverage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace stimresp::frontpanel {

void ReadoutAverage::SetCount(int count) {
    const int clamped = std::clamp(count, 1, kMaxReadoutAverage);
    if (clamped != m_count) {
        m_count = clamped;
        Clear();
    }
}

void ReadoutAverage::Clear() {
    m_kept.clear();
}

wave::ResponseResult ReadoutAverage::Add(const wave::ResponseResult& result) {
    if (!m_kept.empty() && m_kept.back().frequencyHz != result.frequencyHz) {
        m_kept.clear();
    }
    m_kept.push_back(result);
    while (static_cast<int>(m_kept.size()) > m_count) {
        m_kept.pop_front();
    }
    if (m_kept.size() == 1) {
        return result;
    }
    std::complex<double> sum = 0;
    wave::ResponseFlags flags;
    for (const wave::ResponseResult& kept : m_kept) {
        sum += kept.response;
        flags.clipped = flags.clipped || kept.flags.clipped;
        flags.lowSignal = flags.lowSignal || kept.flags.lowSignal;
        flags.notSettled = flags.notSettled || kept.flags.notSettled;
        flags.aliasing = flags.aliasing || kept.flags.aliasing;
        flags.fewSamplesPerCycle = flags.fewSamplesPerCycle || kept.flags.fewSamplesPerCycle;
    }
    wave::ResponseResult mean = result;
    mean.response = sum / static_cast<double>(m_kept.size());
    mean.gain = std::abs(mean.response);
    mean.gainDb = 20.0 * std::log10(mean.gain);
    mean.phaseDegrees = std::arg(mean.response) * 180.0 / std::numbers::pi;
    if (mean.phaseDegrees <= -180.0) {
        mean.phaseDegrees += 360.0;
    }
    mean.flags = flags;
    return mean;
}

}  // namespace stimresp::frontpanel
