#pragma once
// The delay of a loop, found from what was played and what came back: the least-squares
// fit of the returned signal as a scaled, delayed copy of the played one, taken from the
// start of the run (before it, the output was at rest), so that the start of the signal
// marks the delay and a periodic stimulus is not ambiguous by whole periods.
//
// Pure computation; any thread.

#include <cstdint>
#include <span>

namespace stimresp::daq::jack {

struct LoopDelayFit {
    enum class Outcome {
        Found,
        // played carries no signal, or the best fit leaves more than half of the returned
        // signal unexplained: no loop, or not this stimulus, comes back.
        NoMatch,
        // The stimulus comes back, but not as one copy over the whole window (a gap, or a
        // period skipped or repeated in the loop): no delay can be trusted.
        Disturbed,
    };
    Outcome outcome = Outcome::NoMatch;
    uint32_t delay = 0;  // the best fit's delay (also when disturbed, for messages)
    // The share of the window's energy left unexplained at that delay by the fit through two
    // taps.
    double unexplained = 1.0;
};

// The delay L in samples, minDelay to maxDelay, that best explains
// returned[k] = g played[k - L] over k from 0 to L + played.size() (played[j] = 0 for j < 0):
// the one with the least mean squared residual. returned must hold maxDelay + played.size()
// samples. Delays below minDelay (what the loop takes at least, by the ports it goes
// through) are not considered. At that delay, the fit through two taps
// (a played[k - L] + b played[k - L - 1], which take any gain and fraction of a sample of
// delay of a sine) must leave at most 1 % of the window unexplained, or the loop changed
// within it. A fraction of a sample of delay near the top of the band can move L by whole
// periods of the stimulus (which leaves its phase as it is). A gap at the very start that
// swallows whole periods of a sine cannot be told from a longer delay.
LoopDelayFit FitLoopDelay(std::span<const float> played, std::span<const float> returned,
                          uint32_t minDelay, uint32_t maxDelay);

}  // namespace stimresp::daq::jack
