// The cell-level range operations: fill-down, sort, clear, copying values, styles, and
// iteration in row order.
#include <cmath>
#include <vector>

#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

class FillDownTest : public SheetFixture {};

TEST_F(FillDownTest, ShiftsRelativeRowsAndKeepsAbsoluteOnes) {
    for (int r = 2; r <= 5; ++r) {
        sheet.SetValue({r, 1}, Num(r - 1));
    }
    sheet.SetValue(At("N19"), Num(1000));
    sheet.SetValue(At("N20"), Num(4));
    ASSERT_FALSE(sheet.SetFormula(At("B2"), "=($A2*$N$19)/$N$20").has_value());
    sheet.FillDown(Area("$B$2:$B$5"));
    EXPECT_EQ(sheet.FormulaText(At("B3")), "=($A3*$N$19)/$N$20");
    EXPECT_EQ(sheet.FormulaText(At("B5")), "=($A5*$N$19)/$N$20");
    for (int r = 2; r <= 5; ++r) {
        EXPECT_EQ(sheet.GetValue({r, 2}), Num((r - 1) * 250.0)) << "row " << r;
    }
}

TEST_F(FillDownTest, FilledCellsShareOneParsedFormula) {
    ASSERT_FALSE(
        sheet.SetFormula(At("G2"), "=IF(IMABS($E2)=0,-100,20*LOG10(IMABS($E2)))").has_value());
    ASSERT_FALSE(sheet.SetFormula(At("H2"), "=E2&F$1").has_value());
    sheet.FillDown(Area("G2:H1000"));
    std::vector<const void*> ids;
    sheet.ForEachCell([&](const CellView& cell) {
        if (cell.Address().column == 7) {
            ids.push_back(cell.SharedFormulaId());
        }
    });
    ASSERT_EQ(ids.size(), 999u);
    for (const void* id : ids) {
        EXPECT_EQ(id, ids.front());
    }
    EXPECT_EQ(sheet.FormulaText(At("H1000")), "=E1000&F$1");
}

TEST_F(FillDownTest, ReferenceShiftedOffTheSheetIsRefError) {
    ASSERT_FALSE(sheet.SetFormula(At("A1"), "=B1048575+1").has_value());
    sheet.FillDown(Area("A1:A3"));
    EXPECT_EQ(sheet.GetValue(At("A2")), Num(1));
    EXPECT_EQ(sheet.GetValue(At("A3")), Err(ErrorCode::Ref));
    EXPECT_EQ(sheet.FormulaText(At("A3")), "=#REF!+1");
}

TEST_F(FillDownTest, CopiesConstantsStylesAndEmptiness) {
    sheet.SetValue(At("A1"), Txt("x"));
    sheet.SetStyle(At("A1"), 7);
    sheet.SetValue(At("B3"), Num(5));
    sheet.FillDown(Area("A1:B3"));
    EXPECT_EQ(sheet.GetValue(At("A3")), Txt("x"));
    EXPECT_EQ(sheet.Style(At("A2")), 7u);
    EXPECT_TRUE(sheet.GetValue(At("B3")).IsEmpty()) << "an empty first row empties the rest";
}

TEST_F(FillDownTest, MultiColumnRangeFillsEachColumnFromItsFirstRow) {
    sheet.SetValue(At("E2"), Txt("3+4i"));
    sheet.SetValue(At("E3"), Txt("-i"));
    sheet.SetFormula(At("I2"), "=DEGREES(ATAN2(IMREAL($E2),IMAGINARY($E2)))");
    sheet.SetFormula(At("J2"), "=IMABS($E2)");
    sheet.FillDown(Area("$I$2:$J$3"));
    EXPECT_TRUE(SameValue(Num(-90), sheet.GetValue(At("I3"))));
    EXPECT_EQ(sheet.GetValue(At("J3")), Num(1));
}

// Sort keys of every kind, ascending: numbers, texts without case, FALSE, TRUE, errors,
// blanks; descending reverses all but the blanks. Equal keys keep their order.
class SortTest : public SheetFixture {
protected:
    // Puts the keys in A2.. and their original positions in B2..
    void Fill(const std::vector<Value>& keys) {
        for (size_t i = 0; i < keys.size(); ++i) {
            const int32_t row = static_cast<int32_t>(i) + 2;
            sheet.SetValue({row, 1}, keys[i]);
            sheet.SetValue({row, 2}, Num(static_cast<double>(i)));
        }
        m_count = static_cast<int32_t>(keys.size());
    }
    std::vector<double> Order() {
        std::vector<double> order;
        for (int32_t r = 2; r < m_count + 2; ++r) {
            order.push_back(sheet.GetValue({r, 2}).AsNumber());
        }
        return order;
    }
    RangeAddress Rows() const { return {{2, 1}, {m_count + 1, 2}}; }
    int32_t m_count = 0;
};

TEST_F(SortTest, MixedKeysInBothDirections) {
    Fill({Txt("b"), Num(10), Value(), Err(ErrorCode::NA), Bool(true), Txt("A"), Num(-1),
          Bool(false), Txt("a"), Err(ErrorCode::Div0), Num(2.5)});
    sheet.Sort(Rows(), {1, SortOrder::Ascending, false, false});
    // -1, 2.5, 10, "A", "a", "b", FALSE, TRUE, #N/A, #DIV/0!, blank
    EXPECT_EQ(Order(), (std::vector<double>{6, 10, 1, 5, 8, 0, 7, 4, 3, 9, 2}));

    Fill({Txt("b"), Num(10), Value(), Err(ErrorCode::NA), Bool(true), Txt("A"), Num(-1),
          Bool(false), Txt("a"), Err(ErrorCode::Div0), Num(2.5)});
    sheet.Sort(Rows(), {1, SortOrder::Descending, false, false});
    // errors (in their order), TRUE, FALSE, "b", "A", "a", 10, 2.5, -1, blank
    EXPECT_EQ(Order(), (std::vector<double>{3, 9, 4, 7, 0, 5, 8, 1, 10, 6, 2}));
}

TEST_F(SortTest, MatchCasePutsLowerCaseFirst) {
    Fill({Txt("B"), Txt("a"), Txt("b"), Txt("A")});
    sheet.Sort(Rows(), {1, SortOrder::Ascending, false, true});
    EXPECT_EQ(Order(), (std::vector<double>{1, 3, 2, 0}));
}

TEST_F(SortTest, HeaderRowStays) {
    Fill({Txt("freq"), Num(3), Num(1), Num(2)});
    sheet.Sort(Rows(), {1, SortOrder::Ascending, true, false});
    EXPECT_EQ(Order(), (std::vector<double>{0, 2, 3, 1}));
}

TEST_F(SortTest, WholeSheetRangeSortsTheStoredRows) {
    Fill({Num(3), Value(), Num(1)});
    sheet.SetValue(At("C3"), Txt("row without key"));
    sheet.Sort({{2, 1}, {kMaxRows, kMaxColumns}}, {1, SortOrder::Ascending, false, false});
    EXPECT_EQ(Order(), (std::vector<double>{2, 0, 1}));
    EXPECT_EQ(sheet.GetValue(At("C4")), Txt("row without key"));
}

TEST_F(SortTest, KeyOutsideTheRangeIsRefused) {
    Fill({Num(2), Num(1)});
    EXPECT_THROW(sheet.Sort(Rows(), {3, SortOrder::Ascending, false, false}), EngineError);
}

TEST_F(SortTest, MovesWholeRowsOfTheRangeOnly) {
    Fill({Num(2), Num(1)});
    sheet.SetValue(At("C2"), Txt("outside"));
    sheet.SetStyle(At("B2"), 3);
    sheet.Sort(Rows(), {1, SortOrder::Ascending, false, false});
    EXPECT_EQ(sheet.GetValue(At("C2")), Txt("outside"));
    EXPECT_EQ(sheet.Style(At("B3")), 3u) << "formats move with the row";
}

// The frequency-response log: frequencies in A, gain formulas in D that refer to C of
// their own row; after the sort each formula still reads the gain beside it.
TEST_F(SortTest, FormulasMoveWithTheirRow) {
    const double freq[] = {100, 50, 200};
    const double gain[] = {0.5, 1.0, 0.1};
    for (int i = 0; i < 3; ++i) {
        const int32_t row = i + 2;
        sheet.SetValue({row, 1}, Num(freq[i]));
        sheet.SetValue({row, 3}, Num(gain[i]));
        ASSERT_FALSE(
            sheet.SetFormula({row, 4}, "=20*log10($C" + std::to_string(row) + ")").has_value());
    }
    sheet.SetFormula(At("G1"), "=D2");  // outside the range: keeps pointing at D2
    EXPECT_TRUE(SameValue(Num(20 * std::log10(0.5)), sheet.GetValue(At("G1"))));
    sheet.Sort(Area("$A$2:$E$5"), {1, SortOrder::Ascending, false, false});
    EXPECT_EQ(sheet.GetValue(At("A2")), Num(50));
    EXPECT_EQ(sheet.FormulaText(At("D2")), "=20*LOG10($C2)");
    EXPECT_TRUE(SameValue(Num(0), sheet.GetValue(At("D2"))));
    EXPECT_TRUE(SameValue(Num(20 * std::log10(0.5)), sheet.GetValue(At("D3"))));
    EXPECT_TRUE(SameValue(Num(-20), sheet.GetValue(At("D4"))));
    EXPECT_TRUE(sheet.GetValue(At("A5")).IsEmpty());
    EXPECT_TRUE(SameValue(Num(0), sheet.GetValue(At("G1"))));
}

TEST_F(SheetFixture, ClearRemovesContentsAndFormatsButClearContentsKeepsFormats) {
    sheet.SetValue(At("A1"), Num(1));
    sheet.SetStyle(At("A1"), 4);
    sheet.SetFormula(At("B1"), "=A1*2");
    sheet.SetStyle(At("B2"), 9);
    sheet.SetFormula(At("C1"), "=SUM(A1:B2)");
    sheet.ClearContents(Area("A1:A1"));
    EXPECT_EQ(sheet.Style(At("A1")), 4u);
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(0));
    sheet.SetValue(At("A1"), Num(3));
    EXPECT_EQ(sheet.Style(At("A1")), 4u) << "a value write keeps the style";
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(9));
    sheet.Clear(Area("$A$1:$B$37768"));
    EXPECT_EQ(sheet.Style(At("A1")), 0u);
    EXPECT_EQ(sheet.Style(At("B2")), 0u);
    EXPECT_FALSE(sheet.HasFormula(At("B1")));
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(0));
    EXPECT_EQ(sheet.UsedRange(), Area("C1"));
}

TEST_F(SheetFixture, SettingARangeFromAnotherCopiesValues) {
    Sheet& other = book.AddSheet("Sheet2");
    sheet.SetValue(At("A1"), Num(2));
    sheet.SetFormula(At("A2"), "=A1*10");
    sheet.SetValue(At("A3"), Txt("t"));
    other.SetValuesFrom(sheet, Area("A1:A3"), Area("B1:B4"));
    EXPECT_EQ(other.GetValue(At("B2")), Num(20));
    EXPECT_FALSE(other.HasFormula(At("B2"))) << "values, not formulas";
    EXPECT_EQ(other.GetValue(At("B3")), Txt("t"));
    EXPECT_EQ(other.GetValue(At("B4")), Err(ErrorCode::NA)) << "beyond the source";
    other.SetValuesFrom(sheet, Area("A1"), Area("C1:D2"));
    EXPECT_EQ(other.GetValue(At("D2")), Num(2)) << "one cell fills the target";
    // Overlapping on one sheet: the source is read before anything is written.
    sheet.SetValuesFrom(sheet, Area("A1:A3"), Area("A2:A4"));
    EXPECT_EQ(sheet.GetValue(At("A2")), Num(2));
    EXPECT_EQ(sheet.GetValue(At("A3")), Num(20));
    EXPECT_EQ(sheet.GetValue(At("A4")), Txt("t"));
}

// SetValues against SetValue cell by cell on two workbooks made alike: in each mode the
// cells, their styles and formulas, and the formulas reading them (directly and through
// another formula, on the sheet and from a second sheet) end the same.
class BlockStoreTest : public ::testing::TestWithParam<CalculationMode> {
protected:
    struct Book {
        Workbook book;
        Sheet& sheet = book.AddSheet("Sheet1");
        Sheet& other = book.AddSheet("Sheet2");
    };

