// The continuous run's averaged readout: a vector mean over the last N buffers, so noise in
// the phase cancels instead of biasing the gain, and a new frequency starts afresh.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "frontpanel/window/ReadoutAverage.h"
#include "frontpanel/window/RunResponse.h"

namespace stimresp::frontpanel {
namespace {

wave::ResponseResult Result(double frequency, double gain, double degrees,
                            bool notSettled = false) {
    wave::ResponseResult result;
    result.frequencyHz = frequency;
    result.response = std::polar(gain, degrees * std::numbers::pi / 180.0);
    result.gain = gain;
    result.gainDb = 20.0 * std::log10(gain);
    result.phaseDegrees = degrees;
    result.flags.notSettled = notSettled;
    return result;
}

TEST(ReadoutAverageTest, GivesTheVectorMeanOfTheLastBuffers) {
    const struct {
        const char* name;
        int count;
        std::vector<wave::ResponseResult> added;
        double gain, degrees;
        int averaged;
        bool notSettled;
    } cases[] = {
        {"one buffer is itself", 4, {Result(1000, 0.7, -45)}, 0.7, -45, 1, false},
        {"count 1 averages nothing",
         1,
         {Result(1000, 0.5, 10), Result(1000, 0.7, -45)},
         0.7,
         -45,
         1,
         false},
        // Two phases either side of -180 degrees: the mean lies on the negative real axis,
        // where an average of the angles would give 0.
        {"phases across the cut",
         2,
         {Result(1000, 1, 170), Result(1000, 1, -170)},
         std::cos(10 * std::numbers::pi / 180),
         180,
         2,
         false},
        {"opposite phases cancel the gain",
         2,
         {Result(1000, 1, 90), Result(1000, 1, -90)},
         0,
         0,
         2,
         false},
        {"the oldest leaves the window",
         2,
         {Result(1000, 9, 0), Result(1000, 1, 0), Result(1000, 3, 0)},
         2,
         0,
         2,
         false},
        {"a flag of any buffer in the mean",
         3,
         {Result(1000, 1, 0, true), Result(1000, 1, 0), Result(1000, 1, 0)},
         1,
         0,
         3,
         true},
        {"a flag gone with its buffer",
         2,
         {Result(1000, 1, 0, true), Result(1000, 1, 0), Result(1000, 1, 0)},
         1,
         0,
         2,
         false},
        {"a new frequency starts afresh",
         8,
         {Result(1000, 1, 0), Result(1000, 1, 0), Result(2000, 0.5, -90)},
         0.5,
         -90,
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutAverage average;
        average.SetCount(c.count);
        wave::ResponseResult mean;
        for (const auto& result : c.added) {
            mean = average.Add(result);
        }
        EXPECT_NEAR(mean.gain, c.gain, 1e-12);
        EXPECT_NEAR(std::abs(mean.response), c.gain, 1e-12);
        if (c.gain > 0) {
            EXPECT_NEAR(mean.phaseDegrees, c.degrees, 1e-9);
            EXPECT_NEAR(mean.gainDb, 20.0 * std::log10(c.gain), 1e-9);
        }
        EXPECT_GT(mean.phaseDegrees, -180.0);
        EXPECT_LE(mean.phaseDegrees, 180.0);
        EXPECT_EQ(average.Averaged(), c.averaged);
        EXPECT_EQ(mean.flags.notSettled, c.notSettled);
    }
}

TEST(ReadoutAverageTest, ACountChangeOrClearStartsAfresh) {
    ReadoutAverage average;
    average.SetCount(4);
    average.Add(Result(1000, 2, 0));
    average.Add(Result(1000, 2, 0));
    average.SetCount(3);
    EXPECT_EQ(average.Add(Result(1000, 1, 0)).gain, 1.0);
    average.Clear();
    EXPECT_EQ(average.Add(Result(1000, 0.25, 0)).gain, 0.25);
    average.SetCount(0);
    EXPECT_EQ(average.Count(), 1);
    average.SetCount(kMaxReadoutAverage + 1);
    EXPECT_EQ(average.Count(), kMaxReadoutAverage);
}

TEST(ReadoutAverageTest, TheReadoutSaysHowManyBuffersItAverages) {
    RunReadout readout;
    readout.result = Result(1000, 0.7071, -45);
    EXPECT_EQ(ReadoutText(readout).find("mean of"), std::string::npos);
    readout.averaged = 8;
    const std::string text = ReadoutText(readout);
    EXPECT_NE(text.find("phase -45.00\u00b0 (lag negative) (mean of 8 buffers)"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace stimresp::frontpanel
