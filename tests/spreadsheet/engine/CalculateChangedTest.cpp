// A calculation of what changed (Workbook::CalculateChanged) gives the values and kept
// reasons that one of every formula (Workbook::Calculate) gives, cell by cell, after writes
// of every kind in manual mode, through chains across sheets, cycles, defined names and
// array formulas; and where it can, it computes only the dependents of what was written.
#include <bit>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "spreadsheet/engine/detail/WorkbookState.h"

namespace stimresp::spreadsheet::engine {
namespace {

constexpr int kRows = 30;

// The workbook both calculations start from, built in manual mode and calculated once.
// Data holds inputs; Calc reads them in filled-down blocks, through names, ranges, whole
// columns, a cycle, a conditionally kept formula and array formulas; Summary reads Calc,
// and Calc!D12 reads Summary back (a chain Data -> Calc -> Summary -> Calc -> Summary).
void Build(Workbook& book) {
    Sheet& data = book.AddSheet("Data");
    Sheet& calc = book.AddSheet("Calc");
    Sheet& summary = book.AddSheet("Summary");
    book.SetCalculation(CalculationMode::Manual);
    for (int r = 1; r <= kRows; ++r) {
        data.SetValue({r, 1}, Num(r));
        data.SetValue({r, 2}, Txt(std::to_string(r) + "-" + std::to_string(r % 7) + "i"));
    }
    data.SetValue(At("C1"), Bool(true));
    data.SetValue(At("C2"), Txt("text"));
    book.DefineName("rate", "Data!$A$3");
    book.DefineName("left", "Data!$A1");  // the row moves with the cell that uses it

    auto formula = [](Sheet& sheet, const char* cell, const char* text) {
        const auto error = sheet.SetFormula(At(cell), text);
        ASSERT_FALSE(error.has_value()) << cell << " " << text;
    };
    const std::string last = std::to_string(kRows);
    formula(calc, "A1", "=Data!A1*2");
    formula(calc, "B1", "=A1+Data!$A$1");
    formula(calc, "C1", "=IF(IMABS(Data!B1)=0,-100,20*LOG10(IMABS(Data!B1)))");
    formula(calc, "E1", "=left*3+rate");
    calc.FillDown(Area("A1:C" + last));
    calc.FillDown(Area("E1:E10"));
    formula(calc, "D1", "=SUM(A1:A30)");
    formula(calc, "D2", "=MAX(Data!A:A)");
    formula(calc, "D3", "=rate*10");
    formula(calc, "D4", "=IF(Data!A1>10,Data!A2,VLOOKUP(1,Data!A1:B3,2))");
    formula(calc, "D5", "=Later!A1+1");
    formula(calc, "D6", "=D7+1");
    formula(calc, "D7", "=D6+Data!A3");
    formula(calc, "D8", "=D6*2");
    formula(calc, "D9", "=IFERROR(1/(Data!A4-4),\"zero\")");
    formula(calc, "D10", "=SUMPRODUCT(Data!A1:A3,Data!A4:A6)");
    formula(calc, "D11", "=COUNTA(Data!D1:D5)");
    formula(calc, "D12", "=Summary!A1+1");
    formula(calc, "D13", "=SUM(Data!F:F)");
    formula(calc, "D14", "=IMSUM(Data!B1:B4)");
    ASSERT_FALSE(calc.SetArrayFormula(Area("F1"), "=SUM(Data!A1:A5*2)").has_value());
    // A multi-cell array formula over G1:H2 (its other cells hold constants) and a
    // formula reading one of those cells: it keeps its value while G1 holds the array.
    calc.SetValue(At("H2"), Num(4));
    ASSERT_FALSE(calc.SetArrayFormula(Area("G1:H2"), "=Data!A1:B2").has_value());
    formula(calc, "I1", "=H2+1");
    formula(summary, "A1", "=Calc!D1/2");
    formula(summary, "A2", "=SUM(Calc!B:B)");
    formula(summary, "A3", "=Calc!D12*2");
    formula(summary, "A4", "=AVERAGE(Calc!C1:C30)");
    formula(summary, "A5", "=Calc!E5&\" \"&Calc!D9");
    book.Calculate();
}

size_t FormulaCount(const Workbook& book) {
    size_t count = 0;
    for (size_t i = 0; i < book.SheetCount(); ++i) {
        book.SheetAt(i).ForEachCell([&](const CellView& cell) { count += cell.HasFormula(); });
    }
    return count;
}

bool SameBits(const Value& a, const Value& b) {
    if (a.IsNumber() && b.IsNumber()) {
        return std::bit_cast<uint64_t>(a.AsNumber()) == std::bit_cast<uint64_t>(b.AsNumber());
    }
    return a == b;
}

struct CellState {
    std::string where;
    Value value;
    std::string formula;
    std::string kept;
};

std::vector<CellState> Cells(const Workbook& book) {
    std::vector<CellState> cells;
    for (size_t i = 0; i < book.SheetCount(); ++i) {
        const Sheet& sheet = book.SheetAt(i);
        sheet.ForEachCell([&](const CellView& cell) {
            cells.push_back({sheet.Name() + "!" + FormatCellAddress(cell.Address()),
                             cell.CachedValue(), cell.FormulaText(),
                             std::string(cell.KeptReason())});
        });
    }
    return cells;
}

// Every stored cell of both workbooks: the same value (numbers bit for bit), formula and
// kept reason.
void ExpectSameCells(const Workbook& actual, const Workbook& expected) {
    const std::vector<CellState> a = Cells(actual);
    const std::vector<CellState> e = Cells(expected);
    ASSERT_EQ(a.size(), e.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(e[i].where);
        ASSERT_EQ(a[i].where, e[i].where);
        EXPECT_TRUE(SameBits(a[i].value, e[i].value))
            << DescribeValue(a[i].value) << " instead of " << DescribeValue(e[i].value);
        EXPECT_EQ(a[i].formula, e[i].formula);
        EXPECT_EQ(a[i].kept, e[i].kept);
    }
    EXPECT_EQ(actual.HasKeptValues(), expected.HasKeptValues());
}

// Two workbooks built alike: `changed` calculates with CalculateChanged, `full` with
// Calculate.
struct Twins {
    Workbook changed;
    Workbook full;

