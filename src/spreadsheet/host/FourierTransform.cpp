#include "spreadsheet/host/FourierTransform.h"

#include <fftw3.h>

#include <cassert>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace stimresp::spreadsheet::host {

namespace {

// One planned transform with the buffers it was planned on.
class Plan {
public:
    Plan(std::size_t length, bool inverse)
        : m_length(length),
          m_in(fftw_alloc_complex(length)),
          m_out(fftw_alloc_complex(length)),
          m_plan(fftw_plan_dft_1d(static_cast<int>(length), m_in, m_out,
                                  inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE)) {}
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    ~Plan() {
        fftw_destroy_plan(m_plan);
        fftw_free(m_out);
        fftw_free(m_in);
    }

    void Execute(std::span<std::complex<double>> values, double scale) {
        for (std::size_t i = 0; i < m_length; ++i) {
            m_in[i][0] = values[i].real();
            m_in[i][1] = values[i].imag();
        }
        fftw_execute(m_plan);
        for (std::size_t i = 0; i < m_length; ++i) {
            values[i] = {m_out[i][0] * scale, m_out[i][1] * scale};
        }
    }

private:
    std::size_t m_length;
    fftw_complex* m_in;
    fftw_complex* m_out;
    fftw_plan m_plan;
};

std::mutex& CacheMutex() {
    static std::mutex mutex;
    return mutex;
}

// Keyed by (length, inverse); the plans live as long as the process.
std::map<std::pair<std::size_t, bool>, std::unique_ptr<Plan>>& Cache() {
    static std::map<std::pair<std::size_t, bool>, std::unique_ptr<Plan>> cache;
    return cache;
}

}  // namespace

bool IsFourierLength(std::size_t length) {
    return length >= 1 && length <= kFourierMaxLength && (length & (length - 1)) == 0;
}

void FourierTransformInPlace(std::span<std::complex<double>> values, bool inverse) {
    assert(IsFourierLength(values.size()));
    const std::size_t length = values.size();
    const std::lock_guard lock(CacheMutex());
    auto& slot = Cache()[{length, inverse}];
    if (!slot) {
        slot = std::make_unique<Plan>(length, inverse);
    }
    slot->Execute(values, inverse ? 1.0 / static_cast<double>(length) : 1.0);
}

std::vector<std::complex<double>> FourierTransform(std::span<const std::complex<double>> samples,
                                                   bool inverse) {
    std::vector<std::complex<double>> result(samples.begin(), samples.end());
    FourierTransformInPlace(result, inverse);
    return result;
}

}  // namespace stimresp::spreadsheet::host