    // The area B2:D4 over a constant, a styled cell, a formula and a text; formulas in F
    // and on Sheet2 read it. Calculated once, then put in the mode under test.
    static void Prepare(Book& b) {
        b.sheet.SetValue(At("B2"), Num(1));
        b.sheet.SetStyle(At("C2"), 7);
        b.sheet.SetValue(At("C2"), Num(2));
        b.sheet.SetStyle(At("D3"), 9);
        ASSERT_FALSE(b.sheet.SetFormula(At("C3"), "=B2*10").has_value());
        b.sheet.SetValue(At("B4"), Txt("old"));
        ASSERT_FALSE(b.sheet.SetFormula(At("F1"), "=SUM(B2:D4)").has_value());
        ASSERT_FALSE(b.sheet.SetFormula(At("F2"), "=F1*2").has_value());
        ASSERT_FALSE(b.sheet.SetFormula(At("F3"), "=LEN(B4)").has_value());
        ASSERT_FALSE(b.sheet.SetFormula(At("F4"), "=C3").has_value());
        ASSERT_FALSE(b.other.SetFormula(At("A1"), "=Sheet1!D4&\"!\"").has_value());
        b.book.Calculate();
        b.book.SetCalculation(GetParam());
    }

    // Row by row: numbers, texts, an error, empties (one over the formula at C3).
    static std::vector<Value> NewValues() {
        return {Num(5),   Txt("five"), Value(),  //
                Value(),  Value(),     Err(ErrorCode::Div0),
                Txt("x"), Num(-0.5),   Txt("last")};
    }

    static void ExpectSameCells(Book& a, Book& b) {
        for (int32_t row = 1; row <= 5; ++row) {
            for (int32_t column = 1; column <= 7; ++column) {
                const CellAddress cell{row, column};
                SCOPED_TRACE(FormatCellAddress(cell));
                EXPECT_EQ(a.sheet.GetValue(cell), b.sheet.GetValue(cell));
                EXPECT_EQ(a.sheet.CachedValue(cell), b.sheet.CachedValue(cell));
                EXPECT_EQ(a.sheet.FormulaText(cell), b.sheet.FormulaText(cell));
                EXPECT_EQ(a.sheet.Style(cell), b.sheet.Style(cell));
            }
        }
        EXPECT_EQ(a.other.GetValue(At("A1")), b.other.GetValue(At("A1")));
        EXPECT_EQ(a.sheet.UsedRange(), b.sheet.UsedRange());
    }
};

TEST_P(BlockStoreTest, EndsAsSetValueCellByCell) {
    Book byCell;
    Book byBlock;
    Prepare(byCell);
    Prepare(byBlock);
    const RangeAddress area = Area("B2:D4");
    const std::vector<Value> values = NewValues();
    size_t i = 0;
    for (int32_t row = area.first.row; row <= area.last.row; ++row) {
        for (int32_t column = area.first.column; column <= area.last.column; ++column) {
            byCell.sheet.SetValue({row, column}, values[i++]);
        }
    }
    std::vector<Value> moved = NewValues();
    const uint64_t version = byBlock.sheet.ContentVersion();
    byBlock.sheet.SetValues(area, moved);
    EXPECT_NE(byBlock.sheet.ContentVersion(), version);

    EXPECT_FALSE(byBlock.sheet.HasFormula(At("C3"))) << "the formula in the area is dropped";
    EXPECT_EQ(byBlock.sheet.Style(At("C2")), 7u) << "styles are kept";
    if (GetParam() == CalculationMode::Automatic) {
        // 5 + -0.5 = 4.5; "last" has 4 characters; C3 is empty now.
        EXPECT_EQ(byBlock.sheet.GetValue(At("F1")), Err(ErrorCode::Div0));
        EXPECT_EQ(byBlock.sheet.GetValue(At("F3")), Num(1));
        EXPECT_EQ(byBlock.sheet.GetValue(At("F4")), Num(0));
        EXPECT_EQ(byBlock.other.GetValue(At("A1")), Txt("last!"));
    } else {
        EXPECT_EQ(byBlock.sheet.GetValue(At("F3")), Num(3)) << "manual: as last calculated";
    }
    ExpectSameCells(byCell, byBlock);
    byCell.book.Calculate();
    byBlock.book.Calculate();
    ExpectSameCells(byCell, byBlock);
}

TEST_P(BlockStoreTest, GetValuesReadsAsGetValueCellByCell) {
    Book a;
    Book b;
    Prepare(a);
    Prepare(b);
    // Out of date (in automatic mode): B2 is read by C3, C3 by F4.
    a.sheet.SetValue(At("B2"), Num(4));
    b.sheet.SetValue(At("B2"), Num(4));
    const RangeAddress area = Area("B1:F5");
    std::vector<Value> expected;
    for (int32_t row = area.first.row; row <= area.last.row; ++row) {
        for (int32_t column = area.first.column; column <= area.last.column; ++column) {
            expected.push_back(a.sheet.GetValue({row, column}));
        }
    }
    std::vector<Value> read(expected.size(), Txt("to be overwritten"));
    b.sheet.GetValues(area, read);
    EXPECT_EQ(read, expected);
    const Value c3 = read[2 * 5 + 1];
    EXPECT_EQ(c3, GetParam() == CalculationMode::Automatic ? Num(40) : Num(10));
}

