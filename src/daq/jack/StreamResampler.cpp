#include "daq/jack/StreamResampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace stimresp::daq::jack {

StreamResampler::StreamResampler(double inputRate, double outputRate)
    : m_ratio(outputRate / inputRate) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ | SOXR_LINEAR_PHASE, 0);
    m_soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (m_soxr == nullptr || error != nullptr) {
        throw std::runtime_error(std::string("cannot set up the resampler: ") +
                                 (error != nullptr ? error : "unknown error"));
    }
}

StreamResampler::~StreamResampler() {
    soxr_delete(m_soxr);
}

void StreamResampler::Process(const float* input, size_t count, std::vector<float>& output) {
    size_t consumed = 0;
    while (consumed < count) {
        const size_t room = static_cast<size_t>(std::ceil((count - consumed) * m_ratio)) + 256;
        m_scratch.resize(room);
        size_t used = 0;
        size_t produced = 0;
        soxr_process(m_soxr, input + consumed, count - consumed, &used, m_scratch.data(), room,
                     &produced);
        output.insert(output.end(), m_scratch.begin(),
                      m_scratch.begin() + static_cast<std::ptrdiff_t>(produced));
        consumed += used;
        if (used == 0 && produced == 0) {
            break;
        }
    }
}

double StreamResampler::Delay() const {
    return soxr_delay(m_soxr);
}

}  // namespace stimresp::daq::jack
