#pragma once
// The delay of a loop, found from what was played and what came back: the least-squares
// fit of the returned signal as a scaled, delayed copy of the played one, taken from the
// start of the run (before it, the output was at rest), so that the start of the signal
// marks the delay and a periodic stimulus is not ambiguous by whole periods.
//
// Pure computation; any thread.

#include <cstdint>
#include <optional>
#include <span>

namespace stimresp::daq::jack {

// The delay L in samples, 0 to maxDelay, that best explains returned[k] = g played[k - L]
// over k from 0 to L + played.size() (played[j] = 0 for j < 0): the one with the least
// mean squared residual. returned must hold maxDelay + played.size() samples. Nothing when
// played carries no signal, or when the best fit leaves more than half of the returned
// signal unexplained (no loop, or not this stimulus, comes back).
std::optional<uint32_t> EstimateLoopDelay(std::span<const float> played,
                                          std::span<const float> returned, uint32_t maxDelay);

}  // namespace stimresp::daq::jack
