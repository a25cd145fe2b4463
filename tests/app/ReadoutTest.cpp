// The numbers of the text output, rounded to what they mean.
#include "app/report/Readout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace stimresp::app {
namespace {

TEST(Readout, RoundsEachKindOfNumberToWhatItMeans) {
    struct Case {
        const char* name;
        std::string (*format)(double);
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"gain, 4 significant", GainText, 0.9987447583574169, "0.9987"},
        {"gain above 1", GainText, 5.0118723, "5.012"},
        {"small gain", GainText, 0.000123456, "0.0001235"},
        {"dB, 2 decimals", DecibelText, -0.9720049460043043, "-0.97"},
        {"dB rounding to 0 has no sign", DecibelText, -0.004, "0.00"},
        {"degrees, 2 decimals", DegreesText, 25.200000000000003, "25.20"},
        {"degrees, negative", DegreesText, -26.546120914378587, "-26.55"},
        {"frequency, 6 significant", FrequencyText, 46.800000000000004, "46.8"},
        {"frequency of a float", FrequencyText, 0.10000000149011612, "0.1"},
        {"frequency, large", FrequencyText, 1979.8437, "1979.84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.format(c.value), c.text);
    }
}

TEST(Readout, AGainOfZeroIsNoResponse) {
    EXPECT_FALSE(IsResponse(0.0));
    EXPECT_FALSE(IsResponse(NAN));
    EXPECT_FALSE(IsResponse(-1.0));
    EXPECT_TRUE(IsResponse(1e-300));
    EXPECT_TRUE(IsResponse(1.0));
}

}  // namespace
}  // namespace stimresp::app
