#include "spreadsheet/engine/chart/AxisScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace stimresp::spreadsheet::engine {
namespace {

std::vector<double> Ramp(double first, double last, int count) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(count == 1 ? first : first + (last - first) * i / (count - 1));
    }
    return values;
}

struct LinearCase {
    std::string name;
    std::vector<double> values;
    FixedScale fixed;
    double minimum;
    double maximum;
    double majorUnit;
};

// Expected limits derived by hand from the rule in AxisScale.h: unit = nice(span / 6),
// limits one twentieth of the span beyond the data, rounded out to the unit, unless the
// zero floor applies.
const LinearCase kLinearCases[] = {
    // 1..1000: 1 < 5/6 * 1000 so the floor is 0; 1000/6 -> 200; 1050 -> 1200.
    {"SampleNumbers1To1000", Ramp(1, 1000, 1000), {}, 0, 1200, 200},
    // A sine of amplitude 1: span 2 -> 0.5; -1.1 -> -1.5, 1.1 -> 1.5.
    {"SineOfAmplitudeOne", Ramp(-1, 1, 201), {}, -1.5, 1.5, 0.5},
    {"ZeroToTen", {0, 10}, {}, 0, 12, 2},
    {"PositiveNearFiveSixths", {100, 105}, {}, 99, 106, 1},
    {"PositiveBelowFiveSixths", {0.5, 0.7}, {}, 0, 0.8, 0.2},
    // Negative data: -1 > 5/6 * -5 so the ceiling is 0.
    {"NegativeMirrored", {-5, -1}, {}, -6, 0, 1},
    {"Straddling", {-37, 212}, {}, -50, 250, 50},
    {"AllEqualPositive", {3, 3}, {}, 0, 3.5, 0.5},
    {"AllEqualNegative", {-3}, {}, -3.5, 0, 0.5},
    {"NoData", {}, {}, 0, 1, 0.2},
    {"AllZero", {0, 0}, {}, 0, 1, 0.2},
    {"NonFiniteIgnored", {NAN, 0, INFINITY, 10}, {}, 0, 12, 2},
    // Magnitudes in dB with the major unit fixed at 20: -108 -> -120, 68 -> 80.
    {"DecibelsFixedUnit", {-100, 60}, {.majorUnit = 20}, -120, 80, 20},
    // A real transform's spectrum: bins of rounding noise far below the peaks. The top
    // keeps its margin of a twentieth of the span: 80 + 17 -> 100 (a limit at the data
    // maximum, as some programs draw it, would leave the peak on the frame).
    {"DecibelsDownToTheNoiseFloor", {-260, -100, 0, 80}, {.majorUnit = 20}, -280, 100, 20},
    {"DecibelsOfAFineTransform", {-211.43, 72.25}, {.majorUnit = 20}, -240, 100, 20},
    {"DecibelsAutomaticUnit", {-260, 80}, {}, -300, 100, 100},
    // Phases in degrees with a fixed unit of 45.
    {"PhaseWithinNinety", {-80, 80}, {.majorUnit = 45}, -90, 90, 45},
    {"PhaseNearHalfTurn", {-170, 170}, {.majorUnit = 45}, -225, 225, 45},
    {"PhaseAutomaticUnit", {-170, 170}, {}, -200, 200, 100},
    // A fixed minimum: the maximum is computed over the span from it.
    {"FixedMinimum", {-170, 170}, {.minimum = -180, .majorUnit = 45}, -180, 225, 45},
    {"FixedMaximum", {-170, 170}, {.maximum = 180}, -200, 180, 100},
    {"FixedMinimumAboveAllData", {1, 2}, {.minimum = 5}, 5, 6, 0.2},
    {"BothFixed", {1, 2}, {.minimum = 0, .maximum = 1000}, 0, 1000, 200},
    {"WholeDoubleRange", {-1e308, 1e308}, {}, -1e308, 1e308, 4e307},
};

class AutomaticLinearScaleTest : public testing::TestWithParam<LinearCase> {};

