// WriteAnalysisSheet and the transform length: the cells, formulas, clears and padding of
// the analysis sheet for sample counts around the powers of two, windowed and not.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "AnalysisTestSupport.h"
#include "spreadsheet/engine/Sheet.h"

namespace stimresp::spreadsheet {
namespace {

using engine::Value;
using testing::MakeMeasurement;
using testing::Measurement;

TEST(TransformLength, IsTheSmallestPowerOfTwoNotBelowN) {
    const struct {
        int16_t n;
        int32_t length;
    } cases[] = {{1, 1},         {2, 2},         {3, 4},         {1000, 1024},
                 {1023, 1024},   {1024, 1024},   {1025, 2048},   {8193, 16384},
                 {16383, 16384}, {16384, 16384}, {16385, 32768}, {32766, 32768}};
    for (const auto& c : cases) {
        EXPECT_EQ(TransformLength(c.n), c.length) << "n = " << c.n;
    }
    // Every n agrees with the bit rule (log(n)/log(2) is exact at the powers of two).
    for (int n = 1; n <= 32766; ++n) {
        int32_t expected = 1;
        while (expected < n) {
            expected *= 2;
        }
        ASSERT_EQ(TransformLength(static_cast<int16_t>(n)), expected) << "n = " << n;
    }
}

// An opened layout workbook in manual calculation, as the update has it when it writes.
struct OpenLayout {
    std::shared_ptr<testing::LayoutFiles> files = std::make_shared<testing::LayoutFiles>();
    host::Application app{files};
    host::Workbook workbook = app.Workbooks().Open("layout.xlsx");
    host::Worksheet sheet = workbook.Worksheets("Sheet1");
    engine::Sheet& cells = sheet.Engine();

    OpenLayout() {
        sheet.Activate();
        app.SetCalculation(host::kCalculationManual);
    }
    std::string Formula(const char* a1) const {
        return cells.FormulaText(engine::ParseRangeAddress(a1)->first);
    }
    const Value& At(int row, int column) const { return cells.CachedValue({row, column}); }
    const Value& At(const char* a1) const {
        return cells.CachedValue(engine::ParseRangeAddress(a1)->first);
    }
};

struct SheetCase {
    const char* name;
    int16_t n;
    bool windowed;
};

class AnalysisSheetTest : public ::testing::TestWithParam<SheetCase> {};

TEST_P(AnalysisSheetTest, WritesTheLayoutForNSamples) {
    const SheetCase& c = GetParam();
    const int16_t n = c.n;
    const auto L = static_cast<int16_t>(TransformLength(n));
    const int last = L + 1;
    Measurement m = MakeMeasurement(n, 3, 48000);
    OpenLayout layout;
    engine::Sheet& cells = layout.cells;
    // What an earlier, longer update or the user left below the transform rows, and the
    // N cells no update writes.
    const Value marker = Value::Text("left over");
    for (const engine::CellAddress cell : {engine::CellAddress{L + 2, 1},
                                           {L + 2, 20},
                                           {37768, 20},
                                           {30000, 5},
                                           {L + 2, 21},
                                           {37769, 1},
                                           {3, 14},
                                           {16, 14},
                                           {2, 11},
                                           {last, 13}}) {
        cells.SetValue(cell, marker);
    }

    WriteAnalysisSheet(layout.sheet, m.response, m.stimulus, m.parameters, L, n,
                       m.samplingFrequency, c.windowed);

    for (int j = 0; j < L; ++j) {
        const int row = j + 2;
        const bool data = j < n;
        ASSERT_EQ(layout.At(row, 1), Value::Number(j + 1)) << "A" << row;
        ASSERT_EQ(layout.At(row, 3), Value::Number(data ? m.stimulus[j] : 0.0)) << "C" << row;
        ASSERT_EQ(layout.At(row, 4), Value::Number(data ? m.response[j] : 0.0)) << "D" << row;
        // V and W: zeros exactly where a windowed update pads.
        const Value pad = c.windowed && !data ? Value::Number(0) : Value();
        ASSERT_EQ(layout.At(row, 22), pad) << "V" << row;
        ASSERT_EQ(layout.At(row, 23), pad) << "W" << row;
    }
    EXPECT_TRUE(layout.At(last + 1, 1).IsEmpty());

    // Filled down to the last transform row, relative rows shifted.
    const std::string r = std::to_string(last);
    EXPECT_EQ(layout.Formula("B2"), "=(($A2-1)*$N$19)/$N$18");
    EXPECT_EQ(layout.Formula(("B" + r).c_str()), "=(($A" + r + "-1)*$N$19)/$N$18");
    EXPECT_EQ(layout.Formula(("G" + r).c_str()),
              "=IF(IMABS($E" + r + ")=0,-100,20*LOG10(IMABS($E" + r + ")))");
    EXPECT_EQ(layout.Formula(("H" + r).c_str()),
              "=IF(IMABS($F" + r + ")=0,-100,20*LOG10(IMABS($F" + r + ")))");
    EXPECT_EQ(layout.Formula(("I" + r).c_str()),
              "=DEGREES(ATAN2(IMREAL($E" + r + "),IMAGINARY($E" + r + ")))");
    EXPECT_EQ(layout.Formula(("J" + r).c_str()),
              "=DEGREES(ATAN2(IMREAL($F" + r + "),IMAGINARY($F" + r + ")))");
    EXPECT_FALSE(cells.HasFormula({last + 1, 2}));
    if (c.windowed) {
        EXPECT_EQ(layout.Formula("K2"), "=(0.5-0.5*COS(2*PI()*$A2/$N$18))");
        EXPECT_EQ(layout.Formula(("K" + r).c_str()), "=(0.5-0.5*COS(2*PI()*$A" + r + "/$N$18))");
        EXPECT_EQ(layout.Formula(("L" + r).c_str()), "=$C" + r + "*$K" + r);
        EXPECT_EQ(layout.Formula(("M" + r).c_str()), "=$D" + r + "*$K" + r);
    } else {
        EXPECT_TRUE(layout.At("K2").IsEmpty());
        EXPECT_TRUE(layout.At(last, 13).IsEmpty());
        EXPECT_FALSE(cells.HasFormula({2, 12}));
    }

    // The N cells, written after the clear, so they survive it even for small L.
    const std::string d = std::to_string(n + 1);
    EXPECT_EQ(layout.Formula("N2"), "=(MAX($C$2:$C$" + d + ")-MIN($C$2:$C$" + d + "))/2");
    EXPECT_EQ(layout.Formula("N4"), "=(MAX($D$2:$D$" + d + ")-MIN($D$2:$D$" + d + "))/2");
    EXPECT_EQ(layout.Formula("N6"), "=$N$4/$N$2");
    EXPECT_EQ(layout.Formula("N8"), "=20*LOG10($N$6)");
    const std::string phase = wave::PhaseShiftFormula(m.response, m.stimulus, m.parameters, n);
    if (phase.starts_with('=')) {
        EXPECT_EQ(layout.Formula("N10"), phase);
    } else {
        EXPECT_EQ(layout.At("N10"), Value::Text(phase));
    }
    EXPECT_EQ(layout.Formula("N12"), "=(1/$N$14)");
    EXPECT_EQ(layout.At("N14"), Value::Number(m.parameters.ActualFrequency));
    EXPECT_EQ(layout.At("N17"), Value::Number(3.0f));
    EXPECT_EQ(layout.At("N18"), Value::Number(L));
    EXPECT_EQ(layout.At("N19"), Value::Number(48000.0));
    EXPECT_EQ(layout.At("N20"), Value::Number(n));

    // The clear: A to T from row L+2 to 37768, contents and formats; nothing else.
    EXPECT_TRUE(layout.At(L + 2, 1).IsEmpty());
    EXPECT_TRUE(layout.At(L + 2, 20).IsEmpty());
    EXPECT_TRUE(layout.At(37768, 20).IsEmpty());
    EXPECT_TRUE(layout.At(30000, 5).IsEmpty());
    EXPECT_EQ(layout.At(L + 2, 21), marker);
    EXPECT_EQ(layout.At(37769, 1), marker);
    // N3 and N16 lie below the transform rows only when L + 2 <= 3 or <= 16.
    EXPECT_EQ(layout.At("N3"), L + 2 <= 3 ? Value() : marker);
    EXPECT_EQ(layout.At("N16"), L + 2 <= 16 ? Value() : marker);
    EXPECT_EQ(cells.Style({L + 2, 1}), 0u);

    // Calculated: the frequency column (bin k at k fs / L, from DC in row 2), the window
    // and the amplitudes.
    layout.app.Calculate();
    EXPECT_EQ(layout.At(2, 2), Value::Number(0));
    EXPECT_DOUBLE_EQ(layout.At(last, 2).AsNumber(), (L - 1) * 48000.0 / L);
    if (c.windowed) {
        // 0.5 - 0.5 cos(2 pi (r - 1) / L): the last transform row gets weight 0.
        EXPECT_NEAR(layout.At("K2").AsNumber(), 0.5 - 0.5 * std::cos(2 * std::numbers::pi / L),
                    1e-15);
        EXPECT_NEAR(layout.At(last, 11).AsNumber(), 0.0, 1e-15);
        EXPECT_EQ(layout.At(2, 12), Value::Number(m.stimulus[0] * layout.At("K2").AsNumber()));
    }
    const auto [lo, hi] = std::minmax_element(m.stimulus.begin(), m.stimulus.end());
    EXPECT_EQ(layout.At("N2"), Value::Number((static_cast<double>(*hi) - *lo) / 2));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnalysisSheetTest,
    ::testing::Values(SheetCase{"n1000Windowed", 1000, true},
                      SheetCase{"n1000NotWindowed", 1000, false},
                      SheetCase{"n1024Windowed", 1024, true},
                      SheetCase{"n1024NotWindowed", 1024, false}, SheetCase{"n5Windowed", 5, true},
                      SheetCase{"n14Windowed", 14, true}, SheetCase{"n1Windowed", 1, true},
                      SheetCase{"n1NotWindowed", 1, false},
                      SheetCase{"n16384Windowed", 16384, true}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return info.param.name; });

TEST(AnalysisSheet, ZerosInVAndWStayUntilOverwritten) {
    OpenLayout layout;
    const Measurement m = MakeMeasurement(1000, 1);
    WriteAnalysisSheet(layout.sheet, m.response, m.stimulus, m.parameters, 1024, 1000,
                       m.samplingFrequency, true);
    // A later update of 1024 samples, not windowed, writes neither column.
    const Measurement longer = MakeMeasurement(1024, 1);
    WriteAnalysisSheet(layout.sheet, longer.response, longer.stimulus, longer.parameters, 1024,
                       1024, longer.samplingFrequency, false);
    EXPECT_EQ(layout.At(1002, 22), Value::Number(0));
    EXPECT_EQ(layout.At(1025, 23), Value::Number(0));
    EXPECT_TRUE(layout.At("K2").IsEmpty());
}

TEST(AnalysisSheet, AResponseWithoutCrestGivesErrInN10) {
    OpenLayout layout;
    Measurement m = MakeMeasurement(64, 2);
    std::fill(m.response.begin(), m.response.end(), 0.25f);
    WriteAnalysisSheet(layout.sheet, m.response, m.stimulus, m.parameters, 64, 64,
                       m.samplingFrequency, true);
    EXPECT_EQ(layout.At("N10"), Value::Text("#ERR"));
    EXPECT_FALSE(layout.cells.HasFormula({10, 14}));
}

}  // namespace
}  // namespace stimresp::spreadsheet
