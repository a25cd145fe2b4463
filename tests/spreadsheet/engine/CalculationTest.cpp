// Manual and automatic calculation, dependency tracking across cells, ranges and sheets,
// and circular references (which keep their values).
#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

class CalculationTest : public SheetFixture {};

TEST_F(CalculationTest, AutomaticModeKeepsValuesCurrent) {
    sheet.SetValue(At("A1"), Num(1));
    sheet.SetFormula(At("B1"), "=A1*2");
    sheet.SetFormula(At("C1"), "=B1+SUM(A1:A10)");
    sheet.SetFormula(At("D1"), "=C1&\"!\"");
    EXPECT_EQ(sheet.GetValue(At("D1")), Txt("3!"));
    sheet.SetValue(At("A1"), Num(5));
    EXPECT_EQ(sheet.GetValue(At("D1")), Txt("15!"));
    sheet.SetValue(At("A7"), Num(100));  // only through the range
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(115));
    sheet.SetFormula(At("A1"), "=2");  // a formula as precedent
    EXPECT_EQ(sheet.GetValue(At("D1")), Txt("106!"));
    sheet.Clear(Area("A1:A10"));
    EXPECT_EQ(sheet.GetValue(At("D1")), Txt("0!"));
    book.CalculateOutOfDate();
    EXPECT_EQ(sheet.CachedValue(At("C1")), Num(0));
}

TEST_F(CalculationTest, ManualModeWaitsForCalculate) {
    sheet.SetValue(At("A1"), Num(1));
    sheet.SetFormula(At("B1"), "=A1+1");
    EXPECT_EQ(sheet.GetValue(At("B1")), Num(2));
    book.SetCalculation(CalculationMode::Manual);
    EXPECT_EQ(book.Calculation(), CalculationMode::Manual);
    sheet.SetValue(At("A1"), Num(10));
    sheet.SetFormula(At("C1"), "=B1*2");
    sheet.FillDown(Area("C1:C3"));
    EXPECT_EQ(sheet.GetValue(At("B1")), Num(2)) << "no recalculation while manual";
    EXPECT_TRUE(sheet.GetValue(At("C1")).IsEmpty()) << "a new formula waits too";
    book.Calculate();
    EXPECT_EQ(sheet.GetValue(At("B1")), Num(11));
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(22));
    EXPECT_EQ(sheet.GetValue(At("C2")), Num(0));
    sheet.SetValue(At("A1"), Num(20));
    EXPECT_EQ(sheet.GetValue(At("B1")), Num(11));
    book.SetCalculation(CalculationMode::Automatic);
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(42)) << "back in automatic, values are current";
}

TEST_F(CalculationTest, CalculateComputesEverySheet) {
    Sheet& second = book.AddSheet("Sheet2");
    book.SetCalculation(CalculationMode::Manual);
    sheet.SetValue(At("A1"), Num(3));
    second.SetFormula(At("A1"), "=Sheet1!A1*Sheet1!A1");
    sheet.SetFormula(At("B1"), "=Sheet2!A1+1");
    book.Calculate();
    EXPECT_EQ(second.GetValue(At("A1")), Num(9));
    EXPECT_EQ(sheet.GetValue(At("B1")), Num(10));
}

TEST_F(CalculationTest, DependenciesAcrossSheetsAndRenames) {
    Sheet& second = book.AddSheet("Data");
    second.SetValue(At("B2"), Num(4));
    sheet.SetFormula(At("A1"), "=Data!B2*10");
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(40));
    second.SetValue(At("B2"), Num(5));
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(50));
    book.RenameSheet(second, "Measured data");
    EXPECT_EQ(sheet.FormulaText(At("A1")), "='Measured data'!B2*10");
    second.SetValue(At("B2"), Num(6));
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(60));
    EXPECT_THROW(book.RenameSheet(second, "sheet1"), EngineError);
    EXPECT_THROW(book.AddSheet("bad/name"), EngineError);
}

TEST_F(CalculationTest, FormulaNamingASheetAddedLaterReachesIt) {
    sheet.SetFormula(At("A1"), "=Later!A1+1");
    EXPECT_EQ(sheet.GetValue(At("A1")), Err(ErrorCode::Ref));
    Sheet& later = book.AddSheet("Later");
    later.SetValue(At("A1"), Num(1));
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(2));
}

