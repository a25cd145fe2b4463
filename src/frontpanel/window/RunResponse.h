#pragma once
// The DFT gain and phase of the run in progress or just ended, as the command line's measure
// computes them (wave::AnalyseResponse over the run's buffers, the stimulus played in each),
// for the readouts under the panel.
//
// Which samples are analysed, as measure does for the same run:
// - a buffer of whole cycles: the run's buffers from its start with the first
//   min(kDefaultSettleCycles, cycles before the last buffer) periods dropped; once the run
//   is longer than the settling part and one buffer, only its last buffer (the circuit has
//   settled long before, nothing is dropped), so a continuous run of any length keeps at most
//   ceil(64 / Cycles) + 1 buffers;
// - a buffer of fractional cycles: the wave jumps back at every buffer, each buffer is a
//   record of its own and nothing is dropped; the last two buffers are analysed (a one-shot
//   run's two).
//
// Window thread only (the panel's buffer events run there); no Qt.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wave/ResponseAnalysis.h"

namespace stimresp::frontpanel {

// The analysis of a run, or why there is none ("no whole cycle fits", a stimulus of 0 V).
struct RunReadout {
    std::optional<wave::ResponseResult> result;
    std::string noResultReason;  // set when result is empty
    int64_t buffers = 0;         // buffers of the run read so far
    double settleCycles = 0;     // dropped before the analysed span
    int averaged = 1;            // buffers in the readout's mean (ReadoutAverage)
};

class RunResponse {
public:
    // A run starts: the stimulus played in each buffer (copied) at the panel's settings.
    void Begin(double samplingFrequency, std::span<const float> stimulus, double cycles);
    // A buffer of the run was read (NumberOfSamples samples, the stimulus's length).
    void Add(std::span<const float> buffer);

    bool Running() const { return m_buffers > 0 || !m_stimulus.empty(); }
    int64_t Buffers() const { return m_buffers; }

    // The analysis of the buffers read so far. Empty result before the first buffer.
    RunReadout Analyse() const;

private:
    size_t KeptLimit() const;

    double m_rate = 0;
    double m_cycles = 0;
    bool m_whole = false;
    std::vector<float> m_stimulus;
    std::deque<std::vector<float>> m_kept;  // the last buffers, oldest first
    int64_t m_buffers = 0;
};

// Cycles within one part in a million of a whole number of at least one.
bool IsWholeCycles(double cycles);

// The readout as one line: "1000 Hz: gain 0.7071 (-3.01 dB), phase -45.00° (lag
// negative)", then " (mean of 8 buffers)" when averaged, then the flags ("  flags:
// not-settled") when any is set; or "No DFT: REASON".
// Gain to 4 significant digits, dB and degrees to 2 decimals, the frequency to 6
// significant digits.
std::string ReadoutText(const RunReadout& readout);

}  // namespace stimresp::frontpanel
