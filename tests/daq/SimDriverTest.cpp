// The simulated board's tables: time base, gain codes, descriptor answers and its settings.

#include "daq/sim/SimDriver.h"

#include <gtest/gtest.h>

#include <limits>

#include "daq/sim/SimSettings.h"

namespace stimresp::daq::sim {
namespace {

TEST(SimTimeBaseTest, TicsAreHundredNanosecondsRounded) {
    struct Case {
        const char* name;
        float seconds;
        int32_t tics;
    };
    const Case cases[] = {
        {"50 kHz", 1.0F / 50000.0F, 200},
        {"the maximum rate", 1.0F / 333333.0F, 30},  // 333,333.3 samples per second
        {"44.1 kHz", 1.0F / 44100.0F, 227},          // actual rate 44,052.9
        {"1 Hz", 1.0F, 10000000},
        {"zero", 0.0F, 0},
        {"negative", -1.0F, 0},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
        {"beyond 32 bits", 1e6F, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TicsFor(c.seconds), c.tics);
    }
}

TEST(SimGainTest, GainsAndTheDefaultRange) {
    struct Case {
        float gain;
        int16_t code;
        double range;
    };
    const Case cases[] = {{1.0F, 0, 10.0}, {2.0F, 1, 5.0},  {4.0F, 2, 2.5},
                          {8.0F, 3, 1.25}, {-4.0F, 1, 5.0}, {-1.0F, 1, 5.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        EXPECT_EQ(GainCodeFor(c.gain), c.code);
        EXPECT_EQ(InputRangeVolts(c.code), c.range);
    }
    for (float gain : {0.0F, 3.0F, 16.0F, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(gain);
        EXPECT_EQ(GainCodeFor(gain), kNoSuchGain);
        EXPECT_FALSE(InputRangeVolts(GainCodeFor(gain)));
    }
}

TEST(SimDescriptorTest, ReportsCapabilitiesAndClockChannelsOfInstalledDevices) {
    SimDriver driver;
    EXPECT_EQ(driver.DescribeDevice(0, LddProperty::AiMode2Capability), kCapable);
    EXPECT_EQ(driver.DescribeDevice(3, LddProperty::AiClockChannel), kAiClockChannel);
    EXPECT_EQ(driver.DescribeDevice(1, LddProperty::AoMode2Capability), kAbsent);
    EXPECT_EQ(driver.DescribeDevice(1, LddProperty::AoMode3Capability), kCapable);
    EXPECT_EQ(driver.DescribeDevice(2, LddProperty::CounterClockChannel), kCounterClockChannel);
    EXPECT_EQ(driver.DescribeDevice(4, LddProperty::AiClockChannel), kAiClockChannel);
    EXPECT_EQ(driver.DescribeDevice(5, LddProperty::AiClockChannel), kAbsent);
    EXPECT_EQ(driver.DescribeDevice(-1, LddProperty::AiMode2Capability), kAbsent);
}

TEST(SimSettingsTest, ParsesEveryKey) {
    std::string error;
    const std::optional<SimSettings> s = ParseSimSettings(
        " clock=virtual; seed=7, noise=1e-4, critical-after=3, data-lost-after=2,"
        "data-lost-on=output, stop-result=-5, fail-init=2 ",
        error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->clock, SimClock::Virtual);
    EXPECT_EQ(s->seed, 7U);
    EXPECT_EQ(s->noisePeakVolts, 1e-4);
    EXPECT_EQ(s->criticalErrorAfterBuffers, 3);
    EXPECT_EQ(s->dataLostAfterBuffers, 2);
    EXPECT_EQ(s->dataLostOn, SrSubsystem::AnalogOutput);
    EXPECT_EQ(s->nextStopResult, -5);
    EXPECT_EQ(s->failInitialization, 2);

    const std::optional<SimSettings> defaults = ParseSimSettings("", error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->clock, SimClock::RealTime);
    EXPECT_EQ(defaults->criticalErrorAfterBuffers, 0);
}

TEST(SimSettingsTest, RefusesBadItemsNamingThem) {
    for (const char* text :
         {"clock=fast", "seed=-1", "noise=abc", "noise=-1", "colour=red", "critical-after",
          "fail-init=-2", "stop-result=40000", "data-lost-on=both"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(ParseSimSettings(text, error));
        EXPECT_NE(error.find(text), std::string::npos) << error;
    }
}

// One reading names every bad item, and only those; a good item beside them does not make
// the text good.
TEST(SimSettingsTest, NamesEveryBadItemAtOnce) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"clock=virtual, zzz", "bad simulated-board setting \"zzz\""},
        {"zzz, clock=virtual; seed=x ,noise=20",
         "bad simulated-board settings \"zzz\", \"seed=x\", \"noise=20\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ParseSimSettings(c.text, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace stimresp::daq::sim