// Every cell of a cycle, and what reads one, keeps the value it holds: a formula from a
// file its saved value, a typed one nothing.
TEST_F(CalculationTest, CircularReferencesKeepTheirValues) {
    Sheet& other = book.AddSheet("Other");
    book.SetCalculation(CalculationMode::Manual);
    sheet.SetFormulaWithCachedValue(At("A1"), "B1+1", Num(3));
    sheet.SetFormulaWithCachedValue(At("B1"), "A1+1", Num(4));
    sheet.SetFormulaWithCachedValue(At("C1"), "SUM(C1:C5)", Num(5));
    sheet.SetFormulaWithCachedValue(At("D1"), "IFERROR(D1,7)", Num(6));
    // A three-cell cycle across two sheets, and cells that read it.
    sheet.SetFormulaWithCachedValue(At("A2"), "Other!A1*2", Num(10));
    other.SetFormulaWithCachedValue(At("A1"), "Other!A2+1", Num(11));
    other.SetFormulaWithCachedValue(At("A2"), "Sheet1!A2-1", Num(12));
    sheet.SetFormulaWithCachedValue(At("E1"), "A1+100", Num(13));
    other.SetFormulaWithCachedValue(At("B1"), "SUM(Sheet1!A2:A3)", Num(14));
    sheet.SetFormulaWithCachedValue(At("F1"), "1+1", Num(0));  // stale, and no cycle
    book.AcceptCachedValues();
    book.Calculate();
    struct Case {
        const Sheet* sheet;
        const char* cell;
        Value value;
    };
    const Case cases[] = {
        {&sheet, "A1", Num(3)},  {&sheet, "B1", Num(4)},  {&sheet, "C1", Num(5)},
        {&sheet, "D1", Num(6)},  {&sheet, "A2", Num(10)}, {&other, "A1", Num(11)},
        {&other, "A2", Num(12)}, {&sheet, "E1", Num(13)}, {&other, "B1", Num(14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet->Name() + "!" + c.cell);
        EXPECT_EQ(c.sheet->CachedValue(At(c.cell)), c.value);
        EXPECT_EQ(c.sheet->KeptReason(At(c.cell)), "circular reference");
    }
    EXPECT_EQ(sheet.CachedValue(At("F1")), Num(2));
    EXPECT_EQ(sheet.KeptReason(At("F1")), "");
    EXPECT_TRUE(book.HasKeptValues());

    book.SetCalculation(CalculationMode::Automatic);
    sheet.SetValue(At("B1"), Num(1));  // the cycle is broken
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(2));
    EXPECT_EQ(sheet.KeptReason(At("A1")), "");
    EXPECT_EQ(sheet.GetValue(At("E1")), Num(102));
    sheet.SetFormula(At("G1"), "=G2");
    sheet.SetFormula(At("G2"), "=G1*2");
    EXPECT_EQ(sheet.GetValue(At("G2")), Value()) << "typed formulas of a cycle hold nothing";
    EXPECT_EQ(sheet.KeptReason(At("G1")), "circular reference");
}

TEST_F(CalculationTest, LongChainsNeitherHangNorOverflow) {
    constexpr int kLength = 200000;
    sheet.SetValue(At("A1"), Num(0));
    sheet.SetFormula(At("A2"), "=A1+1");
    sheet.FillDown({{2, 1}, {kLength, 1}});
    EXPECT_EQ(sheet.GetValue({kLength, 1}), Num(kLength - 1));
    sheet.SetValue(At("A1"), Num(1));
    EXPECT_EQ(sheet.GetValue({kLength, 1}), Num(kLength));
    sheet.SetFormula(At("A1"), std::string("=A") + std::to_string(kLength));
    EXPECT_EQ(sheet.GetValue({kLength, 1}), Num(kLength)) << "the cycle keeps its values";
    EXPECT_EQ(sheet.KeptReason({kLength, 1}), "circular reference");
    EXPECT_EQ(sheet.KeptReason({kLength / 2, 1}), "circular reference");
}

