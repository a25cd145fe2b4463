#include "spreadsheet/engine/chart/Axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "spreadsheet/engine/chart/ChartModel.h"

namespace stimresp::spreadsheet::engine {
namespace {

// Units of 0 (no tick marks at that unit) are kept and reported as stored; a major unit
// of 0 leaves the automatic limits to the automatic unit.
TEST(Axis, UnitsOfZeroAreKeptAsStored) {
    struct Case {
        const char* name;
        double minorUnit;
        double majorUnit;
    };
    const Case cases[] = {{"BothZero", 0, 0}, {"MinorZero", 0, 1}, {"MajorZero", 1, 0}};
    const std::vector<double> values = {0, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Axis axis;
        axis.SetMinorUnit(c.minorUnit);
        axis.SetMajorUnit(c.majorUnit);
        EXPECT_FALSE(axis.MinorUnitIsAuto());
        EXPECT_FALSE(axis.MajorUnitIsAuto());
        AxisScale scale = axis.ScaleInUse(values);
        EXPECT_EQ(scale.minorUnit, c.minorUnit);
        EXPECT_EQ(scale.majorUnit, c.majorUnit);
        // Limits rounded to the fixed unit, or to the automatic 2 where it is 0.
        EXPECT_EQ(scale.minimum, 0);
        EXPECT_EQ(scale.maximum, c.majorUnit == 0 ? 12 : 11);
        // Fixed limits are used as given, whatever the units.
        axis.SetMinimumScale(0);
        axis.SetMaximumScale(3);
        scale = axis.ScaleInUse(values);
        EXPECT_EQ(scale.minimum, 0);
        EXPECT_EQ(scale.maximum, 3);
        EXPECT_EQ(scale.majorUnit, c.majorUnit);
    }
}

// Fixed units with automatic limits: the limits follow the data (rounded to a fixed linear
// unit), the units stay as set; an automatic minor unit is a fifth of the fixed major one.
TEST(Axis, FixedUnitsWithAutomaticLimits) {
    std::vector<double> frequencies;
    for (int k = 1; k <= 1024; ++k) {
        frequencies.push_back(k * 0.5);
    }
    Axis category;
    category.SetScaleType(kScaleLogarithmic);
    category.SetMinorUnit(10);
    category.SetMajorUnit(10);
    const AxisScale logScale = category.ScaleInUse(frequencies);
    EXPECT_DOUBLE_EQ(logScale.minimum, 0.1);
    EXPECT_DOUBLE_EQ(logScale.maximum, 1000);
    EXPECT_EQ(logScale.majorUnit, 10);
    EXPECT_EQ(logScale.minorUnit, 10);

    const std::vector<double> decibels = {-100, -20, 35.5, 60};
    Axis value;
    value.SetMajorUnit(20);
    EXPECT_TRUE(value.MinorUnitIsAuto());
    const AxisScale scale = value.ScaleInUse(decibels);
    EXPECT_EQ(scale.minimum, -120);
    EXPECT_EQ(scale.maximum, 80);
    EXPECT_EQ(scale.majorUnit, 20);
    EXPECT_EQ(scale.minorUnit, 4);
}

// A limit made automatic again follows the data, whatever value was fixed before.
TEST(Axis, AnAutomaticLimitAgainFollowsTheData) {
    const std::vector<double> frequencies = {0.5, 512};
    Axis axis;
    axis.SetMinimumScale(3);
    axis.SetScaleType(kScaleLogarithmic);
    EXPECT_EQ(axis.ScaleInUse(frequencies).minimum, 3);
    axis.SetMinimumScaleIsAuto(true, frequencies);
    EXPECT_TRUE(axis.MinimumScaleIsAuto());
    EXPECT_DOUBLE_EQ(axis.ScaleInUse(frequencies).minimum, 0.1);
    EXPECT_EQ(axis.FixedMinimumScale(), 3);
}

TEST(Axis, TurningAutoOffKeepsTheScaleInUse) {
    const std::vector<double> values = {0, 10};
    Axis axis;
    axis.SetMinimumScaleIsAuto(false, values);
    axis.SetMaximumScaleIsAuto(false, values);
    axis.SetMajorUnitIsAuto(false, values);
    axis.SetMinorUnitIsAuto(false, values);
    // The data change, the fixed values stay.
    const AxisScale scale = axis.ScaleInUse(std::vector<double>{-50, 50});
    EXPECT_EQ(scale.minimum, 0);
    EXPECT_EQ(scale.maximum, 12);
    EXPECT_EQ(scale.majorUnit, 2);
    EXPECT_DOUBLE_EQ(scale.minorUnit, 0.4);
    // An automatic minimum again follows the data, rounded to the fixed unit of 2 below
    // -50 - (12 + 50) / 20 = -53.1.
    axis.SetMinimumScaleIsAuto(true);
    EXPECT_EQ(axis.ScaleInUse(std::vector<double>{-50, 50}).minimum, -54);
}

TEST(Axis, SettingAValueTurnsItsAutoFlagOff) {
    Axis axis;
    axis.SetMinimumScale(-1);
    axis.SetMaximumScale(1);
    axis.SetMinorUnit(0.1);
    axis.SetMajorUnit(0.5);
    EXPECT_FALSE(axis.MinimumScaleIsAuto());
    EXPECT_FALSE(axis.MaximumScaleIsAuto());
    EXPECT_FALSE(axis.MinorUnitIsAuto());
    EXPECT_FALSE(axis.MajorUnitIsAuto());
    EXPECT_EQ(axis.FixedMinimumScale(), -1);
    EXPECT_EQ(axis.FixedMaximumScale(), 1);
    EXPECT_EQ(axis.FixedMinorUnit(), 0.1);
    EXPECT_EQ(axis.FixedMajorUnit(), 0.5);
}

TEST(Axis, CrossingKinds) {
    Axis axis;
    EXPECT_EQ(axis.Crosses(), kAxisCrossesAutomatic);
    for (const int kind :
         {kAxisCrossesMinimum, kAxisCrossesMaximum, kAxisCrossesCustom, kAxisCrossesAutomatic}) {
        axis.SetCrosses(kind);
        EXPECT_EQ(axis.Crosses(), kind);
    }
    axis.SetCrossesAt(2.5);
    EXPECT_EQ(axis.Crosses(), kAxisCrossesCustom);
    EXPECT_EQ(axis.CrossesAt(), 2.5);
    // A crossing value that equals a kind's code is a value like any other.
    axis.SetCrosses(kAxisCrossesAutomatic);
    axis.SetCrossesAt(kAxisCrossesCustom);
    EXPECT_EQ(axis.Crosses(), kAxisCrossesCustom);
    EXPECT_EQ(axis.CrossesAt(), -4114);
}

TEST(Axis, RefusedValuesNameTheProperty) {
    struct Case {
        const char* name;
        std::function<void(Axis&)> act;
        const char* property;
    };
    const Case cases[] = {
        {"MinimumNotFinite", [](Axis& a) { a.SetMinimumScale(NAN); }, "MinimumScale"},
        {"MaximumInfinite", [](Axis& a) { a.SetMaximumScale(INFINITY); }, "MaximumScale"},
        {"MinimumAboveFixedMaximum",
         [](Axis& a) {
             a.SetMaximumScale(10);
             a.SetMinimumScale(11);
         },
         "MinimumScale"},
        {"MinimumEqualToFixedMaximum",
         [](Axis& a) {
             a.SetMaximumScale(10);
             a.SetMinimumScale(10);
         },
         "MinimumScale"},
        {"MaximumBelowFixedMinimum",
         [](Axis& a) {
             a.SetMinimumScale(10);
             a.SetMaximumScale(-10);
         },
         "MaximumScale"},
        {"LogMinimumZero",
         [](Axis& a) {
             a.SetScaleType(kScaleLogarithmic);
             a.SetMinimumScale(0);
         },
         "MinimumScale"},
        {"LogMaximumNegative",
         [](Axis& a) {
             a.SetScaleType(kScaleLogarithmic);
             a.SetMaximumScale(-1);
         },
         "MaximumScale"},
        {"LogWithFixedZeroMinimum",
         [](Axis& a) {
             a.SetMinimumScale(0);
             a.SetScaleType(kScaleLogarithmic);
         },
         "ScaleType"},
        {"UnknownScaleType", [](Axis& a) { a.SetScaleType(3); }, "ScaleType"},
        {"NegativeMinorUnit", [](Axis& a) { a.SetMinorUnit(-1); }, "MinorUnit"},
        {"NegativeMajorUnit", [](Axis& a) { a.SetMajorUnit(-0.5); }, "MajorUnit"},
        {"NaNMajorUnit", [](Axis& a) { a.SetMajorUnit(NAN); }, "MajorUnit"},
        {"UnknownCrossing", [](Axis& a) { a.SetCrosses(-4114 + 1); }, "Crosses"},
        {"CrossesAtNaN", [](Axis& a) { a.SetCrossesAt(NAN); }, "CrossesAt"},
        {"LogBaseOne", [](Axis& a) { a.SetLogBase(1); }, "LogBase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Axis axis;
        try {
            c.act(axis);
            ADD_FAILURE() << "no error";
        } catch (const AxisError& e) {
            EXPECT_EQ(e.Property(), c.property);
            EXPECT_NE(std::string(e.what()).find(c.property), std::string::npos) << e.what();
        }
    }
}

TEST(Axis, RefusedValueLeavesTheAxisUnchanged) {
    Axis axis;
    axis.SetMaximumScale(10);
    EXPECT_THROW(axis.SetMinimumScale(20), AxisError);
    EXPECT_TRUE(axis.MinimumScaleIsAuto());
    EXPECT_EQ(axis.ScaleInUse(std::vector<double>{2, 8}).maximum, 10);
}

TEST(Chart, AxesByTypeAndCopiesAreIndependent) {
    Chart chart;
    chart.series.push_back({.name = "Stimulus",
                            .xValues = SheetArea{"Sheet1", 2, 1, 1001, 1},
                            .values = SheetArea{"Sheet1", 2, 3, 1001, 3}});
    ASSERT_NE(chart.AxisOfType(kAxisCategory), nullptr);
    EXPECT_EQ(chart.AxisOfType(kAxisCategory), &chart.categoryAxis);
    EXPECT_EQ(chart.AxisOfType(kAxisValue), &chart.valueAxis);
    EXPECT_EQ(chart.AxisOfType(3), nullptr);

    Chart copy = chart;
    copy.categoryAxis.SetScaleType(kScaleLogarithmic);
    copy.series[0].values->lastRow = 5;
    EXPECT_EQ(chart.categoryAxis.ScaleType(), kScaleLinear);
    EXPECT_EQ(chart.series[0].values->lastRow, 1001);
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
