// Array formulas evaluated element by element, as the spreadsheet programs do, over:
//   A1:A3 = 1, 2, 3;  B1:B3 = 10, 20, "x";  C1:E1 = 1, 2, 3;  F1:F2 = 4, 5;  A4 = 0.
// Multi-cell array formulas fill their cells, and what reads those cells follows them;
// whole rows and columns visit only the cells a sheet holds.
#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

class ArrayFormulaTest : public SheetFixture {
protected:
    void SetUp() override {
        for (int32_t i = 1; i <= 3; ++i) {
            sheet.SetValue({i, 1}, Num(i));
            sheet.SetValue({1, 2 + i}, Num(i));
        }
        sheet.SetValue(At("B1"), Num(10));
        sheet.SetValue(At("B2"), Num(20));
        sheet.SetValue(At("B3"), Txt("x"));
        sheet.SetValue(At("F1"), Num(4));
        sheet.SetValue(At("F2"), Num(5));
        sheet.SetValue(At("A4"), Num(0));
    }

    Value Array(std::string_view formula, std::string_view cell = "Z100") {
        const auto error = sheet.SetArrayFormula(CellRange(At(cell)), formula);
        EXPECT_FALSE(error.has_value()) << formula << ": " << (error ? error->message : "");
        return sheet.GetValue(At(cell));
    }
};

TEST_F(ArrayFormulaTest, SingleCellFormulasEvaluateElementByElement) {
    struct Case {
        const char* name;
        const char* formula;
        Value expected;
    };
    const Case cases[] = {
        {"sum of products", "=SUM(A1:A3*2)", Num(12)},
        {"average", "=AVERAGE(A1:A3*2)", Num(4)},
        {"max of differences", "=MAX(A1:A2-F1:F2)", Num(-3)},
        {"min", "=MIN(A1:A3^2)", Num(1)},
        {"count skips errors", "=COUNT(1/A2:A4)", Num(2)},
        {"product", "=PRODUCT(A1:A3+1)", Num(24)},
        {"pairs", "=SUM(A1:A2*B1:B2)", Num(50)},
        {"text element is an error", "=SUM(A1:A3*B1:B3)", Err(ErrorCode::Value)},
        // A 3 x 1 and a 2 x 1 array: the third pair is #N/A.
        {"sizes differ", "=SUM(A1:A3*F1:F2)", Err(ErrorCode::NA)},
        // A column against a row: the 3 x 3 table of products, 6 * 6.
        {"column times row", "=SUM(A1:A3*C1:E1)", Num(36)},
        {"if element by element", "=SUM(IF(A1:A3>1,A1:A3,0))", Num(5)},
        {"if without else", "=SUM(IF(A1:A3>1,A1:A3))", Num(5)},
        {"iferror element by element", "=SUM(IFERROR(1/A2:A4,100))", Num(100.5 + 1.0 / 3)},
        {"condition as number", "=SUM((A1:A3>=2)*1)", Num(2)},
        {"function of each element", "=SUM(ABS(A1:A3-2))", Num(2)},
        {"concatenation", "=A1:A3&\"x\"", Txt("1x")},
        {"top-left of a range", "=A2:A3", Num(2)},
        {"top-left of an array", "=A1:A3*10", Num(10)},
        {"scalar", "=0.1+0.2-0.3", Num(0)},
        {"text comparison", "=SUM((B1:B3=\"x\")*1)", Num(1)},
        {"negation and percent", "=SUM(-A1:A3%)", Num(-0.06)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SameValue(c.expected, Array(c.formula))) << c.formula;
        EXPECT_EQ(sheet.KeptReason(At("Z100")), "") << c.formula;
    }
    // The same text as a plain formula reads one value of each range.
    EXPECT_EQ(Eval("=SUM(A1:A3*2)", "G2"), Num(4));
    // An empty cell is 0: A1 = 1, A2 = 2, A3 empty gives 2 + 4 + 0.
    sheet.SetValue(At("A3"), Value());
    EXPECT_EQ(Array("=SUM(A1:A3*2)"), Num(6));
}

TEST_F(ArrayFormulaTest, FollowTheirCellsAndRenderAsWritten) {
    ASSERT_FALSE(sheet.SetArrayFormula(Area("G1"), "=SUM(A1:A3*B1:B3)").has_value());
    EXPECT_EQ(sheet.GetValue(At("G1")), Err(ErrorCode::Value));
    sheet.SetValue(At("B3"), Num(30));
    EXPECT_EQ(sheet.GetValue(At("G1")), Num(140));
    EXPECT_EQ(sheet.FormulaText(At("G1")), "=SUM(A1:A3*B1:B3)");
    EXPECT_TRUE(sheet.SetArrayFormula(Area("G1"), "=SUM(").has_value());
    EXPECT_EQ(sheet.GetValue(At("G1")), Num(140));
    book.DefineName("data", "Sheet1!$A$1:$A$3");
    EXPECT_EQ(Array("=SUM(data*data)"), Num(14));
}

TEST_F(ArrayFormulaTest, MultiCellFormulasFillTheirCellsAndTheirReadersFollow) {
    Sheet& other = book.AddSheet("Other");
    book.SetCalculation(CalculationMode::Manual);
    // Saved with stale values: H1:H3 = A1:A3*10 is 10, 20, 30.
    sheet.SetArrayFormulaWithCachedValue(Area("H1:H3"), "A1:A3*10", Num(-1));
    sheet.SetValue(At("H2"), Num(-1));
    sheet.SetValue(At("H3"), Num(-1));
    sheet.SetFormulaWithCachedValue(At("I1"), "H1+1", Num(0));
    sheet.SetFormulaWithCachedValue(At("I2"), "H3+1", Num(0));
    other.SetFormulaWithCachedValue(At("A1"), "SUM(Sheet1!H:H)", Num(0));
    book.AcceptCachedValues();
    book.Calculate();
    for (const auto& [cell, value] :
         {std::pair{"H1", 10.0}, {"H2", 20.0}, {"H3", 30.0}, {"I1", 11.0}, {"I2", 31.0}}) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(sheet.CachedValue(At(cell)), Num(value));
        EXPECT_EQ(sheet.KeptReason(At(cell)), "");
    }
    EXPECT_EQ(other.CachedValue(At("A1")), Num(60));
    // A change of what the formula reads reaches the readers of its other cells, in a
    // calculation of what changed and in automatic mode.
    sheet.SetValue(At("A3"), Num(4));
    book.CalculateChanged();
    EXPECT_EQ(sheet.CachedValue(At("I2")), Num(41));
    EXPECT_EQ(other.CachedValue(At("A1")), Num(70));
    book.SetCalculation(CalculationMode::Automatic);
    sheet.SetValue(At("A3"), Num(5));
    EXPECT_EQ(sheet.GetValue(At("I2")), Num(51));
    EXPECT_EQ(other.GetValue(At("A1")), Num(80));
    // A value written into one of its cells is written over by the formula again.
    sheet.SetValue(At("H2"), Num(7));
    EXPECT_EQ(sheet.GetValue(At("H2")), Num(20));
    // The top-left cell given another formula: its cells are constants like any.
    sheet.SetFormula(At("H1"), "=5");
    sheet.SetValue(At("A3"), Num(6));
    EXPECT_EQ(sheet.GetValue(At("I2")), Num(51));
    EXPECT_EQ(other.GetValue(At("A1")), Num(75));
}

TEST_F(ArrayFormulaTest, MultiCellResultsTakeTheShapeOfTheirArea) {
    struct Case {
        const char* name;
        const char* area;
        const char* formula;
        std::vector<Value> expected;  // row by row
    };
    const Case cases[] = {
        {"a column of products",
         "J1:J3",
         "=A1:A3*B1:B3",
         {Num(10), Num(40), Err(ErrorCode::Value)}},
        {"a row repeated down",
         "J1:L2",
         "=C1:E1*2",
         {Num(2), Num(4), Num(6), Num(2), Num(4), Num(6)}},
        // Beyond the result's longer side the cells show #N/A.
        {"a larger area",
         "J1:J4",
         "=F1:F2",
         {Num(4), Num(5), Err(ErrorCode::NA), Err(ErrorCode::NA)}},
        {"a single value in every cell", "J1:K1", "=SUM(A1:A3)", {Num(6), Num(6)}},
        {"an array constant", "J1:K2", "={1,2;3,4}*10", {Num(10), Num(20), Num(30), Num(40)}},
        {"an empty cell is 0", "J1:J2", "=G1:G2", {Num(0), Num(0)}},
        {"element by element functions",
         "J1:J3",
         "=IF(A1:A3>1,\"big\",\"small\")",
         {Txt("small"), Txt("big"), Txt("big")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RangeAddress area = Area(c.area);
        ASSERT_FALSE(sheet.SetArrayFormula(area, c.formula).has_value()) << c.formula;
        size_t i = 0;
        for (int32_t row = area.first.row; row <= area.last.row; ++row) {
            for (int32_t column = area.first.column; column <= area.last.column; ++column) {
                EXPECT_TRUE(SameValue(c.expected[i++], sheet.GetValue({row, column})))
                    << FormatCellAddress({row, column});
            }
        }
        sheet.Clear(Area("J1:L4"));
    }
    // An array formula that reads its own cells is a circular reference.
    ASSERT_FALSE(sheet.SetArrayFormula(Area("J1:J2"), "=J1:J2+1").has_value());
    EXPECT_EQ(sheet.GetValue(At("J1")), Value());
    EXPECT_EQ(sheet.KeptReason(At("J1")), "circular reference");
}

TEST_F(ArrayFormulaTest, WholeRowsAndColumnsVisitTheCellsTheSheetHolds) {
    Sheet& data = book.AddSheet("Data");
    data.SetValue(At("A1"), Num(1));
    data.SetValue(At("XFD1"), Num(2));
    data.SetValue(At("C1048576"), Num(4));
    data.SetValue(At("B7"), Num(8));
    struct Case {
        const char* formula;
        Value expected;
        const char* reason;
    };
    const Case cases[] = {
        {"=SUM(Data!1:1048576)", Num(15), ""},
        {"=SUM(Data!A:XFD)+COUNT(Data!1:1048576)", Num(19), ""},
        {"=SUM(Data!1:1)+SUM(Data!$7:$7)", Num(11), ""},
        {"=SUM(Data!C:C)", Num(4), ""},
        {"=MAX(Data!2:1048576)", Num(8), ""},
        // Element by element a whole column is an array of 1048576 values; five are too
        // many.
        {"{=SUM(Data!A:B*2)", Num(18), ""},
        {"{=SUM(Data!A:E*2)", Value(), "array of more than 4194304 values"},
        // A range holding the formula's own cell is a circular reference.
        {"=SUM(1:1048576)", Value(), "circular reference"},
        {"=SUM(Z:Z)", Value(), "circular reference"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const std::string_view text(c.formula);
        const Value value = text[0] == '{' ? Array(text.substr(1)) : Eval(text);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(sheet.KeptReason(At("Z100")), c.reason);
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
