// The lookup, reference and criteria functions over one table:
//   A1:A5 = 1, 2, 3, 5, 8 (ascending)    B1:B5 = apple, Banana, cherry, date, elder
//   C1:C5 = 10, 20, 30, 40, 50           D1:D5 = "x", TRUE, #N/A, (empty), "5"
//   E1:E8 = 1, 2, "2", apple, Apple pie, TRUE, (empty), #DIV/0!
//   F1:F8 = 10, 20, ..., 80              Data!A1:B3 = 1, 2, 3 and 100, 200, 300
#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

class LookupAndCriteriaTest : public SheetFixture {
protected:
    void SetUp() override {
        const char* fruit[] = {"apple", "Banana", "cherry", "date", "elder"};
        const double sorted[] = {1, 2, 3, 5, 8};
        for (int32_t i = 0; i < 5; ++i) {
            sheet.SetValue({i + 1, 1}, Num(sorted[i]));
            sheet.SetValue({i + 1, 2}, Txt(fruit[i]));
            sheet.SetValue({i + 1, 3}, Num(10.0 * (i + 1)));
        }
        sheet.SetValue(At("D1"), Txt("x"));
        sheet.SetValue(At("D2"), Bool(true));
        sheet.SetValue(At("D3"), Err(ErrorCode::NA));
        sheet.SetValue(At("D5"), Txt("5"));
        const Value column[] = {Num(1),           Num(2),     Txt("2"), Txt("apple"),
                                Txt("Apple pie"), Bool(true), Value(),  Err(ErrorCode::Div0)};
        for (int32_t i = 0; i < 8; ++i) {
            sheet.SetValue({i + 1, 5}, column[i]);
            sheet.SetValue({i + 1, 6}, Num(10.0 * (i + 1)));
        }
        Sheet& data = book.AddSheet("Data");
        for (int32_t i = 1; i <= 3; ++i) {
            data.SetValue({i, 1}, Num(i));
            data.SetValue({i, 2}, Num(100.0 * i));
        }
    }

    struct Case {
        const char* formula;
        Value expected;
    };
    void Check(std::span<const Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.formula);
            EXPECT_TRUE(SameValue(c.expected, Eval(c.formula)));
            EXPECT_EQ(sheet.KeptReason(At("Z100")), "");
        }
    }
};

TEST_F(LookupAndCriteriaTest, LookupsFindExactSortedAndPatternMatches) {
    const Case cases[] = {
        {"=MATCH(3,A1:A5,0)", Num(3)},
        {"=MATCH(4,A1:A5)", Num(3)},
        {"=MATCH(4,A1:A5,1)", Num(3)},
        {"=MATCH(100,A1:A5)", Num(5)},
        {"=MATCH(0,A1:A5)", Err(ErrorCode::NA)},
        {"=MATCH(\"banana\",B1:B5,0)", Num(2)},
        {"=MATCH(\"c*\",B1:B5,0)", Num(3)},
        {"=MATCH(\"?ate\",B1:B5,0)", Num(4)},
        {"=MATCH(\"*z*\",B1:B5,0)", Err(ErrorCode::NA)},
        {"=MATCH(\"cz\",B1:B5)", Num(3)},
        {"=MATCH(5,{8,5,3,1},-1)", Num(2)},
        {"=MATCH(4,{8,5,3,1},-1)", Num(2)},
        {"=MATCH(9,{8,5,3,1},-1)", Err(ErrorCode::NA)},
        {"=MATCH(\"5\",D1:D5,0)", Num(5)},
        {"=MATCH(5,D1:D5,0)", Err(ErrorCode::NA)},
        {"=MATCH(TRUE,D1:D5,0)", Num(2)},
        {"=MATCH(1,A1:C2,0)", Err(ErrorCode::NA)},
        {"=MATCH(1,(A1:A5>1)*1,0)", Num(2)},
        {"=MATCH(D3,A1:A5,0)", Err(ErrorCode::NA)},
        {"=MATCH(1/0,A1:A5,0)", Err(ErrorCode::Div0)},
        {"=MATCH(\"~*\",{\"a\",\"*\"},0)", Num(2)},
        {"=VLOOKUP(3,A1:C5,3,FALSE)", Num(30)},
        {"=VLOOKUP(4,A1:C5,2)", Txt("cherry")},
        {"=VLOOKUP(4,A1:C5,2,FALSE)", Err(ErrorCode::NA)},
        {"=VLOOKUP(3,A1:C5,4,FALSE)", Err(ErrorCode::Ref)},
        {"=VLOOKUP(3,A1:C5,0)", Err(ErrorCode::Value)},
        {"=VLOOKUP(3,A:C,3,FALSE)", Num(30)},
        {"=VLOOKUP(\"b*\",B1:C5,2,FALSE)", Num(20)},
        {"=VLOOKUP(2,Data!A1:B3,2,FALSE)", Num(200)},
        {"=VLOOKUP(2,Data!A:B,2,FALSE)", Num(200)},
        {"=HLOOKUP(2,{1,2,3;\"a\",\"b\",\"c\"},2,FALSE)", Txt("b")},
        {"=HLOOKUP(\"Banana\",B1:C5,1,FALSE)", Err(ErrorCode::NA)},
        {"=LOOKUP(4,A1:A5,C1:C5)", Num(30)},
        {"=LOOKUP(4,A1:C5)", Num(30)},
        {"=LOOKUP(\"c\",{\"a\",\"b\",\"d\"})", Txt("b")},
        {"=LOOKUP(0,A1:A5,C1:C5)", Err(ErrorCode::NA)},
    };
    Check(cases);
}

TEST_F(LookupAndCriteriaTest, ReferencesArePickedMovedAndChosen) {
    const Case cases[] = {
        {"=INDEX(C1:C5,4)", Num(40)},
        {"=INDEX(A1:C5,2,3)", Num(20)},
        {"=INDEX(A1:C1,3)", Num(10)},
        {"=SUM(INDEX(A1:C5,0,3))", Num(150)},
        {"=SUM(INDEX(A1:C5,2,0))", Num(22)},
        {"=INDEX(A1:C5,6,1)", Err(ErrorCode::Ref)},
        {"=INDEX(A1:A5,-1)", Err(ErrorCode::Value)},
        {"=INDEX({1,2;3,4},2,2)", Num(4)},
        {"=INDEX({1,2,3},2)", Num(2)},
        {"=ROW(INDEX(A1:C5,2,3))*10+COLUMN(INDEX(A1:C5,2,3))", Num(23)},
        {"=INDEX(Data!A1:B3,3,2)", Num(300)},
        {"=SUM(OFFSET(A1,1,0,3))", Num(10)},
        {"=OFFSET(A1,2,2)", Num(30)},
        {"=SUM(OFFSET(A1:A2,0,2,2,1))", Num(30)},
        {"=OFFSET(A1,-1,0)", Err(ErrorCode::Ref)},
        {"=OFFSET(A1,0,0,0)", Err(ErrorCode::Ref)},
        {"=OFFSET(1,0,0)", Err(ErrorCode::Value)},
        {"=ROWS(OFFSET(A1,0,0,4,2))+COLUMNS(OFFSET(A1,0,0,4,2))", Num(6)},
        {"=CHOOSE(2,\"a\",\"b\",\"c\")", Txt("b")},
        {"=SUM(CHOOSE(1,A1:A5,C1:C5))", Num(19)},
        {"=CHOOSE(4,1,2,3)", Err(ErrorCode::Value)},
        {"=CHOOSE(2,1/0,7)", Num(7)},
        {"=ROW()+COLUMN()", Num(126)},
        {"=ROW(C3:D9)+ROWS(C3:D9)+COLUMNS(C3:D9)", Num(12)},
    };
    Check(cases);
}

TEST_F(LookupAndCriteriaTest, CriteriaMatchAsTheSpreadsheetProgramsDo) {
    const Case cases[] = {
        {"=COUNTIF(E1:E8,2)", Num(1)},
        {"=COUNTIF(E1:E8,\"2\")", Num(2)},
        {"=COUNTIF(E1:E8,\">1\")", Num(1)},
        {"=COUNTIF(E1:E8,\"<>2\")", Num(6)},
        {"=COUNTIF(E1:E8,\"apple\")", Num(1)},
        {"=COUNTIF(E1:E8,\"APPLE*\")", Num(2)},
        {"=COUNTIF(E1:E8,\"a?ple\")", Num(1)},
        {"=COUNTIF(E1:E8,\"\")", Num(1)},
        {"=COUNTIF(E1:E8,\"=\")", Num(1)},
        {"=COUNTIF(E1:E8,\"<>\")", Num(7)},
        {"=COUNTIF(E1:E8,TRUE)", Num(1)},
        {"=COUNTIF(E1:E8,\"TRUE\")", Num(1)},
        {"=COUNTIF(E1:E8,\"#DIV/0!\")", Num(1)},
        {"=COUNTIF(E1:E8,\">=b\")", Num(0)},
        {"=COUNTIF(E1:E8,\"<b\")", Num(3)},
        {"=SUMIF(E1:E8,\">0\",F1:F8)", Num(30)},
        {"=SUMIF(E1:E8,\"apple*\",F1:F8)", Num(90)},
        {"=SUMIF(E1:E8,\"apple*\",F1)", Num(90)},
        {"=SUMIF(F1:F8,\">=50\")", Num(260)},
        {"=SUMIF(F1:F8,\">0\",E1:E8)", Err(ErrorCode::Div0)},
        {"=AVERAGEIF(F1:F8,\">100\")", Err(ErrorCode::Div0)},
        {"=AVERAGEIF(E1:E8,\"<3\",F1:F8)", Num(15)},
        {"=SUMIFS(F1:F8,E1:E8,\"<>apple\",F1:F8,\">30\")", Num(260)},
        {"=SUMIFS(F1:F8,E1:E7,1)", Err(ErrorCode::Value)},
        {"=COUNTIFS(E1:E8,\"*\",F1:F8,\"<50\")", Num(2)},
        {"=AVERAGEIFS(F1:F8,E1:E8,\"<>\",F1:F8,\"<=30\")", Num(20)},
        {"=MAXIFS(F1:F8,E1:E8,\"<>\")", Num(80)},
        {"=MINIFS(F1:F8,E1:E8,\"apple*\")", Num(40)},
        {"=MAXIFS(F1:F8,E1:E8,\"zzz\")", Num(0)},
        {"=COUNTBLANK(E1:E9)", Num(2)},
        {"=SUMIF(E:E,\"apple*\",F:F)", Num(90)},
        {"=COUNTIF(E:E,\"\")", Num(kMaxRows - 7)},
        {"=SUMIF(Data!A1:A3,\">1\",Data!B1:B3)", Num(500)},
        {"=SUMIFS(Data!B:B,Data!A:A,3)", Num(300)},
        {"=SUM(COUNTIF(E1:E8,{\"apple\",\"2\"}))", Num(3)},
        {"=_xlfn.MAXIFS(F1:F8,E1:E8,\">1\")", Num(20)},
    };
    Check(cases);
}

// Lookups into a long table use an index built once per calculation; it follows every
// change of the table.
TEST_F(LookupAndCriteriaTest, IndexesFollowTheTable) {
    for (int32_t row = 1; row <= 1000; ++row) {
        sheet.SetValue({row, 10}, Num(row * 2));
        sheet.SetValue({row, 11}, Txt("k" + std::to_string(row)));
    }
    ASSERT_FALSE(sheet.SetFormula(At("M1"), "=MATCH(500,J1:J1000,0)").has_value());
    ASSERT_FALSE(sheet.SetFormula(At("M2"), "=VLOOKUP(\"K7\",K1:K1000,1,FALSE)").has_value());
    ASSERT_FALSE(sheet.SetFormula(At("M3"), "=SUMIFS(J:J,K:K,\"k3\")").has_value());
    ASSERT_FALSE(sheet.SetFormula(At("M4"), "=COUNTIF(J1:J1000,500)").has_value());
    EXPECT_EQ(sheet.GetValue(At("M1")), Num(250));
    EXPECT_EQ(sheet.GetValue(At("M2")), Txt("k7"));
    EXPECT_EQ(sheet.GetValue(At("M3")), Num(6));
    EXPECT_EQ(sheet.GetValue(At("M4")), Num(1));
    sheet.SetValue({100, 10}, Num(500));
    sheet.SetValue({600, 11}, Txt("k3"));
    EXPECT_EQ(sheet.GetValue(At("M1")), Num(100));
    EXPECT_EQ(sheet.GetValue(At("M3")), Num(6 + 1200));
    EXPECT_EQ(sheet.GetValue(At("M4")), Num(2));
    // A table of formulas out of date is computed before the lookup reads it.
    book.SetCalculation(CalculationMode::Manual);
    for (int32_t row = 1; row <= 1000; ++row) {
        ASSERT_FALSE(sheet.SetFormula({row, 14}, "=J" + std::to_string(row) + "+1").has_value());
    }
    ASSERT_FALSE(sheet.SetFormula(At("O1"), "=MATCH(501,N1:N1000,0)").has_value());
    book.Calculate();
    EXPECT_EQ(sheet.CachedValue(At("O1")), Num(100));
    sheet.SetValue({100, 10}, Num(200));
    book.CalculateChanged();
    EXPECT_EQ(sheet.CachedValue(At("O1")), Num(250));
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
