#include "spreadsheet/host/ChartAutomation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/TestWorkbooks.h"

namespace stimresp::spreadsheet::host {
namespace {

using engine::kAxisCategory;
using engine::kAxisCrossesCustom;
using engine::kAxisValue;
using engine::kScaleLinear;
using engine::kScaleLogarithmic;

class ChartTest : public testing::Test {
protected:
    ChartTest() : files(std::make_shared<fixtures::MemoryWorkbookFiles>()), app(files) {
        files->files["layout.xlsx"] = fixtures::MakeLayoutWorkbook;
        workbook = app.Workbooks().Open("layout.xlsx");
        analysis = workbook->Worksheets("Sheet1");
        response = workbook->Worksheets("Sheet2");
    }

    // Sample numbers in A, a sine in C and D, frequencies in B and magnitudes in G and H,
    // rows 2 to n + 1, as the analysis sheet holds them (the magnitudes as constants).
    void WriteAnalysisData(int n, double samplingFrequency) {
        for (int i = 0; i < n; ++i) {
            const int row = i + 2;
            analysis->Cells(row, 1).SetValue(i + 1);
            analysis->Cells(row, 2).SetValue((i + 1) * samplingFrequency / n);
            const double s = std::sin(2 * std::numbers::pi * 5 * i / n);
            analysis->Cells(row, 3).SetValue(s);
            analysis->Cells(row, 4).SetValue(0.5 * s);
            analysis->Cells(row, 7).SetValue(i == 4 ? 54.0 : -100.0 + i % 7);
            analysis->Cells(row, 8).SetValue(i == 4 ? 48.0 : -100.0 + i % 5);
        }
    }

    void PointSeries(Chart chart, const char* x, const char* y1, const char* y2, int n) {
        const std::string last = std::to_string(n + 1);
        auto range = [&](const char* column) {
            return analysis->Range(std::string("$") + column + "$2:$" + column + "$" + last);
        };
        chart.SeriesCollection(1).SetXValues(range(x));
        chart.SeriesCollection(1).SetValues(range(y1));
        chart.SeriesCollection(2).SetXValues(range(x));
        chart.SeriesCollection(2).SetValues(range(y2));
    }

