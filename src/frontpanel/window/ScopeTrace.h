#pragma once
// A signal decimated to the pixel columns of a plot: per column the lowest and the highest
// sample that falls into it, so that a buffer of any length draws as the envelope a plot of
// every sample would show (no peak is lost between columns), in time linear in the samples.
//
// Pure computation; any thread.

#include <span>

namespace stimresp::frontpanel {

struct ColumnRange {
    float low = 0;
    float high = 0;
};

// Column c of columns.size() holds samples floor(c * n / columns) up to, not including,
// floor((c + 1) * n / columns), n = samples.size(); a column that no sample falls into (more
// columns than samples) takes the sample under its middle. Nothing for no samples.
void MinMaxColumns(std::span<const float> samples, std::span<ColumnRange> columns);

}  // namespace stimresp::frontpanel
