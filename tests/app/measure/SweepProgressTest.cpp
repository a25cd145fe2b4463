// The sweep's progress texts and its estimate of the time left.
#include "app/measure/SweepProgress.h"

#include <gtest/gtest.h>

#include <vector>

namespace stimresp::app::measure {
namespace {

TEST(SweepProgressTest, TimeLeftCarriesTheTimePerWeightOver) {
    // Weights 1.02, 0.02 and 2.02 s: after the first (taking 2.04 s, twice its weight) the
    // rest is estimated at twice its weight, 2 * 2.04 s.
    const std::vector<double> planned = {1.0, 0.0, 2.0};
    const TimeLeft left(planned);
    EXPECT_FALSE(left.After(0, 0.0).has_value());
    ASSERT_TRUE(left.After(1, 2.04).has_value());
    EXPECT_NEAR(*left.After(1, 2.04), 4.08, 1e-12);
    EXPECT_NEAR(*left.After(2, 1.04), 2.02, 1e-12);
    EXPECT_EQ(*left.After(3, 9.0), 0.0);
    EXPECT_FALSE(left.After(4, 9.0).has_value());
}

TEST(SweepProgressTest, TextsSayWhereTheSweepIs) {
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{0.4, "0 s"}, {59.4, "59 s"}, {185, "3 min 5 s"}, {3720, "1 h 2 min"}};
    for (const auto& d : durations) {
        EXPECT_EQ(DurationText(d.seconds), d.text);
    }
    EXPECT_EQ(ProgressBar(0, 4, 10.0, std::nullopt, 8), "[--------] point 1 of 4, 10 Hz");
    EXPECT_EQ(ProgressBar(2, 4, 1234.5678, 12.2, 8),
              "[####----] point 3 of 4, 1234.57 Hz, 12 s left");
    EXPECT_EQ(ProgressBar(4, 4, 20000.0, std::nullopt, 8), "[########] all 4 points");
    SweepRow row;
    row.frequencyHz = 162.3222F;
    row.gainDb = -0.1193;
    row.dftPhaseDegrees = -9.104;
    EXPECT_EQ(ProgressLine(11, 31, row, 4.0),
              "point 12 of 31: 162.322 Hz, -0.12 dB, -9.10 deg, 4 s left");
    row.flags.clipped = true;
    row.flags.notSettled = true;
    EXPECT_EQ(ProgressLine(0, 2, row, std::nullopt),
              "point 1 of 2: 162.322 Hz, -0.12 dB, -9.10 deg (clipped, not-settled)");
}

}  // namespace
}  // namespace stimresp::app::measure
