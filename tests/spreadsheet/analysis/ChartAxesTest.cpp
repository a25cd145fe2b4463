// ConfigureChartAxes: series sources and axis settings of the two analysis charts.
#include <gtest/gtest.h>

#include <cmath>

#include "AnalysisTestSupport.h"
#include "spreadsheet/engine/Sheet.h"

namespace stimresp::spreadsheet {
namespace {

using engine::SheetArea;

struct AnalysisCharts {
    std::shared_ptr<testing::LayoutFiles> files = std::make_shared<testing::LayoutFiles>();
    host::Application app{files};
    host::Workbook workbook = app.Workbooks().Open("layout.xlsx");
    host::Worksheet sheet = workbook.Worksheets("Sheet1");
    host::Chart time = sheet.ChartObjects(1).Chart();
    host::Chart frequency = sheet.ChartObjects(2).Chart();

    // n samples analysed (not windowed), calculated, as the update has it at this step.
    explicit AnalysisCharts(int16_t n) {
        sheet.Activate();
        app.SetCalculation(host::kCalculationManual);
        const testing::Measurement m = testing::MakeMeasurement(n, 4, 10000);
        const auto L = static_cast<int16_t>(TransformLength(n));
        WriteAnalysisSheet(sheet, m.response, m.stimulus, m.parameters, L, n, m.samplingFrequency,
                           false);
        app.Calculate();
        LoadAnalysisAddIns(app);
        RunFourierTransforms(app, sheet, L, false);
        app.Calculate();
        app.SetCalculation(host::kCalculationAutomatic);
    }
};

SheetArea Column(int column, int lastRow) {
    return SheetArea{"Sheet1", 2, column, lastRow, column};
}

struct TimeCase {
    int16_t n;
    double minorUnit;
    double majorUnit;
};

TEST(ChartAxes, TimeDomainChartFollowsTheSampleCount) {
    // n \ 20 and n \ 4, remainders dropped; 0 is passed as computed.
    const TimeCase cases[] = {{1000, 50, 250}, {1, 0, 0},  {3, 0, 0},         {4, 0, 1},
                              {19, 0, 4},      {20, 1, 5}, {16384, 819, 4096}};
    for (const TimeCase& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        AnalysisCharts charts(c.n);
        ConfigureChartAxes(charts.time, charts.sheet, c.n, kTimeDomainChart);
        const engine::Chart& chart = charts.time.Engine();
        ASSERT_EQ(chart.series.size(), 2u);
        EXPECT_EQ(chart.series[0].xValues, Column(1, c.n + 1));
        EXPECT_EQ(chart.series[0].values, Column(3, c.n + 1));
        EXPECT_EQ(chart.series[1].xValues, Column(1, c.n + 1));
        EXPECT_EQ(chart.series[1].values, Column(4, c.n + 1));
        const host::Axis axis = charts.time.Axes(engine::kAxisCategory);
        EXPECT_FALSE(axis.MinimumScaleIsAuto());
        EXPECT_FALSE(axis.MaximumScaleIsAuto());
        EXPECT_FALSE(axis.MinorUnitIsAuto());
        EXPECT_FALSE(axis.MajorUnitIsAuto());
        EXPECT_EQ(axis.MinimumScale(), 0);
        EXPECT_EQ(axis.MaximumScale(), c.n);
        EXPECT_EQ(axis.MinorUnit(), c.minorUnit);
        EXPECT_EQ(axis.MajorUnit(), c.majorUnit);
        EXPECT_EQ(axis.Crosses(), engine::kAxisCrossesCustom);
        EXPECT_EQ(axis.CrossesAt(), 0);
        EXPECT_FALSE(axis.ReversePlotOrder());
        EXPECT_EQ(axis.ScaleType(), engine::kScaleLinear);
    }
}

TEST(ChartAxes, TimeDomainValueAxisKeepsTheLayoutsSetting) {
    AnalysisCharts charts(1000);
    host::Axis values = charts.time.Axes(engine::kAxisValue);
    values.SetMinimumScale(-3);
    values.SetMajorUnit(0.75);
    ConfigureChartAxes(charts.time, charts.sheet, 1000, kTimeDomainChart);
    EXPECT_EQ(values.MinimumScale(), -3);
    EXPECT_FALSE(values.MinimumScaleIsAuto());
    EXPECT_EQ(values.MajorUnit(), 0.75);
}

TEST(ChartAxes, FrequencyDomainChartIsLogarithmicFromItsAutomaticMinimum) {
    for (const int16_t n : {int16_t{1000}, int16_t{64}}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        AnalysisCharts charts(n);
        ConfigureChartAxes(charts.frequency, charts.sheet, n, kFrequencyDomainChart);
        const engine::Chart& chart = charts.frequency.Engine();
        EXPECT_EQ(chart.series[0].xValues, Column(2, n + 1));
        EXPECT_EQ(chart.series[0].values, Column(7, n + 1));
        EXPECT_EQ(chart.series[1].xValues, Column(2, n + 1));
        EXPECT_EQ(chart.series[1].values, Column(8, n + 1));

        const host::Axis axis = charts.frequency.Axes(engine::kAxisCategory);
        EXPECT_TRUE(axis.MinimumScaleIsAuto());
        EXPECT_TRUE(axis.MaximumScaleIsAuto());
        EXPECT_FALSE(axis.MinorUnitIsAuto());
        EXPECT_FALSE(axis.MajorUnitIsAuto());
        EXPECT_EQ(axis.MinorUnit(), 10);
        EXPECT_EQ(axis.MajorUnit(), 10);
        EXPECT_EQ(axis.ScaleType(), engine::kScaleLogarithmic);
        EXPECT_EQ(axis.Crosses(), engine::kAxisCrossesCustom);
        // The logarithmic automatic minimum over B2:B(n+1) = 10000/n ... 10000: a power
        // of ten not above the smallest frequency.
        const double minimum = axis.MinimumScale();
        EXPECT_EQ(axis.CrossesAt(), minimum);
        EXPECT_LE(minimum, 10000.0 / n);
        EXPECT_EQ(std::pow(10.0, std::round(std::log10(minimum))), minimum);
        EXPECT_FALSE(axis.ReversePlotOrder());

        const host::Axis db = charts.frequency.Axes(engine::kAxisValue);
        EXPECT_TRUE(db.MinimumScaleIsAuto());
        EXPECT_TRUE(db.MaximumScaleIsAuto());
        EXPECT_TRUE(db.MinorUnitIsAuto());
        EXPECT_FALSE(db.MajorUnitIsAuto());
        EXPECT_EQ(db.MajorUnit(), 20);
        EXPECT_EQ(db.Crosses(), engine::kAxisCrossesCustom);
        EXPECT_EQ(db.CrossesAt(), -4114);
        EXPECT_FALSE(db.ReversePlotOrder());
        EXPECT_EQ(db.ScaleType(), engine::kScaleLinear);
    }
}

TEST(ChartAxes, AnyOtherKindChangesNothing) {
    AnalysisCharts charts(1000);
    for (const int16_t kind : {int16_t{2}, int16_t{-1}, int16_t{100}}) {
        const engine::Chart before = charts.time.Engine();
        charts.workbook.SetSaved(true);
        ConfigureChartAxes(charts.time, charts.sheet, 64, kind);
        const engine::Chart& after = charts.time.Engine();
        EXPECT_EQ(after.series[0].values, before.series[0].values);
        EXPECT_EQ(after.series[1].xValues, before.series[1].xValues);
        EXPECT_EQ(after.categoryAxis.FixedMaximumScale(), before.categoryAxis.FixedMaximumScale());
        EXPECT_EQ(after.categoryAxis.MinimumScaleIsAuto(),
                  before.categoryAxis.MinimumScaleIsAuto());
        EXPECT_TRUE(charts.workbook.Saved()) << "kind " << kind << " changed the workbook";
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet
