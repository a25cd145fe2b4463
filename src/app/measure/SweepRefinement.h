#pragma once
// The refinement of a sweep's readouts: after the grid, extra points are measured around
// the peak and each -3 dB corner until the readouts no longer depend on the grid. The
// rule is a function of the rows measured so far, so the sweep asks for the next frequency
// after each point it adds.
//
// The peak (SweepSummary::peak): the next point is the vertex of the parabola through the
// highest point and its neighbours, until a measured point lies within
// kRefinedFrequencyPrecision / 2 of it; then, where a neighbour lies farther than
// kPeakSpacingLimit spacings from it, one at a spacing on that side. The spacing is where
// the parabola falls kPeakDropDb below the vertex (so the neighbours stand above the noise
// and the parabola is close to the response), within 0.2 % and 5 %. The vertex is then
// known well within 0.1 % in frequency and 0.02 dB in gain.
//
// Each corner: the next point is the corner's interpolated frequency, until a measured
// point lies within kRefinedFrequencyPrecision / 2 of it; the interpolation between that
// point and the other side is then exact to far better than 0.1 %.
//
// A proposal within kSmallestStep of a row measured already (flagged or not) is not made:
// that readout is as good as the board gives it. At most kMostRefinedPoints are measured.
//
// Pure computation; any thread.

#include <cstddef>
#include <optional>
#include <span>

#include "app/measure/SweepResults.h"

namespace stimresp::app::measure {

inline constexpr double kRefinedFrequencyPrecision = 0.001;
inline constexpr double kPeakDropDb = 0.05;
inline constexpr double kPeakSpacingLimit = 2.5;
inline constexpr double kSmallestStep = 1e-4;
inline constexpr size_t kMostRefinedPoints = 40;

// The next frequency to measure for the readouts of these rows (ascending, as the sweep
// keeps them), or nothing when they are known well enough or the refinement is spent.
std::optional<double> NextRefinement(std::span<const SweepRow> rows);

}  // namespace stimresp::app::measure