    std::shared_ptr<fixtures::MemoryWorkbookFiles> files;
    Application app;
    std::optional<Workbook> workbook;
    std::optional<Worksheet> analysis;
    std::optional<Worksheet> response;
};

TEST_F(ChartTest, AutomaticScaleFollowsTheSeriesData) {
    WriteAnalysisData(1000, 1000);
    Chart time = analysis->ChartObjects(1).Chart();
    Chart frequency = analysis->ChartObjects(2).Chart();
    PointSeries(time, "A", "C", "D", 1000);
    PointSeries(frequency, "B", "G", "H", 1000);

    // Sample numbers 1..1000: zero floor, unit 200, 1050 rounded up to 1200.
    EXPECT_EQ(time.Axes(kAxisCategory).MinimumScale(), 0);
    EXPECT_EQ(time.Axes(kAxisCategory).MaximumScale(), 1200);
    EXPECT_EQ(time.Axes(kAxisCategory).MajorUnit(), 200);
    // A sine of amplitude 1 and its half: -1.5..1.5.
    EXPECT_EQ(time.Axes(kAxisValue).MinimumScale(), -1.5);
    EXPECT_EQ(time.Axes(kAxisValue).MaximumScale(), 1.5);

    Axis logFrequency = frequency.Axes(kAxisCategory);
    logFrequency.SetScaleType(kScaleLogarithmic);
    EXPECT_EQ(logFrequency.MinimumScale(), 1);
    EXPECT_EQ(logFrequency.MaximumScale(), 1000);
    // Magnitudes -100..54 in dB: unit 50 (154 / 6 snapped up), limits beyond -107.7 and
    // 61.7.
    EXPECT_EQ(frequency.Axes(kAxisValue).MinimumScale(), -150);
    EXPECT_EQ(frequency.Axes(kAxisValue).MaximumScale(), 100);
    frequency.Axes(kAxisValue).SetMajorUnit(20);
    EXPECT_EQ(frequency.Axes(kAxisValue).MinimumScale(), -120);
    EXPECT_EQ(frequency.Axes(kAxisValue).MaximumScale(), 80);

    // Values that are not numbers are not plotted.
    analysis->Range("C3").SetValue("n/a");
    analysis->Range("D3").SetValue("=1/0");
    EXPECT_EQ(time.Axes(kAxisValue).MaximumScale(), 1.5);
}

// Settings made through the host reach the chart's engine axis; units of 0 are accepted.
// (The analysis's own axis sequences are tested with the analysis.)
TEST_F(ChartTest, AxisSettingsReachTheEngineAxis) {
    WriteAnalysisData(10, 1000);
    Chart frequency = analysis->ChartObjects(2).Chart();
    PointSeries(frequency, "B", "G", "H", 10);
    Axis x = frequency.Axes(kAxisCategory);
    x.SetScaleType(kScaleLogarithmic);
    x.SetMinorUnit(0);
    x.SetMajorUnit(10);
    x.SetCrossesAt(x.MinimumScale());
    x.SetReversePlotOrder(true);
    const engine::Axis& category = frequency.Engine().categoryAxis;
    EXPECT_TRUE(category.IsLogarithmic());
    EXPECT_FALSE(category.MinorUnitIsAuto());
    EXPECT_EQ(category.FixedMinorUnit(), 0);
    EXPECT_EQ(x.MinorUnit(), 0);
    EXPECT_EQ(category.FixedMajorUnit(), 10);
    // Frequencies 100 .. 1000 Hz on the logarithmic axis.
    EXPECT_EQ(category.CrossesAt(), 100);
    EXPECT_EQ(category.Crosses(), kAxisCrossesCustom);
    EXPECT_TRUE(category.ReversePlotOrder());

    Axis y = frequency.Axes(kAxisValue);
    y.SetMinimumScale(-150);
    y.SetMaximumScaleIsAuto(false);
    const engine::Axis& value = frequency.Engine().valueAxis;
    EXPECT_EQ(value.FixedMinimumScale(), -150);
    EXPECT_FALSE(value.MaximumScaleIsAuto());
    // The maximum in use when it was fixed: magnitudes up to 54 dB over -150 .. 54.
    EXPECT_EQ(value.FixedMaximumScale(), y.MaximumScale());
    EXPECT_GE(y.MaximumScale(), 54);
}

TEST_F(ChartTest, RefusalsAreHostErrorsNamingTheProperty) {
    Chart chart = analysis->ChartObjects(1).Chart();
    Axis axis = chart.Axes(kAxisCategory);
    axis.SetScaleType(kScaleLogarithmic);
    try {
        axis.SetMinimumScale(0);
        ADD_FAILURE() << "no error";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("MinimumScale"), std::string::npos) << e.what();
    }
    EXPECT_THROW(chart.Axes(3), HostError);
    EXPECT_THROW(chart.Axes(kAxisValue, 2), HostError);
    EXPECT_THROW(chart.SeriesCollection(3), HostError);
    EXPECT_THROW(analysis->ChartObjects(3), HostError);
    EXPECT_THROW(analysis->ChartObjects(0), HostError);
    // A line chart's category axis spaces its categories evenly and takes no scale.
    analysis->Engine().Charts()[1].kind = engine::ChartKind::Line;
    Chart line = analysis->ChartObjects(2).Chart();
    EXPECT_THROW(line.Axes(kAxisCategory).SetScaleType(kScaleLogarithmic), HostError);
    EXPECT_THROW(line.Axes(kAxisCategory).SetMinimumScale(0), HostError);
    EXPECT_THROW(line.Axes(kAxisCategory).SetMajorUnitIsAuto(false), HostError);
    line.Axes(kAxisValue).SetMinimumScale(0);
    line.Axes(kAxisCategory).SetCrossesAt(1);

    Worksheet other = app.Workbooks().Add().Worksheets("Sheet1");
    EXPECT_THROW(chart.SeriesCollection(1).SetValues(other.Range("A1:A3")), HostError);
}

TEST_F(ChartTest, SeriesSourcesReadBack) {
    Series series = analysis->ChartObjects(1).Chart().SeriesCollection(2);
    EXPECT_FALSE(series.XValues().has_value());
    series.SetXValues(analysis->Range("$A$2:$A$1001"));
    series.SetValues(analysis->Range("$D$2:$D$1001"));
    EXPECT_EQ(series.XValues()->Address(), "$A$2:$A$1001");
    EXPECT_EQ(series.Values()->Address(), "$D$2:$D$1001");
    EXPECT_EQ(series.Values()->Parent().Name(), "Sheet1");
    const engine::ChartSeries& stored = analysis->Engine().Charts()[0].series[1];
    EXPECT_EQ(stored.values, (engine::SheetArea{"Sheet1", 2, 4, 1001, 4}));
}

}  // namespace
}  // namespace stimresp::spreadsheet::host
