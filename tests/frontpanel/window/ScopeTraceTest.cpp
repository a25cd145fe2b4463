// The scope's decimation against a plain scan of every column's samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frontpanel/window/ScopeTrace.h"

namespace stimresp::frontpanel {
namespace {

TEST(MinMaxColumnsTest, EachColumnHoldsTheExtremesOfItsSamples) {
    const struct {
        const char* name;
        size_t samples;
        size_t columns;
    } cases[] = {
        {"the longest buffer on a wide plot", 32766, 700},
        {"a buffer that divides evenly", 1000, 250},
        {"one column", 37, 1},
        {"as many columns as samples", 64, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples(c.samples);
        for (size_t i = 0; i < c.samples; ++i) {
            // A fast sine with a slow drift: every column holds a crest and a trough.
            samples[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) +
                                            1e-4 * static_cast<double>(i));
        }
        std::vector<ColumnRange> columns(c.columns);
        MinMaxColumns(samples, columns);
        size_t first = 0;
        for (size_t column = 0; column < c.columns; ++column) {
            const size_t last = (column + 1) * c.samples / c.columns;
            ASSERT_LT(first, last) << "column " << column;
            const auto [low, high] = std::minmax_element(samples.begin() + static_cast<long>(first),
                                                         samples.begin() + static_cast<long>(last));
            ASSERT_EQ(columns[column].low, *low) << "column " << column;
            ASSERT_EQ(columns[column].high, *high) << "column " << column;
            first = last;
        }
        EXPECT_EQ(first, c.samples) << "samples left out";
    }
}

// More columns than samples: a column without a sample of its own shows the sample under its
// middle, so the trace is drawn as steps without gaps.
TEST(MinMaxColumnsTest, FewSamplesAreSpreadOverTheColumns) {
    const std::vector<float> samples = {1.0F, 2.0F, 3.0F};
    std::vector<ColumnRange> columns(6);
    MinMaxColumns(samples, columns);
    const float expected[] = {1.0F, 1.0F, 2.0F, 2.0F, 3.0F, 3.0F};
    for (size_t c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(columns[c].low, expected[c]) << c;
        EXPECT_EQ(columns[c].high, expected[c]) << c;
    }
    std::vector<ColumnRange> untouched(2, {7.0F, 7.0F});
    MinMaxColumns({}, untouched);
    EXPECT_EQ(untouched[0].low, 7.0F);
}

}  // namespace
}  // namespace stimresp::frontpanel