    Twins() {
        Build(changed);
        Build(full);
    }
    // Applies a write to both; returns how many formulas CalculateChanged computed.
    uint64_t Apply(const std::function<void(Workbook&)>& write) {
        write(changed);
        write(full);
        const uint64_t before = changed.State().FormulasComputed();
        changed.CalculateChanged();
        full.Calculate();
        return changed.State().FormulasComputed() - before;
    }
};

Sheet& Data(Workbook& book) {
    return *book.FindSheet("Data");
}
Sheet& Calc(Workbook& book) {
    return *book.FindSheet("Calc");
}

struct WriteCase {
    const char* name;
    std::function<void(Workbook&)> write;
    // Whether only the dependents of the write are computed (otherwise everything is,
    // as WorkbookModel.h lists); computed is their number then, -1 to leave it unchecked.
    bool changedOnly;
    int computed = -1;
};

const WriteCase kWriteCases[] = {
    // Data!A5 is read by Calc!A5, E5 (through a name), D2, D10 and F1; Calc!A5 by B5 and
    // D1; D1 by Summary!A1, that by Calc!D12, that by Summary!A3; Calc!B5 by Summary!A2,
    // Calc!E5 by Summary!A5: 12 formulas.
    {"a number", [](Workbook& b) { Data(b).SetValue(At("A5"), Num(50)); }, true, 12},
    {"a complex text", [](Workbook& b) { Data(b).SetValue(At("B3"), Txt("3+4i")); }, true},
    {"a malformed complex text", [](Workbook& b) { Data(b).SetValue(At("B2"), Txt("3+4")); }, true},
    {"a value emptied", [](Workbook& b) { Data(b).SetValue(At("A7"), Value()); }, true},
    {"a formula replaced by a value", [](Workbook& b) { Calc(b).SetValue(At("A4"), Num(7)); },
     true},
    {"a column written cell by cell",
     [](Workbook& b) {
         for (int r = 1; r <= kRows; ++r) {
             Data(b).SetValue({r, 1}, Num(100 - r));
         }
     },
     true},
    {"two columns written row by row",
     [](Workbook& b) {
         for (int r = 1; r <= kRows; ++r) {
             Data(b).SetValue({r, 1}, Num(r * 0.5));
             Data(b).SetValue({r, 2}, Txt(std::to_string(r) + "i"));
         }
     },
     true},
    {"contents cleared", [](Workbook& b) { Data(b).ClearContents(Area("A10:A20")); }, true},
    {"cells cleared", [](Workbook& b) { Data(b).Clear(Area("A1:B5")); }, true},
    {"formulas cleared", [](Workbook& b) { Calc(b).Clear(Area("A3:A6")); }, true},
    {"a constant filled down", [](Workbook& b) { Data(b).FillDown(Area("A1:A30")); }, true},
    {"values copied within a sheet",
     [](Workbook& b) { Data(b).SetValuesFrom(Data(b), Area("A1:A3"), Area("D1:D3")); }, true},
    {"values copied from another sheet",
     [](Workbook& b) { Data(b).SetValuesFrom(Calc(b), Area("A1:A5"), Area("A2:A6")); }, true},
    {"the cycle broken", [](Workbook& b) { Calc(b).SetValue(At("D7"), Num(1)); }, true},
    {"the cycle's input", [](Workbook& b) { Data(b).SetValue(At("A3"), Num(9)); }, true},
    {"the kept branch left", [](Workbook& b) { Data(b).SetValue(At("A1"), Num(20)); }, true},
    {"the array formula's top-left cell cleared",
     [](Workbook& b) { Calc(b).ClearContents(Area("G1")); }, true},
    {"a value inside the array formula's cells",
     [](Workbook& b) { Calc(b).SetValue(At("H2"), Num(9)); }, true},
    {"many separate cells",
     [](Workbook& b) {
         for (int r = 1; r <= 40000; r += 2) {
             Data(b).SetValue({r, 6}, Num(r));
         }
     },
     false},
    {"a formula stored", [](Workbook& b) { Calc(b).SetFormula(At("J1"), "=Data!A2*5"); }, false},
    {"a formula filled down",
     [](Workbook& b) {
         Calc(b).SetFormula(At("J1"), "=Data!A1+J$1");
         Calc(b).FillDown(Area("J1:J10"));
     },
     false},
    {"a formula copied with a value",
     [](Workbook& b) { Calc(b).CopyFormula(At("A1"), At("J2"), Num(99)); }, false},
    {"a formula stored with a file's value",
     [](Workbook& b) { Calc(b).SetFormulaWithCachedValue(At("J3"), "Data!A1", Num(-1)); }, false},
    {"inputs sorted",
     [](Workbook& b) {
         Data(b).Sort(Area("A1:B30"), {1, SortOrder::Descending, false, false});
     },
     false},
    {"formulas sorted",
     [](Workbook& b) {
         Data(b).SetValue(At("A2"), Num(-5));
         Calc(b).Sort(Area("A1:C30"), {1, SortOrder::Descending, false, false});
     },
     false},
    {"a name redefined", [](Workbook& b) { b.DefineName("rate", "Data!$A$4"); }, false},
    {"a sheet added that a formula named",
     [](Workbook& b) { b.AddSheet("Later").SetValue(At("A1"), Num(5)); }, false},
    {"a sheet added that no formula named",
     [](Workbook& b) {
         b.AddSheet("Notes").SetValue(At("A1"), Num(5));
         Data(b).SetValue(At("A8"), Num(0));
     },
     true},
    {"sheets renamed",
     [](Workbook& b) {
         Sheet& data = Data(b);
         b.RenameSheet(data, "Input");
         // To the name Calc!D5 reads, unless an earlier case added that sheet.
         b.RenameSheet(*b.FindSheet("Summary"), b.FindSheet("Later") ? "Afterwards" : "Later");
         data.SetValue(At("A9"), Num(-9));
     },
     true},
    {"nothing", [](Workbook&) {}, true, 0},
};

TEST(CalculateChanged, GivesWhatAFullCalculationGivesAfterEveryKindOfWrite) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        Twins twins;
        const uint64_t computed = twins.Apply(c.write);
        ExpectSameCells(twins.changed, twins.full);
        const size_t all = FormulaCount(twins.changed);
        if (c.changedOnly) {
            EXPECT_LT(computed, all);
        } else {
            EXPECT_EQ(computed, all);
        }
        if (c.computed >= 0) {
            EXPECT_EQ(computed, static_cast<uint64_t>(c.computed));
        }
    }
}

TEST(CalculateChanged, RepeatedCalculationsStayEqual) {
    Twins twins;
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        twins.Apply(c.write);
        ExpectSameCells(twins.changed, twins.full);
    }
}

// Automatic mode marks what a write makes out of date and computes it when read; what
// it left out of date is computed by a later calculation in manual mode too.
TEST(CalculateChanged, WhatAutomaticModeLeftOutOfDateIsComputed) {
    Twins twins;
    twins.Apply([](Workbook& b) {
        b.SetCalculation(CalculationMode::Automatic);
        Data(b).SetValue(At("A2"), Num(-2));  // nothing read: its dependents wait
        b.SetCalculation(CalculationMode::Manual);
        Data(b).SetValue(At("A6"), Num(-6));
    });
    ExpectSameCells(twins.changed, twins.full);
}

// Back in automatic mode, the values read are those a calculation would give.
TEST(CalculateChanged, SwitchingToAutomaticMarksWhatTheWritesChanged) {
    Twins twins;
    for (Workbook* book : {&twins.changed, &twins.full}) {
        Data(*book).SetValue(At("A5"), Num(50));
        Data(*book).SetValue(At("B5"), Txt("-2i"));
    }
    twins.changed.SetCalculation(CalculationMode::Automatic);
    twins.full.Calculate();
    for (size_t i = 0; i < twins.changed.SheetCount(); ++i) {
        Sheet& sheet = twins.changed.SheetAt(i);
        const auto used = sheet.UsedRange();
        for (int32_t r = used->first.row; r <= used->last.row; ++r) {
            for (int32_t c = used->first.column; c <= used->last.column; ++c) {
                sheet.GetValue({r, c});
            }
        }
    }
    ExpectSameCells(twins.changed, twins.full);
}

