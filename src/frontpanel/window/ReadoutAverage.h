#pragma once
// The averaged readout of a continuous run: the vector mean of the last N buffers'
// responses (response over stimulus at the stimulus frequency, complex), so that noise
// averages out of the gain and the phase alike while a steady response stays as it is. The
// gain, dB and phase are those of the mean; the flags are the union of the averaged
// buffers' flags; the rest (frequency, analysed span, noise floor) is the last buffer's.
//
// A count of 1 averages nothing. A new run, or a change of count, starts afresh.
//
// Window thread only; no Qt.

#include <complex>
#include <deque>

#include "wave/ResponseAnalysis.h"

namespace stimresp::frontpanel {

inline constexpr int kMaxReadoutAverage = 1000;

class ReadoutAverage {
public:
    // count: buffers in the mean, clamped to 1..kMaxReadoutAverage.
    void SetCount(int count);
    int Count() const { return m_count; }
    void Clear();

    // Adds a buffer's result and gives the mean of the last Count() results (this one
    // included). A result of another frequency than the ones held starts afresh.
    wave::ResponseResult Add(const wave::ResponseResult& result);
    // How many results the last mean holds.
    int Averaged() const { return static_cast<int>(m_kept.size()); }

private:
    int m_count = 1;
    std::deque<wave::ResponseResult> m_kept;  // oldest first
};

}  // namespace stimresp::frontpanel
