#include "frontpanel/window/RunResponse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace stimresp::frontpanel {
namespace {

// Locale-free ("." whatever the user's locale); "-0.00" shows as "0.00".
std::string Number(double value, std::chars_format format, int precision) {
    char digits[64];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, format, precision);
    std::string text(digits, error == std::errc() ? end : digits);
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

}  // namespace

bool IsWholeCycles(double cycles) {
    const double whole = std::round(cycles);
    return whole >= 1.0 && std::abs(cycles - whole) <= wave::kWholeCycleTolerance * whole;
}

void RunResponse::Begin(double samplingFrequency, std::span<const float> stimulus, double cycles) {
    m_rate = samplingFrequency;
    m_cycles = cycles;
    m_whole = IsWholeCycles(cycles);
    m_stimulus.assign(stimulus.begin(), stimulus.end());
    m_kept.clear();
    m_buffers = 0;
}

size_t RunResponse::KeptLimit() const {
    if (!m_whole) {
        return 2;
    }
    return static_cast<size_t>(std::ceil(wave::kDefaultSettleCycles / m_cycles - 1e-9)) + 1;
}

void RunResponse::Add(std::span<const float> buffer) {
    if (buffer.size() != m_stimulus.size()) {
        return;  // not a buffer of this run
    }
    ++m_buffers;
    if (m_kept.size() >= KeptLimit()) {
        // Reuse the oldest buffer's storage: no allocation per buffer once the run is long.
        std::vector<float> oldest = std::move(m_kept.front());
        m_kept.pop_front();
        oldest.assign(buffer.begin(), buffer.end());
        m_kept.push_back(std::move(oldest));
    } else {
        m_kept.emplace_back(buffer.begin(), buffer.end());
    }
}

RunReadout RunResponse::Analyse() const {
    RunReadout readout;
    readout.buffers = m_buffers;
    if (m_kept.empty()) {
        readout.noResultReason = "no buffer read yet";
        return readout;
    }
    const bool fromStart = static_cast<int64_t>(m_kept.size()) == m_buffers;
    // A long run of whole cycles: its last buffer alone (settled); otherwise every kept one.
    const size_t first = m_whole && !fromStart ? m_kept.size() - 1 : 0;
    const size_t count = m_kept.size() - first;
    if (m_whole && fromStart) {
        readout.settleCycles =
            std::min(wave::kDefaultSettleCycles, static_cast<double>(count - 1) * m_cycles);
    }
    std::vector<float> response;
    response.reserve(count * m_stimulus.size());
    for (size_t i = first; i < m_kept.size(); ++i) {
        response.insert(response.end(), m_kept[i].begin(), m_kept[i].end());
    }
    wave::ResponseSetup setup;
    setup.samplingFrequency = m_rate;
    setup.samplesPerBuffer = static_cast<int32_t>(m_stimulus.size());
    setup.cycles = m_cycles;
    setup.settleCycles = readout.settleCycles;
    try {
        readout.result = wave::AnalyseResponse(setup, m_stimulus, response);
    } catch (const std::invalid_argument& e) {
        readout.noResultReason = e.what();
    }
    return readout;
}

std::string ReadoutText(const RunReadout& readout) {
    if (!readout.result) {
        return "No DFT: " + readout.noResultReason;
    }
    const wave::ResponseResult& r = *readout.result;
    std::string text = Number(r.frequencyHz, std::chars_format::general, 6) + " Hz: gain " +
                       Number(r.gain, std::chars_format::general, 4) + " (" +
                       Number(r.gainDb, std::chars_format::fixed, 2) + " dB), phase " +
                       Number(r.phaseDegrees, std::chars_format::fixed, 2) +
                       "\u00b0 (lag negative)";
    if (readout.averaged > 1) {
        text += " (mean of " + std::to_string(readout.averaged) + " buffers)";
    }
    const std::string flags = wave::FlagText(r.flags, ", ");
    if (!flags.empty()) {
        text += "  flags: " + flags;
    }
    return text;
}

}  // namespace stimresp::frontpanel