// Which cell of a cycle is computed first decides which reason each keeps: X reads Y,
// and Y reads an unknown function before X. A calculation takes X first (row order), so
// X takes Y's reason and Y meets X in progress; reading Y first in automatic mode gives
// X the cycle's reason instead, and the next calculation computes everything again.
TEST(CalculateChanged, ACycleEnteredByAReadIsComputedAgainInOrder) {
    Twins twins;
    for (Workbook* book : {&twins.changed, &twins.full}) {
        Sheet& calc = Calc(*book);
        book->SetCalculation(CalculationMode::Automatic);
        calc.SetFormula(At("K1"), "=K2");
        calc.SetFormula(At("K2"), "=NOSUCH()+K1");
        calc.GetValue(At("K2"));
        book->SetCalculation(CalculationMode::Manual);
        Data(*book).SetValue(At("A5"), Num(1));
    }
    EXPECT_EQ(Calc(twins.changed).KeptReason(At("K1")), "circular reference");
    const size_t all = FormulaCount(twins.changed);
    const uint64_t before = twins.changed.State().FormulasComputed();
    twins.changed.CalculateChanged();
    twins.full.Calculate();
    EXPECT_EQ(twins.changed.State().FormulasComputed() - before, all);
    EXPECT_EQ(Calc(twins.changed).KeptReason(At("K1")), "NOSUCH");
    ExpectSameCells(twins.changed, twins.full);
}

// Values read from a file may not be what the formulas compute: the first calculation
// after they are accepted computes every formula.
TEST(CalculateChanged, CachedValuesFromAFileAreNotTrusted) {
    Workbook book;
    Sheet& sheet = book.AddSheet("Sheet1");
    book.SetCalculation(CalculationMode::Manual);
    sheet.SetValue(At("A1"), Num(2));
    sheet.SetFormulaWithCachedValue(At("B1"), "A1*10", Num(5));     // stale
    sheet.SetFormulaWithCachedValue(At("C1"), "NOSUCH()", Num(7));  // kept
    book.AcceptCachedValues();
    sheet.SetValue(At("D1"), Num(1));
    book.CalculateChanged();
    EXPECT_EQ(sheet.CachedValue(At("B1")), Num(20));
    EXPECT_EQ(sheet.CachedValue(At("C1")), Num(7));
    EXPECT_EQ(sheet.KeptReason(At("C1")), "NOSUCH");
    EXPECT_TRUE(book.HasKeptValues());
    sheet.SetValue(At("A1"), Num(3));
    const uint64_t before = book.State().FormulasComputed();
    book.CalculateChanged();
    EXPECT_EQ(book.State().FormulasComputed() - before, 1u);
    EXPECT_EQ(sheet.CachedValue(At("B1")), Num(30));
}

