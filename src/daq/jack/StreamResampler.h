#pragma once
// A streaming sample-rate converter between the server's rate and a rate that is the
// server's divided by a whole number, over libsoxr (high quality, linear phase).
//
// libsoxr keeps its filter's group delay out of the index: the j-th output sample of the
// stream lines up with input time j / ratio. So counting samples is enough to know which
// instant an output sample stands for; the price is that the last outputs of a chunk wait
// for more input (the converter's latency, in output samples: Delay()).
//
// Threading: one instance belongs to one thread (the run's worker).

#include <cstddef>
#include <vector>

struct soxr;

namespace stimresp::daq::jack {

class StreamResampler {
public:
    StreamResampler(double inputRate, double outputRate);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    // Converts `count` more input samples and appends the output they complete.
    void Process(const float* input, size_t count, std::vector<float>& output);
    double Delay() const;

private:
    soxr* m_soxr = nullptr;
    double m_ratio = 1.0;
    std::vector<float> m_scratch;
};

}  // namespace stimresp::daq::jack
