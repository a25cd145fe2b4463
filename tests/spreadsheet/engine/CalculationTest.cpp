// Manual and automatic calculation, dependency tracking across cells, ranges and sheets,
// and circular references (which keep their values).
#include "EngineTestSupport.h"

#include <vector>

#include "spreadsheet/engine/EngineError.h"
#include "spreadsheet/engine/Sheet.h"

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

// A run of copies stored at once ends as the same copies stored one by one would: in
// both modes, over cells that held values, other formulas and styles, across blocks of
// rows, and for what reads the run afterwards.
TEST(CopyFormulaDown, EndsAsCopiesOneByOne) {
    constexpr int32_t kLast = 600;  // B2:B600 crosses two blocks of 256 rows
    struct Book {
        Workbook book;
        Sheet& sheet = book.AddSheet("Sheet1");
    };
    auto prepare = [](Book& b, CalculationMode mode) {
        b.book.SetCalculation(CalculationMode::Automatic);
        for (int32_t row = 1; row <= kLast; ++row) {
            b.sheet.SetValue({row, 1}, Num(row));
        }
        b.sheet.SetFormula(At("B1"), "=A1*2");
        b.sheet.SetValue(At("B300"), Num(5));
        b.sheet.SetFormula(At("B301"), "=A1");
        b.sheet.SetStyle(At("B302"), 4);
        b.sheet.SetFormula(At("C1"), "=SUM(B1:B600)");
        b.sheet.SetFormula(At("D1"), "=B450+1");
        // Computed now, which builds the dependency index that the run must join (or,
        // stored in manual mode, drop).
        EXPECT_EQ(b.sheet.GetValue(At("D1")), Num(1));
        b.sheet.GetValue(At("C1"));
        b.book.SetCalculation(mode);
    };
    auto value = [](int32_t row) { return Num(1000.0 + row); };
    for (const CalculationMode mode : {CalculationMode::Manual, CalculationMode::Automatic}) {
        SCOPED_TRACE(mode == CalculationMode::Manual ? "manual" : "automatic");
        Book one;
        Book run;
        prepare(one, mode);
        prepare(run, mode);
        for (int32_t row = 2; row <= kLast; ++row) {
            ASSERT_TRUE(one.sheet.CopyFormula(At("B1"), {row, 2}, value(row)));
        }
        std::vector<Value> values;
        for (int32_t row = 2; row <= kLast; ++row) {
            values.push_back(value(row));
        }
        ASSERT_TRUE(run.sheet.CopyFormulaDown(At("B1"), At("B2"), values));
        EXPECT_EQ(run.sheet.ContentVersion(), one.sheet.ContentVersion());
        const void* tree = nullptr;
        run.sheet.ForEachCell([&](const CellView& cell) {
            if (cell.Address() == At("B1")) {
                tree = cell.SharedFormulaId();
            }
        });
        run.sheet.ForEachCell([&](const CellView& cell) {
            if (cell.Address().column == 2) {
                EXPECT_EQ(cell.SharedFormulaId(), tree) << FormatCellAddress(cell.Address());
            }
        });
        for (int32_t row = 1; row <= kLast; ++row) {
            for (int32_t column = 2; column <= 4; ++column) {
                const CellAddress cell{row, column};
                SCOPED_TRACE(FormatCellAddress(cell));
                EXPECT_EQ(run.sheet.FormulaText(cell), one.sheet.FormulaText(cell));
                EXPECT_EQ(run.sheet.CachedValue(cell), one.sheet.CachedValue(cell));
                EXPECT_EQ(run.sheet.Style(cell), one.sheet.Style(cell));
            }
        }
        // What reads the run: marked (automatic) or computed by the next calculation.
        EXPECT_EQ(run.sheet.GetValue(At("D1")), one.sheet.GetValue(At("D1")));
        EXPECT_EQ(run.sheet.GetValue(At("C1")), one.sheet.GetValue(At("C1")));
        run.book.CalculateChanged();
        one.book.CalculateChanged();
        EXPECT_EQ(run.sheet.CachedValue(At("C1")), one.sheet.CachedValue(At("C1")));
        EXPECT_EQ(run.sheet.CachedValue(At("B600")), Num(1200));
        EXPECT_EQ(run.sheet.CachedValue(At("D1")), Num(901));
        // A change of what the run reads reaches what reads the run.
        run.book.SetCalculation(CalculationMode::Automatic);
        one.book.SetCalculation(CalculationMode::Automatic);
        run.sheet.SetValue(At("A450"), Num(10));
        one.sheet.SetValue(At("A450"), Num(10));
        EXPECT_EQ(run.sheet.GetValue(At("D1")), Num(21));
        EXPECT_EQ(run.sheet.GetValue(At("C1")), one.sheet.GetValue(At("C1")));
    }
}

TEST(CopyFormulaDown, RefusesWithoutChangingAnything) {
    Workbook book;
    Sheet& sheet = book.AddSheet("Sheet1");
    sheet.SetFormula(At("B1"), "=A1*2");
    sheet.SetValue(At("A1"), Num(1));
    const uint64_t version = sheet.ContentVersion();
    std::vector<Value> values(3, Num(7));
    EXPECT_FALSE(sheet.CopyFormulaDown(At("A1"), At("C1"), values)) << "A1 holds no formula";
    EXPECT_THROW(sheet.CopyFormulaDown(At("B1"), {kMaxRows - 1, 2}, values), EngineError);
    EXPECT_EQ(sheet.ContentVersion(), version);
    EXPECT_EQ(sheet.CachedValue(At("C1")), Value());
    EXPECT_EQ(sheet.CachedValue({kMaxRows - 1, 2}), Value());
    EXPECT_TRUE(sheet.CopyFormulaDown(At("B1"), At("B2"), {}));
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
