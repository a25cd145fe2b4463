#include "daq/jack/ReferenceDivision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace stimresp::daq::jack {
namespace {

std::vector<float> Sine(size_t n, double cyclesPerSample) {
    std::vector<float> s(n);
    for (size_t k = 0; k < n; ++k) {
        s[k] = static_cast<float>(
            std::sin(2.0 * std::numbers::pi * cyclesPerSample * static_cast<double>(k)));
    }
    return s;
}

// An interface of gain g and half a sample of delay: g (x[k] + x[k - 1]) / 2.
std::vector<float> ThroughInterface(const std::vector<float>& x, double gain) {
    std::vector<float> y(x.size());
    float previous = 0.0F;
    for (size_t k = 0; k < x.size(); ++k) {
        y[k] = static_cast<float>(gain * 0.5 * (x[k] + previous));
        previous = x[k];
    }
    return y;
}

// The reference and the response through the same interface (here a wire behind it): the
// divided response is the stimulus again, whatever the interface's gain and phase.
TEST(ReferenceDivision, TakesTheInterfacesGainAndPhaseOutOfTheResponse) {
    struct Case {
        const char* name;
        double cyclesPerSample;
        double gain;
    };
    const Case cases[] = {
        {"20 Hz at 48 kHz", 20.0 / 48000, -0.5},
        {"1 kHz", 1000.0 / 48000, 0.8},
        {"19 kHz, rolled off by 10 dB and turned by 71 degrees", 19000.0 / 48000, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> played = Sine(4096, c.cyclesPerSample);
        std::vector<float> response = ThroughInterface(played, c.gain);
        const std::optional<ResponseDivision> division = DivisionFromReference(played, response);
        ASSERT_TRUE(division);
        EXPECT_FALSE(division->Identity());
        const double w = 2.0 * std::numbers::pi * c.cyclesPerSample;
        EXPECT_NEAR(division->gainDb, 20.0 * std::log10(std::abs(c.gain * std::cos(w / 2))), 1e-4);
        ResponseDivider divider(*division);
        divider.Apply(response);
        // From the third sample: the two filters' start takes the two before.
        double worst = 0.0;
        for (size_t k = 2; k < played.size(); ++k) {
            worst = std::max(worst, std::abs(static_cast<double>(response[k]) - played[k]));
        }
        EXPECT_LT(worst, 1e-4);
    }
}

TEST(ReferenceDivision, NoneWhereTheReferenceEqualsTheStimulus) {
    const std::vector<float> played = Sine(4096, 1000.0 / 48000);
    const std::optional<ResponseDivision> division = DivisionFromReference(played, played);
    ASSERT_TRUE(division);
    EXPECT_TRUE(division->Identity());
    std::vector<float> response = played;
    ResponseDivider(*division).Apply(response);
    EXPECT_EQ(response, played);
}

TEST(ReferenceDivision, NothingForAStimulusThatIsNotOneSineOrASilentReference) {
    std::vector<float> two = Sine(4096, 1000.0 / 48000);
    const std::vector<float> other = Sine(4096, 3000.0 / 48000);
    for (size_t k = 0; k < two.size(); ++k) {
        two[k] += 0.1F * other[k];
    }
    EXPECT_FALSE(DivisionFromReference(two, two));
    const std::vector<float> played = Sine(4096, 1000.0 / 48000);
    EXPECT_FALSE(DivisionFromReference(played, std::vector<float>(4096, 0.0F)));
    EXPECT_FALSE(DivisionFromReference(std::vector<float>(4096, 0.0F), played));
}

}  // namespace
}  // namespace stimresp::daq::jack
