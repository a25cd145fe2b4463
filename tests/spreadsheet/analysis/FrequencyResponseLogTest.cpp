// The frequency-response log: appending, replacing in place, sorting, charting, the
// axes of the gain and phase charts, and clearing.
#include <gtest/gtest.h>

#include <cmath>

#include "AnalysisTestSupport.h"
#include "spreadsheet/engine/Sheet.h"

namespace stimresp::spreadsheet {
namespace {

using engine::SheetArea;
using engine::Value;

struct Log {
    std::shared_ptr<testing::LayoutFiles> files = std::make_shared<testing::LayoutFiles>();
    host::Application app{files};
    host::Workbook workbook = app.Workbooks().Open("layout.xlsx");
    host::Worksheet analysis = workbook.Worksheets("Sheet1");
    host::Worksheet response = workbook.Worksheets("Sheet2");
    engine::Sheet& table = response.Engine();
    host::Chart gain = response.ChartObjects(1).Chart();
    host::Chart phase = response.ChartObjects(2).Chart();

    // A point as the analysis sheet holds it: N6 the gain, N10 the phase.
    void Add(float frequency, const Value& gainValue, const Value& phaseValue) {
        analysis.Range("N6").SetValue(gainValue);
        analysis.Range("N10").SetValue(phaseValue);
        wave::StimulusParameters parameters;
        parameters.ActualFrequency = frequency;
        LogFrequencyResponse(app, workbook, analysis, response, parameters);
    }
    void Add(float frequency, double gainValue, double phaseValue) {
        Add(frequency, Value::Number(gainValue), Value::Number(phaseValue));
    }
    // Rows typed by hand (or left by earlier updates).
    void Type(int row, double frequency, double gainValue, double phaseValue) {
        table.SetValue({row, 1}, Value::Number(frequency));
        table.SetValue({row, 3}, Value::Number(gainValue));
        table.SetValue({row, 5}, Value::Number(phaseValue));
    }
    std::vector<double> Frequencies() const {
        std::vector<double> values;
        for (int row = 2; table.CachedValue({row, 1}).IsNumber(); ++row) {
            values.push_back(table.CachedValue({row, 1}).AsNumber());
        }
        return values;
    }
    const Value& At(int row, int column) const { return table.CachedValue({row, column}); }
    std::optional<SheetArea> GainX() const { return gain.Engine().series[0].xValues; }
    std::optional<SheetArea> GainValues() const { return gain.Engine().series[0].values; }
    std::optional<SheetArea> PhaseX() const { return phase.Engine().series[0].xValues; }
    std::optional<SheetArea> PhaseValues() const { return phase.Engine().series[0].values; }
};

SheetArea Rows(int column, int lastRow) {
    return SheetArea{"Sheet2", 2, column, lastRow, column};
}

// The layout's own series: rows 2 and 3.
const SheetArea kLayoutFrequencies = Rows(1, 3);

TEST(FrequencyResponseLog, FirstPointGoesToRowTwoAndLeavesTheSeries) {
    Log log;
    log.Add(50.0f, 0.5, -12.5);
    EXPECT_EQ(log.Frequencies(), (std::vector<double>{50}));
    EXPECT_EQ(log.At(2, 1), Value::Number(50.0f));
    // The angular frequency with the 13-digit constant: 50 x 6.283185307178.
    EXPECT_EQ(log.At(2, 2), Value::Number(50.0 * 6.283185307178));
    EXPECT_EQ(engine::NumberText(log.At(2, 2).AsNumber()), "314.1592653589");
    EXPECT_EQ(log.At(2, 3), Value::Number(0.5));
    EXPECT_FALSE(log.table.HasFormula({2, 3}));
    EXPECT_EQ(log.table.FormulaText({2, 4}), "=20*LOG10($C2)");
    EXPECT_NEAR(log.At(2, 4).AsNumber(), 20 * std::log10(0.5), 1e-12);
    EXPECT_EQ(log.At(2, 5), Value::Number(-12.5));
    EXPECT_FALSE(log.table.HasFormula({2, 5}));
    EXPECT_EQ(log.GainX(), kLayoutFrequencies);
    EXPECT_EQ(log.PhaseValues(), Rows(5, 3));
    EXPECT_TRUE(log.response.IsActive());
}

TEST(FrequencyResponseLog, SecondPointIsAppendedUnsorted) {
    Log log;
    log.Add(100.0f, 1.0, 0.0);
    log.Add(50.0f, 0.9, -5.0);
    EXPECT_EQ(log.Frequencies(), (std::vector<double>{100, 50}));
    EXPECT_EQ(log.table.FormulaText({3, 4}), "=20*LOG10($C3)");
    EXPECT_EQ(log.GainX(), kLayoutFrequencies);
}

TEST(FrequencyResponseLog, ThirdPointSortsTheTableAndMovesTheSeries) {
    Log log;
    log.Add(100.0f, 1.0, -10.0);
    log.Add(200.0f, 0.5, -20.0);
    log.Add(150.0f, 0.75, -15.0);
    EXPECT_EQ(log.Frequencies(), (std::vector<double>{100, 150, 200}));
    // Whole rows moved, the dB formula still reads its own row.
    EXPECT_EQ(log.At(3, 3), Value::Number(0.75));
    EXPECT_EQ(log.At(3, 5), Value::Number(-15.0));
    EXPECT_EQ(log.table.FormulaText({3, 4}), "=20*LOG10($C3)");
    EXPECT_NEAR(log.At(4, 4).AsNumber(), 20 * std::log10(0.5), 1e-12);
    EXPECT_EQ(log.GainX(), Rows(1, 4));
    EXPECT_EQ(log.GainValues(), Rows(4, 4));
    EXPECT_EQ(log.PhaseX(), Rows(1, 4));
    EXPECT_EQ(log.PhaseValues(), Rows(5, 4));
    EXPECT_EQ(log.table.Selection(), engine::CellRange({1, 1}));
}

TEST(FrequencyResponseLog, KnownFrequencyIsReplacedInPlace) {
    Log log;
    log.Add(300.0f, 0.3, -30.0);
    log.Add(100.0f, 1.0, -10.0);
    log.Add(200.0f, 0.5, -20.0);  // sorted now: 100, 200, 300
    log.Add(200.0f, 0.6, -21.0);
    EXPECT_EQ(log.Frequencies(), (std::vector<double>{100, 200, 300}));
    EXPECT_EQ(log.At(3, 3), Value::Number(0.6));
    EXPECT_EQ(log.At(3, 5), Value::Number(-21.0));
    // Three points before: the sort and the series run to the empty row 5.
    EXPECT_EQ(log.GainX(), Rows(1, 5));
    EXPECT_EQ(log.PhaseValues(), Rows(5, 5));
    EXPECT_TRUE(log.At(5, 1).IsEmpty());
}

TEST(FrequencyResponseLog, OfTwoRowsWithTheFrequencyTheLowerIsReplaced) {
    Log log;
    log.Type(2, 100, 1.0, 0.0);
    log.Type(3, 100, 1.0, 0.0);
    log.Add(100.0f, 0.25, 45.0);
    EXPECT_EQ(log.At(2, 3), Value::Number(1.0));
    EXPECT_EQ(log.At(3, 3), Value::Number(0.25));
    EXPECT_EQ(log.Frequencies().size(), 2u);
}

TEST(FrequencyResponseLog, FrequenciesAreComparedInSinglePrecision) {
    Log log;
    const float f = 1234.567f;
    log.Add(f, 1.0, 0.0);
    log.Add(std::nextafter(f, 2000.0f), 0.5, 0.0);
    EXPECT_EQ(log.Frequencies().size(), 2u);
    // The typed decimal 1234.567 is not the single-precision value: a new point too.
    Log typed;
    typed.Type(2, 1234.567, 1.0, 0.0);
    typed.Add(f, 0.5, 0.0);
    EXPECT_EQ(typed.Frequencies().size(), 2u);
}

TEST(FrequencyResponseLog, TextRowsContinueTheTableAndErrorsAreCopiedAsValues) {
    Log log;
    log.table.SetValue({2, 1}, Value::Text("note"));
    log.Add(10.0f, Value::Error(engine::ErrorCode::Div0), Value::Text("#ERR"));
    EXPECT_EQ(log.At(3, 1), Value::Number(10.0f));
    EXPECT_EQ(log.At(3, 3), Value::Error(engine::ErrorCode::Div0));
    EXPECT_EQ(log.At(3, 5), Value::Text("#ERR"));
}

TEST(FrequencyResponseLog, AxesAreLogarithmicOverFrequencyAndCrossAtTheirMinimum) {
    Log log;
    log.Add(10.0f, 1.0, -10.0);
    log.Add(1000.0f, 0.1, -80.0);
    log.Add(100.0f, 0.7, -45.0);
    for (host::Chart* chart : {&log.gain, &log.phase}) {
        const host::Axis frequency = chart->Axes(engine::kAxisCategory);
        EXPECT_TRUE(frequency.MinimumScaleIsAuto());
        EXPECT_TRUE(frequency.MaximumScaleIsAuto());
        EXPECT_EQ(frequency.ScaleType(), engine::kScaleLogarithmic);
        EXPECT_EQ(frequency.MajorUnit(), 10);
        EXPECT_EQ(frequency.MinorUnit(), 10);
        EXPECT_EQ(frequency.Crosses(), engine::kAxisCrossesCustom);
        EXPECT_FALSE(frequency.ReversePlotOrder());
        const host::Axis values = chart->Axes(engine::kAxisValue);
        EXPECT_EQ(values.ScaleType(), engine::kScaleLinear);
        EXPECT_EQ(values.Crosses(), engine::kAxisCrossesCustom);
        EXPECT_EQ(values.CrossesAt(), values.MinimumScale());
        EXPECT_TRUE(values.MinorUnitIsAuto());
    }
    EXPECT_TRUE(log.gain.Axes(engine::kAxisValue).MajorUnitIsAuto());
    EXPECT_EQ(log.phase.Axes(engine::kAxisValue).MajorUnit(), 45);
    EXPECT_FALSE(log.phase.Axes(engine::kAxisValue).MajorUnitIsAuto());
    // The frequency axis was crossed at its minimum as it read before it was set
    // logarithmic again; the layout's axis is logarithmic already, so that is the
    // automatic minimum over 10 ... 1000.
    EXPECT_EQ(log.gain.Axes(engine::kAxisCategory).CrossesAt(), 10);
}

struct PhaseLimitCase {
    const char* name;
    double low;
    double high;
    bool minimumFixed;
    bool maximumFixed;
    // The limits in use: -180 / 180 where fixed, else the automatic ones (unit 45).
    double minimum;
    double maximum;
};

TEST(FrequencyResponseLog, PhaseAxisIsHeldWithinATurn) {
    const PhaseLimitCase cases[] = {
        {"beyond a turn both ways", -200, 200, true, true, -180, 180},
        // Phases within a half turn whose automatic limits, with their margin, are not.
        {"within a half turn, limits beyond it", -170, 170, true, true, -180, 180},
        {"within a quarter turn", -90, 90, false, false, -135, 135},
        // A low-pass: all lagging, the top at 0.
        {"all within a quarter turn, one sign", -80, -5, false, false, -90, 0},
        {"below only", -250, 10, true, false, -180, 45},
        {"above only", -10, 190, false, true, -45, 180},
    };
    for (const PhaseLimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        log.Add(10.0f, 1.0, c.low);
        log.Add(20.0f, 1.0, c.high);
        log.Add(30.0f, 1.0, (c.low + c.high) / 2);
        const host::Axis axis = log.phase.Axes(engine::kAxisValue);
        EXPECT_EQ(axis.MinimumScaleIsAuto(), !c.minimumFixed);
        EXPECT_EQ(axis.MaximumScaleIsAuto(), !c.maximumFixed);
        EXPECT_EQ(axis.MinimumScale(), c.minimum);
        EXPECT_EQ(axis.MaximumScale(), c.maximum);
        EXPECT_EQ(axis.MajorUnit(), 45);
        EXPECT_EQ(axis.CrossesAt(), axis.MinimumScale());
    }
}

TEST(FrequencyResponseLog, ClearTakesEveryPointAndTheFirstEmptyRow) {
    for (const int points : {0, 1, 4}) {
        SCOPED_TRACE(std::to_string(points) + " points");
        Log log;
        for (int i = 0; i < points; ++i) {
            log.Type(i + 2, 10.0 * (i + 1), 1.0, 0.0);
        }
        // Beside the table in the first empty row (cleared) and below it (kept).
        log.table.SetValue({points + 2, 5}, Value::Text("in the first empty row"));
        log.table.SetValue({points + 3, 1}, Value::Text("below the table"));
        log.table.SetValue({2, 6}, Value::Text("beside"));
        const auto series = log.GainX();
        ClearFrequencyResponseLog(log.response);
        for (int row = 2; row <= points + 2; ++row) {
            for (int column = 1; column <= 5; ++column) {
                EXPECT_TRUE(log.At(row, column).IsEmpty()) << row << ", " << column;
            }
        }
        EXPECT_EQ(log.At(points + 3, 1), Value::Text("below the table"));
        EXPECT_EQ(log.At(2, 6), Value::Text("beside"));
        EXPECT_EQ(log.GainX(), series);
        EXPECT_TRUE(log.response.IsActive());
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet
