// Array constants and the intersection of references, read, shown and evaluated as the
// spreadsheet programs do, and volatile functions computed again by every calculation.
// Inputs: A1:A3 = 1, 2, 3; B1:B3 = 10, 20, 30.
#include "EngineTestSupport.h"
#include "spreadsheet/engine/detail/WorkbookState.h"

namespace stimresp::spreadsheet::engine {
namespace {

class ArraySyntaxTest : public SheetFixture {
protected:
    void SetUp() override {
        for (int32_t i = 1; i <= 3; ++i) {
            sheet.SetValue({i, 1}, Num(i));
            sheet.SetValue({i, 2}, Num(10 * i));
        }
    }
};

TEST_F(ArraySyntaxTest, ArrayConstantsAndIntersectionsEvaluate) {
    struct Case {
        const char* formula;
        Value expected;
        const char* shown;  // FormulaText, when it differs from the formula
    };
    const Case cases[] = {
        {"=SUM({1,2;3,4})", Num(10), nullptr},
        {"=SUM({1,2;3,4}*2)", Num(20), nullptr},
        {"=SUM(ABS({-1,2}))", Num(3), nullptr},
        {"=SUMPRODUCT({1,2,3},{4,5,6})", Num(32), nullptr},
        {"=SUMPRODUCT(A1:A3,{1;0;1})", Num(4), nullptr},
        {"=MAX({-1.5,\"a\",TRUE,#N/A})", Err(ErrorCode::NA), nullptr},
        {"=COUNT({1,\"a\",TRUE})", Num(1), nullptr},
        {"={5,6}", Num(5), nullptr},
        {"={ 1 , -2.5E1 ; \"x\"\"y\" , false }", Num(1), "={1,-25;\"x\"\"y\",FALSE}"},
        {"=SUM(A1:A3 A2:B2)", Num(2), nullptr},
        {"=SUM(A1:B3 B2:B3)", Num(50), nullptr},
        {"=SUM(A1:B3 B1:B3 B3)", Num(30), nullptr},
        {"=A1:A3  A3:C3", Num(3), "=A1:A3 A3:C3"},
        {"=SUM((A1:A2) (A2:A3))", Num(2), nullptr},
        {"=A1:A2 B1:B2", Err(ErrorCode::Null), nullptr},
        {"=SUM(A1 +B1)", Num(11), "=SUM(A1+B1)"},
        {"=SUM( A1 , B1 )", Num(11), "=SUM(A1,B1)"},
        {"=ROWS({1;2;3})+COLUMNS({1,2})", Num(5), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_TRUE(SameValue(c.expected, Eval(c.formula)));
        EXPECT_EQ(sheet.FormulaText(At("Z100")), c.shown ? c.shown : c.formula);
        EXPECT_EQ(sheet.KeptReason(At("Z100")), "");
    }
}

TEST_F(ArraySyntaxTest, MalformedArraysAndIntersectionsAreRefused) {
    for (const char* formula : {"={1,2;3}", "={1,A1}", "={1,2", "={}", "={1;;2}", "={SUM(1)}",
                                "={-\"a\"}", "=A1 1", "=A1 \"x\"", "={1,2}{3}"}) {
        SCOPED_TRACE(formula);
        EXPECT_TRUE(sheet.SetFormula(At("Z100"), formula).has_value());
    }
}

TEST_F(ArraySyntaxTest, VolatileFormulasAreComputedByEveryCalculation) {
    // INDIRECT reads a cell the dependency index does not know of: only computing it
    // again at every calculation and every change keeps it current.
    book.SetCalculation(CalculationMode::Manual);
    ASSERT_FALSE(sheet.SetFormula(At("D1"), "=INDIRECT(\"A\"&B4)*2").has_value());
    ASSERT_FALSE(sheet.SetFormula(At("D2"), "=D1+1").has_value());
    ASSERT_FALSE(sheet.SetFormula(At("D3"), "=A1*3").has_value());
    sheet.SetValue(At("B4"), Num(2));
    book.Calculate();
    EXPECT_EQ(sheet.CachedValue(At("D1")), Num(4));
    EXPECT_EQ(sheet.CachedValue(At("D2")), Num(5));
    sheet.SetValue(At("A2"), Num(7));
    book.CalculateChanged();
    EXPECT_EQ(sheet.CachedValue(At("D1")), Num(14));
    EXPECT_EQ(sheet.CachedValue(At("D2")), Num(15));
    sheet.SetValue(At("A1"), Num(5));
    book.CalculateChanged();
    EXPECT_EQ(sheet.CachedValue(At("D3")), Num(15));
    book.SetCalculation(CalculationMode::Automatic);
    sheet.SetValue(At("A2"), Num(8));
    EXPECT_EQ(sheet.GetValue(At("D2")), Num(17));
    // A calculation of what changed with nothing changed computes the volatile formulas
    // and what reads them, and nothing else.
    book.SetCalculation(CalculationMode::Manual);
    const uint64_t before = book.State().FormulasComputed();
    book.CalculateChanged();
    EXPECT_EQ(book.State().FormulasComputed() - before, 2u);
    // Removing the last volatile formula leaves the others alone.
    sheet.SetValue(At("D1"), Num(0));
    book.Calculate();
    const uint64_t after = book.State().FormulasComputed();
    book.CalculateChanged();
    EXPECT_EQ(book.State().FormulasComputed(), after);
}

TEST_F(ArraySyntaxTest, ReferencesFromTextFollowA1AndR1C1) {
    Sheet& data = book.AddSheet("My data");
    data.SetValue(At("B2"), Num(100));
    data.SetValue(At("C3"), Num(5));
    struct Case {
        const char* formula;
        Value expected;
    };
    const Case cases[] = {
        {"=INDIRECT(\"A2\")", Num(2)},
        {"=INDIRECT(\" $A$3 \")", Num(3)},
        {"=SUM(INDIRECT(\"A1:B2\"))", Num(33)},
        {"=SUM(INDIRECT(\"B:B\"))", Num(60)},
        {"=SUM(INDIRECT(\"2:3\"))", Num(55)},
        {"=INDIRECT(\"'My data'!B2\")", Num(100)},
        {"=SUM(INDIRECT(\"'my DATA'!B2:C3\"))", Num(105)},
        {"=INDIRECT(\"R2C1\",FALSE)", Num(2)},
        // Relative to the formula's cell, Z100: R[-98]C[-24] is B2.
        {"=INDIRECT(\"R[-98]C[-24]\",FALSE)", Num(20)},
        {"=SUM(INDIRECT(\"R1C1:R3C1\",FALSE))", Num(6)},
        {"=SUM(INDIRECT(\"C2\",FALSE))", Num(60)},
        {"=ROW(INDIRECT(\"B7\"))+COLUMN(INDIRECT(\"B7\"))", Num(9)},
        {"=INDIRECT(\"Nowhere!A1\")", Err(ErrorCode::Ref)},
        {"=INDIRECT(\"A0\")", Err(ErrorCode::Ref)},
        {"=INDIRECT(\"A1:\")", Err(ErrorCode::Ref)},
        {"=INDIRECT(\"R1C1\")", Err(ErrorCode::Ref)},
        {"=INDIRECT(\"A1\",FALSE)", Err(ErrorCode::Ref)},
        {"=INDIRECT(\"R[-100]C\",FALSE)", Err(ErrorCode::Ref)},
        {"=INDIRECT(\"R1C99999\",FALSE)", Err(ErrorCode::Ref)},
        {"=INDIRECT(\"\")", Err(ErrorCode::Ref)},
        {"=INDIRECT(#N/A)", Err(ErrorCode::NA)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_TRUE(SameValue(c.expected, Eval(c.formula)));
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