TEST_F(CalculationTest, RangeOperationsUpdateWhatDependsOnTheirCells) {
    Sheet& other = book.AddSheet("Sheet2");
    sheet.SetFormula(At("D1"), "=SUM(B1:B4)");
    sheet.SetFormula(At("D2"), "=COUNTA(Sheet2!A1:A4)");
    sheet.SetValue(At("A1"), Num(2));
    sheet.SetFormula(At("B1"), "=$A$1*10");
    sheet.FillDown(Area("B1:B4"));
    EXPECT_EQ(sheet.GetValue(At("D1")), Num(80));
    other.SetValuesFrom(sheet, Area("B1:B3"), Area("A1:A3"));
    EXPECT_EQ(sheet.GetValue(At("D2")), Num(3));
    sheet.SetValue(At("A1"), Num(1));
    EXPECT_EQ(sheet.GetValue(At("D1")), Num(40));
    EXPECT_EQ(other.GetValue(At("A1")), Num(20)) << "copied values are constants";
    other.Clear(Area("A2:A3"));
    EXPECT_EQ(sheet.GetValue(At("D2")), Num(1));
    sheet.SetValue(At("B3"), Num(-100));
    sheet.Sort(Area("B1:B4"), {2, SortOrder::Ascending, false, false});
    EXPECT_EQ(sheet.GetValue(At("B1")), Num(-100));
    EXPECT_EQ(sheet.GetValue(At("D1")), Num(-70));
}

// The index built after a manual update: listeners of several filled-down blocks with
// relative and absolute references into the same column.
TEST_F(CalculationTest, IndexBuiltAfterManualUpdateFindsEveryDependent) {
    book.SetCalculation(CalculationMode::Manual);
    for (int r = 1; r <= 2000; ++r) {
        sheet.SetValue({r, 1}, Num(r));
    }
    sheet.SetFormula(At("B2"), "=A2+$A$1");
    sheet.FillDown(Area("B2:B2000"));
    sheet.SetFormula(At("C1"), "=A2*2");
    sheet.FillDown(Area("C1:C1999"));
    sheet.SetFormula(At("D1"), "=SUM(A1:A100)");
    sheet.FillDown(Area("D1:D1900"));
    book.Calculate();
    book.SetCalculation(CalculationMode::Automatic);
    sheet.SetValue(At("A500"), Num(0));
    EXPECT_EQ(sheet.GetValue(At("B500")), Num(1));
    EXPECT_EQ(sheet.GetValue(At("C499")), Num(0));
    // D401 sums A401:A500: 401 + ... + 500 = 45050, less the 500 now 0; D400 sums
    // A400:A499 = 44950 and does not change.
    EXPECT_EQ(sheet.GetValue(At("D401")), Num(44550));
    EXPECT_EQ(sheet.GetValue(At("D400")), Num(44950));
    EXPECT_EQ(sheet.CachedValue(At("B501")), Num(502)) << "untouched";
    sheet.SetValue(At("A1"), Num(10));
    EXPECT_EQ(sheet.GetValue(At("B2000")), Num(2010));
    EXPECT_EQ(sheet.GetValue(At("D1")), Num(5050 + 9));
}

TEST_F(CalculationTest, CopiedFormulaTakesGivenValueWithoutCalculating) {
    sheet.SetValue(At("A1"), Num(1));
    sheet.SetValue(At("A2"), Num(2));
    sheet.SetFormula(At("B1"), "=A1*3");
    EXPECT_TRUE(sheet.CopyFormula(At("B1"), At("B2")));
    EXPECT_EQ(sheet.GetValue(At("B2")), Num(6));
    EXPECT_TRUE(sheet.CopyFormula(At("B1"), At("C2"), Num(99)));
    EXPECT_EQ(sheet.FormulaText(At("C2")), "=B2*3");
    EXPECT_EQ(sheet.GetValue(At("C2")), Num(99));
    EXPECT_FALSE(sheet.CopyFormula(At("A1"), At("C3")));
}

TEST_F(CalculationTest, WritesOnlyInvalidateWhatDependsOnThem) {
    for (int r = 1; r <= 1000; ++r) {
        sheet.SetValue({r, 1}, Num(r));
    }
    sheet.SetFormula(At("B1"), "=A1*2");
    sheet.FillDown(Area("B1:B1000"));
    sheet.SetFormula(At("C1"), "=SUM($B$1:$B$1000)");
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(1001000));
    sheet.SetValue(At("A500"), Num(0));
    EXPECT_EQ(sheet.CachedValue(At("B499")), Num(998)) << "a neighbour stays clean";
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(1000000));
    sheet.SetValue(At("D1"), Num(5));
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(1000000));
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
