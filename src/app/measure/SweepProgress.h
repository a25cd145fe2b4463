#pragma once
// The progress of a sweep for stderr: on a terminal one bar that is redrawn in place
// ("[########------------] point 12 of 31, 162.3 Hz, 4 s left"), elsewhere (a file, a
// pipe, a log) one line per point with its results
// ("point 12 of 31: 162.3 Hz, -0.11 dB, -9.28 deg, 4 s left").
//
// The time left is estimated from the time taken so far: each point is weighted by its
// planned acquisition time plus a fixed share for its analysis, and the time per weight of
// the points done is carried over to the points left.
//
// Pure text and arithmetic; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/measure/SweepResults.h"

namespace stimresp::app::measure {

// The analysis and workbook share of a point's weight, seconds.
inline constexpr double kPointOverheadSeconds = 0.02;

class TimeLeft {
public:
    explicit TimeLeft(std::span<const double> plannedAcquisitionSeconds);
    // After `done` points took elapsedSeconds in all: the estimate for the rest; nothing
    // before the first point is done.
    std::optional<double> After(size_t done, double elapsedSeconds) const;

private:
    std::vector<double> m_cumulative;  // weights of points 0..i-1, for i = 0..count
};

// "12 s", "3 min 5 s", "1 h 2 min".
std::string DurationText(double seconds);

// The bar for point `index` (0-based) of `count` at frequencyHz, the points before it
// filled in; width is the bar's number of cells. An index of count (all done) shows the
// full bar and "all N points".
std::string ProgressBar(size_t index, size_t count, double frequencyHz,
                        std::optional<double> secondsLeft, int width = 24);

// The bar while refining, after the grid's count points: "[###...#] refining: 1980.21 Hz".
std::string RefiningBar(size_t count, double frequencyHz, int width = 24);

// The line for a refined point: "refined point 2: 1980.21 Hz, 14.02 dB, -90.10 deg".
std::string RefinedLine(size_t number, const SweepRow& row);

// The line for a measured point.
std::string ProgressLine(size_t index, size_t count, const SweepRow& row,
                         std::optional<double> secondsLeft);

}  // namespace stimresp::app::measure