// A long chain down a column: each cell is marked from the one before, then computed.
TEST(CalculateChanged, LongChainsAreFollowedToTheEnd) {
    constexpr int kLength = 100000;
    Workbook book;
    Sheet& sheet = book.AddSheet("Sheet1");
    book.SetCalculation(CalculationMode::Manual);
    sheet.SetValue(At("A1"), Num(0));
    sheet.SetFormula(At("A2"), "=A1+1");
    sheet.FillDown({{2, 1}, {kLength, 1}});
    sheet.SetFormula(At("B1"), "=A100000*2");
    book.Calculate();
    sheet.SetValue(At("A1"), Num(1));
    const uint64_t before = book.State().FormulasComputed();
    book.CalculateChanged();
    EXPECT_EQ(book.State().FormulasComputed() - before, static_cast<uint64_t>(kLength));
    EXPECT_EQ(sheet.CachedValue({kLength, 1}), Num(kLength));
    EXPECT_EQ(sheet.CachedValue(At("B1")), Num(2.0 * kLength));
}

// Random writes into a workbook whose filled-down formulas read through every form of
// reference: relative, absolute and mixed corners (running sums both ways), whole columns
// and rows, other sheets, cells below, names, cycles and kept values.
TEST(CalculateChanged, RandomWritesGiveWhatAFullCalculationGives) {
    constexpr int kGridRows = 12;
    const char* const kFormulas[] = {
        "=Data!A1+1",
        "=SUM(Data!$A$1:A1)",
        "=SUM(Data!B1:$B$12)",
        "=Data!$C$3*A1",
        "=IF(Data!A1>5,Data!B2,Data!C1)",
        "=SUM(Data!2:2)+COUNT(Data!A:A)",
        "=Data!A2-Data!A1",
        "=B2+C1",  // the cell below on its own sheet, and a neighbour
        "=NOSUCH(Data!D1)",
        "=I1+Data!E1",  // with the next one, a cycle on every row
        "=H1*2",
        "=Data!$A1&\"/\"&Data!B$1",
        "=shift+Data!F1",
    };
    auto build = [&](Workbook& book) {
        Sheet& data = book.AddSheet("Data");
        Sheet& calc = book.AddSheet("Calc");
        book.SetCalculation(CalculationMode::Manual);
        book.DefineName("shift", "Data!$F2");
        for (int r = 1; r <= kGridRows; ++r) {
            for (int c = 1; c <= 6; ++c) {
                data.SetValue({r, c}, Num(r * 10 + c));
            }
        }
        for (int c = 1; c <= static_cast<int>(std::size(kFormulas)); ++c) {
            ASSERT_FALSE(calc.SetFormula({1, c}, kFormulas[c - 1]).has_value()) << kFormulas[c - 1];
            calc.FillDown({{1, c}, {kGridRows, c}});
        }
        book.Calculate();
    };
    Workbook changed;
    Workbook full;
    build(changed);
    build(full);
    std::mt19937 random(20261224);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int writes = pick(1, 4);
        for (int w = 0; w < writes; ++w) {
            const int kind = pick(0, 9);
            const CellAddress cell{pick(1, kGridRows + 2), pick(1, 7)};
            const int r2 = std::min(cell.row + pick(0, 4), kMaxRows);
            const Value value = kind == 0 ? Value() : (kind == 1 ? Txt("t") : Num(pick(-5, 20)));
            for (Workbook* book : {&changed, &full}) {
                Sheet& data = *book->FindSheet("Data");
                if (kind <= 6) {
                    data.SetValue(cell, value);
                } else if (kind == 7) {
                    data.ClearContents({cell, {r2, cell.column}});
                } else if (kind == 8) {
                    data.SetValuesFrom(*book->FindSheet("Calc"), {cell, cell},
                                       {{cell.row, 6}, {r2, 6}});
                } else {
                    book->FindSheet("Calc")->SetValue(cell, value);  // a formula gives way
                }
            }
        }
        changed.CalculateChanged();
        full.Calculate();
        ExpectSameCells(changed, full);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
