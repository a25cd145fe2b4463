// Formulas the engine cannot compute keep the values they hold, and so does every formula
// that reads them, on any sheet; the reason is the first one met, taken over by what
// reads a kept formula.
#include <tuple>
#include <vector>

#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

class KeptValuesTest : public SheetFixture {
protected:
    Sheet& other = book.AddSheet("Other");

    // Formulas read as a file reader reads them, with their saved values, then computed.
    void Load(const std::vector<std::tuple<Sheet*, const char*, const char*, Value>>& cells) {
        book.SetCalculation(CalculationMode::Manual);
        for (const auto& [target, cell, formula, saved] : cells) {
            target->SetFormulaWithCachedValue(At(cell), formula, saved);
        }
        book.AcceptCachedValues();
        book.SetCalculation(CalculationMode::Automatic);
        book.Calculate();
    }
};

TEST_F(KeptValuesTest, WhatTheEngineCannotComputeAndWhatReadsItKeepsItsSavedValue) {
    sheet.SetValue(At("A1"), Num(2));
    other.SetValue(At("A1"), Num(5));
    Load({
        {&sheet, "B1", "_xlfn.WEBSERVICE(Other!A1)", Txt("two")},
        {&sheet, "B2", "_xlfn.NORM.S.DIST(A1,TRUE)", Num(0.5)},
        {&sheet, "B3", "total*2", Num(20)},
        {&sheet, "B4", "[1]Data!A1+1", Num(7)},
        {&sheet, "B5", "SUM(A1:A3", Num(8)},  // the parser refuses it
        {&sheet, "B6", "IF(A1>1,A1*3,NOSUCH())", Num(0)},
        {&sheet, "B7", "IF(A1>5,1,NOSUCH())", Num(9)},
        {&sheet, "B8", "1/0", Num(1)},
        {&sheet, "B9", "#NAME?", Num(1)},
        // Dependents, directly, through a range, through another dependent, across sheets.
        {&sheet, "C1", "B1&\"!\"", Txt("two!")},
        {&sheet, "C2", "COUNTA(B1:B3)", Num(3)},
        {&other, "C1", "Sheet1!C1", Txt("two!")},
        {&sheet, "C3", "Other!C1&B3", Txt("two!20")},
        {&sheet, "C4", "IFERROR(B3,0)", Num(20)},
        {&sheet, "C5", "B6+B8", Num(2)},
        {&other, "C2", "SUM(Sheet1!B:B)", Num(3)},
        {&other, "C3", "SUM(Sheet1!D:D)", Num(4)},  // computed: nothing kept there
    });
    struct Case {
        const Sheet* sheet;
        const char* cell;
        Value value;
        const char* reason;  // "" for a computed value
    };
    const Case cases[] = {
        {&sheet, "B1", Txt("two"), "WEBSERVICE"},
        {&sheet, "B2", Num(0.5), "NORM.S.DIST"},
        {&sheet, "B3", Num(20), "unknown name total"},
        {&sheet, "B4", Num(7), "external reference"},
        {&sheet, "B5", Num(8), "unreadable formula"},
        {&sheet, "B6", Num(6), ""},
        {&sheet, "B7", Num(9), "NOSUCH"},
        {&sheet, "B8", Err(ErrorCode::Div0), ""},
        {&sheet, "B9", Err(ErrorCode::Name), ""},
        {&sheet, "C1", Txt("two!"), "WEBSERVICE"},
        {&sheet, "C2", Num(3), "WEBSERVICE"},
        {&other, "C1", Txt("two!"), "WEBSERVICE"},
        {&sheet, "C3", Txt("two!20"), "WEBSERVICE"},
        {&sheet, "C4", Num(20), "unknown name total"},
        {&sheet, "C5", Err(ErrorCode::Div0), ""},
        {&other, "C2", Num(3), "WEBSERVICE"},
        {&other, "C3", Num(0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet->Name() + "!" + c.cell);
        EXPECT_EQ(c.sheet->CachedValue(At(c.cell)), c.value);
        EXPECT_EQ(c.sheet->KeptReason(At(c.cell)), c.reason);
    }
    EXPECT_TRUE(book.HasKeptValues());
}

TEST_F(KeptValuesTest, AFormulaWithoutASavedValueKeepsHoldingNothing) {
    // Typed formulas, and a file's formula saved without a value.
    EXPECT_EQ(Eval("=NOSUCH(1)"), Value());
    EXPECT_EQ(sheet.KeptReason(At("Z100")), "NOSUCH");
    EXPECT_EQ(Eval("=foo+1"), Value());
    EXPECT_EQ(sheet.KeptReason(At("Z100")), "unknown name foo");
    Load({{&sheet, "A1", "webservice(B1)", Value()}});
    EXPECT_EQ(sheet.CachedValue(At("A1")), Value());
    EXPECT_EQ(sheet.KeptReason(At("A1")), "WEBSERVICE");
}

TEST_F(KeptValuesTest, KeptValuesLastUntilTheFormulaIsComputedOrGone) {
    EXPECT_FALSE(book.HasKeptValues());
    sheet.SetValue(At("A1"), Num(1));
    Load({{&sheet, "B1", "IF(A1>0,NOSUCH(),A1*2)", Num(5)}, {&sheet, "C1", "B1+1", Num(6)}});
    EXPECT_TRUE(book.HasKeptValues());
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(6));

    // The input changes: the formula still needs the function, and keeps its value.
    sheet.SetValue(At("A1"), Num(2));
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(6));
    EXPECT_EQ(sheet.KeptReason(At("C1")), "NOSUCH");
    // Now it does not: both are computed.
    sheet.SetValue(At("A1"), Num(-1));
    EXPECT_EQ(sheet.GetValue(At("C1")), Num(-1));
    EXPECT_EQ(sheet.KeptReason(At("B1")), "");
    EXPECT_FALSE(book.HasKeptValues());

    sheet.SetFormula(At("D1"), "=NOSUCH()");
    EXPECT_TRUE(sheet.GetValue(At("D1")).IsEmpty());
    EXPECT_TRUE(book.HasKeptValues());
    sheet.Clear(Area("D1"));
    EXPECT_FALSE(book.HasKeptValues());
    sheet.SetFormula(At("D1"), "=NOSUCH()");
    sheet.GetValue(At("D1"));
    sheet.SetValue(At("D1"), Num(3));
    EXPECT_FALSE(book.HasKeptValues());
}

TEST_F(KeptValuesTest, ReadingCachedValuesWithoutCalculatingKeepsNothing) {
    // What a file reader loads is the file's own: nothing is kept until it is computed.
    book.SetCalculation(CalculationMode::Manual);
    sheet.SetFormulaWithCachedValue(At("A1"), "NOSUCH()", Num(1));
    sheet.SetFormulaWithCachedValue(At("A2"), "A1*2", Num(2));
    book.AcceptCachedValues();
    book.SetCalculation(CalculationMode::Automatic);
    book.CalculateOutOfDate();
    EXPECT_FALSE(book.HasKeptValues());
    EXPECT_EQ(sheet.GetValue(At("A2")), Num(2));
    EXPECT_EQ(sheet.KeptReason(At("A2")), "");
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