TEST_P(AutomaticLinearScaleTest, LimitsAndMajorUnit) {
    const LinearCase& c = GetParam();
    const AxisScale scale = AutomaticLinearScale(c.values, c.fixed);
    EXPECT_NEAR(scale.minimum, c.minimum, 1e-9 * std::max(1.0, std::abs(c.minimum)));
    EXPECT_NEAR(scale.maximum, c.maximum, 1e-9 * std::max(1.0, std::abs(c.maximum)));
    EXPECT_NEAR(scale.majorUnit, c.majorUnit, 1e-12 * std::max(1.0, c.majorUnit));
    EXPECT_LT(scale.minimum, scale.maximum);
    // With both limits automatic the axis holds every value it plots.
    if (!c.fixed.minimum && !c.fixed.maximum && !c.values.empty()) {
        for (const double v : c.values) {
            if (std::isfinite(v)) {
                EXPECT_LE(scale.minimum, v);
                EXPECT_GE(scale.maximum, v);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, AutomaticLinearScaleTest, testing::ValuesIn(kLinearCases),
                         [](const auto& info) { return info.param.name; });

TEST(AutomaticLinearScale, MinorUnitIsAFifthOfTheMajorUnitUnlessFixed) {
    EXPECT_DOUBLE_EQ(AutomaticLinearScale(std::vector<double>{0, 10}).minorUnit, 0.4);
    EXPECT_DOUBLE_EQ(AutomaticLinearScale(std::vector<double>{0, 10}, {.minorUnit = 0}).minorUnit,
                     0);
}

struct LogCase {
    std::string name;
    std::vector<double> values;
    FixedScale fixed;
    double minimum;
    double maximum;
};

// Bin frequencies k * step for k = 1 to count (from k = 0, the 0 Hz bin, with fromDc).
std::vector<double> BinFrequencies(int count, double step, bool fromDc = false) {
    std::vector<double> values;
    for (int k = fromDc ? 0 : 1; k <= count; ++k) {
        values.push_back(k * step);
    }
    return values;
}

const LogCase kLogCases[] = {
    {"BinFrequencies", BinFrequencies(1024, 1.0), {}, 1, 1e4},
    {"BinFrequenciesFine", BinFrequencies(16384, 48000.0 / 16384), {}, 1, 1e5},
    {"LoggedFrequencies", {50, 100, 1000, 2000}, {}, 10, 1e4},
    {"PowersOnTheirOwn", {0.001, 1000}, {}, 0.001, 1000},
    // A zero or negative value (plotted by nobody) starts the axis at 1, above the
    // positive values or below them: LibreOffice's rendering of the frequency chart, whose
    // first point is the 0 Hz bin.
    {"NonPositiveStartsAtOne", {-37, 0, 12, 212}, {}, 1, 1000},
    {"NonPositiveStartsAtOneAboveSmallValues", {0, 0.05, 40}, {}, 1, 100},
    {"BinFrequenciesFromDc", BinFrequencies(1000, 50000.0 / 1024, true), {}, 1, 1e5},
    {"SingleValue", {3}, {}, 1, 10},
    {"SinglePower", {100}, {}, 100, 1000},
    {"NoPositiveValue", {0, -5}, {}, 1, 10},
    {"FixedMinimum", {50, 100}, {.minimum = 1}, 1, 100},
    {"FixedMaximumBelowData", {50, 100}, {.maximum = 20}, 10, 20},
};

class AutomaticLogScaleTest : public testing::TestWithParam<LogCase> {};

TEST_P(AutomaticLogScaleTest, PowersOfTenEnclosingThePositiveData) {
    const LogCase& c = GetParam();
    const AxisScale scale = AutomaticLogScale(c.values, 10.0, c.fixed);
    EXPECT_NEAR(scale.minimum / c.minimum, 1.0, 1e-12);
    EXPECT_NEAR(scale.maximum / c.maximum, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(scale.majorUnit, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Rules, AutomaticLogScaleTest, testing::ValuesIn(kLogCases),
                         [](const auto& info) { return info.param.name; });

TEST(AutomaticLogScale, OtherBase) {
    const AxisScale scale = AutomaticLogScale(std::vector<double>{3, 100}, 2.0);
    EXPECT_DOUBLE_EQ(scale.minimum, 2);
    EXPECT_DOUBLE_EQ(scale.maximum, 128);
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