TEST_P(BlockStoreTest, RefusesABadAreaOrAWrongCountAndChangesNothing) {
    Book b;
    Prepare(b);
    const uint64_t version = b.sheet.ContentVersion();
    std::vector<Value> eight(8, Num(1));
    std::vector<Value> ten(10, Num(1));
    EXPECT_THROW(b.sheet.SetValues(Area("B2:D4"), eight), EngineError);
    EXPECT_THROW(b.sheet.SetValues(Area("B2:D4"), ten), EngineError);
    EXPECT_THROW(b.sheet.SetValues({{0, 1}, {2, 1}}, eight), EngineError);
    EXPECT_THROW(b.sheet.SetValues({{3, 1}, {2, 1}}, eight), EngineError);
    EXPECT_THROW(b.sheet.SetValues({{1, kMaxColumns}, {8, kMaxColumns + 1}}, eight), EngineError);
    EXPECT_THROW(b.sheet.GetValues(Area("B2:D4"), ten), EngineError);
    EXPECT_THROW(b.sheet.GetValues({{kMaxRows, 1}, {kMaxRows + 7, 1}}, eight), EngineError);
    EXPECT_EQ(b.sheet.ContentVersion(), version);
    EXPECT_EQ(b.sheet.GetValue(At("B2")), Num(1));
    EXPECT_TRUE(b.sheet.HasFormula(At("C3")));
    EXPECT_EQ(eight[0], Num(1)) << "nothing was moved out";
}

// A column over block boundaries, into cells stored and not: the writer's case.
TEST_F(SheetFixture, SetValuesOverManyRowsAndBack) {
    sheet.SetValue(At("E300"), Txt("kept style"));
    sheet.SetStyle(At("E300"), 3);
    std::vector<Value> values;
    for (int i = 0; i < 1000; ++i) {
        values.push_back(i % 7 == 0 ? Value()
                                    : Txt(std::to_string(i) + "+" + std::to_string(i) + "i"));
    }
    const std::vector<Value> copies = values;
    sheet.SetValues(Area("E2:E1001"), values);
    std::vector<Value> read(1000);
    sheet.GetValues(Area("E2:E1001"), read);
    EXPECT_EQ(read, copies);
    EXPECT_EQ(sheet.Style(At("E300")), 3u);
    EXPECT_EQ(sheet.UsedRange(), Area("E3:E1001")) << "E2 (value 0) was left empty";

    std::vector<Value> row(5, Num(2));
    sheet.SetValues(Area("A1:E1"), row);
    EXPECT_EQ(sheet.GetValue(At("D1")), Num(2));
}

INSTANTIATE_TEST_SUITE_P(Modes, BlockStoreTest,
                         ::testing::Values(CalculationMode::Automatic, CalculationMode::Manual),
                         [](const auto& info) {
                             return info.param == CalculationMode::Automatic ? "Automatic"
                                                                             : "Manual";
                         });

TEST_F(SheetFixture, IteratesStoredCellsInRowOrder) {
    sheet.SetValue(At("C300"), Num(1));
    sheet.SetValue(At("A300"), Num(2));
    sheet.SetStyle(At("B2"), 5);
    sheet.SetValue(At("XFD1048576"), Txt("end"));
    sheet.SetFormula(At("D1"), "=A300+C300");
    std::vector<std::string> seen;
    sheet.ForEachCell([&](const CellView& cell) {
        seen.push_back(FormatCellAddress(cell.Address()) +
                       (cell.HasFormula() ? cell.FormulaText() : ""));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"D1=A300+C300", "B2", "A300", "C300", "XFD1048576"}));
    EXPECT_EQ(sheet.UsedRange(), Area("A1:XFD1048576"));
}

TEST_F(SheetFixture, OffSheetAddressesAreRefused) {
    EXPECT_THROW(sheet.SetValue({0, 1}, Num(1)), EngineError);
    EXPECT_THROW(sheet.GetValue({1, kMaxColumns + 1}), EngineError);
    EXPECT_THROW(sheet.Clear({{2, 1}, {1, 1}}), EngineError);
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
