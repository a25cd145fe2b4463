// What the tables against LibreOffice (tests/spreadsheet/xlsx/*InteropTest.cpp) cannot
// show: how newer functions are named in files, SUBTOTAL over subtotals, references seen
// as references, the range of the random functions, exact results near the limits of a
// double, the number systems' two's complement, and identities of the financial
// functions that tie them to each other.
#include <cmath>
#include <set>

#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

class FunctionFamiliesTest : public SheetFixture {
protected:
    void SetUp() override {
        sheet.SetValue(At("A1"), Num(1));
        sheet.SetValue(At("A2"), Num(2));
        sheet.SetValue(At("A3"), Num(3));
    }

    std::string FileText(CellAddress cell) const {
        std::string text;
        sheet.ForEachCell([&](const CellView& view) {
            if (view.Address() == cell) {
                text = view.FileFormulaText();
            }
        });
        return text;
    }
};

TEST_F(FunctionFamiliesTest, NewerFunctionsAreNamedWithTheirPrefixInFilesOnly) {
    struct Case {
        const char* typed;
        const char* shown;
        const char* file;
    };
    const Case cases[] = {
        {"=stdev.s(A1:A3)", "=STDEV.S(A1:A3)", "=_xlfn.STDEV.S(A1:A3)"},
        {"=_xlfn.STDEV.S(A1:A3)", "=_xlfn.STDEV.S(A1:A3)", "=_xlfn.STDEV.S(A1:A3)"},
        {"=IFNA(NA(),XOR(TRUE,FALSE))", "=IFNA(NA(),XOR(TRUE,FALSE))",
         "=_xlfn.IFNA(NA(),_xlfn.XOR(TRUE,FALSE))"},
        {"=CONCAT(UNICHAR(65),DAYS(2,1),ISOWEEKNUM(1))",
         "=CONCAT(UNICHAR(65),DAYS(2,1),ISOWEEKNUM(1))",
         "=_xlfn.CONCAT(_xlfn.UNICHAR(65),_xlfn.DAYS(2,1),_xlfn.ISOWEEKNUM(1))"},
        // Functions older than the prefix keep their names; unknown ones stay as written.
        {"=STDEV(A1:A3)+CEILING(1,1)", "=STDEV(A1:A3)+CEILING(1,1)", "=STDEV(A1:A3)+CEILING(1,1)"},
        {"=_xlfn.NOSUCH(1)", "=_xlfn.NOSUCH(1)", "=_xlfn.NOSUCH(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_FALSE(sheet.SetFormula(At("C1"), c.typed).has_value());
        EXPECT_EQ(sheet.FormulaText(At("C1")), c.shown);
        EXPECT_EQ(FileText(At("C1")), c.file);
    }
    ASSERT_FALSE(sheet.SetFormula(At("C1"), "=_xlfn.STDEV.S(A1:A3)").has_value());
    EXPECT_TRUE(SameValue(Num(1), sheet.GetValue(At("C1"))));
}

TEST_F(FunctionFamiliesTest, SubtotalSkipsCellsThatHoldSubtotals) {
    // B1:B3 subtotal A1:A3 and a total in B4 over them; B5 totals the whole column A and
    // B. A subtotal inside a larger formula is skipped too, other formulas count.
    sheet.SetFormula(At("B1"), "=SUBTOTAL(9,A1:A2)");
    sheet.SetFormula(At("B2"), "=2*SUBTOTAL(9,A3)");
    sheet.SetFormula(At("B3"), "=A3*10");
    EXPECT_EQ(Eval("=SUBTOTAL(9,B1:B3)", "B4"), Num(30));
    EXPECT_EQ(Eval("=SUBTOTAL(9,A:B)", "C1"), Num(36));
    EXPECT_EQ(Eval("=SUBTOTAL(3,B1:B4)", "C2"), Num(1));
    EXPECT_EQ(Eval("=SUM(B1:B3)", "C3"), Num(39));
    // Codes 101 to 111 count every row: the model keeps no hidden rows.
    EXPECT_EQ(Eval("=SUBTOTAL(109,A1:A3)", "C4"), Num(6));
    // A changed input reaches the total through the skipped cells' inputs only.
    sheet.SetValue(At("A3"), Num(4));
    EXPECT_EQ(sheet.GetValue(At("B4")), Num(40));
}

TEST_F(FunctionFamiliesTest, ReferencesAreSeenAsReferences) {
    book.DefineName("cells", "Sheet1!$A$1:$A$3");
    book.DefineName("half", "0.5");
    sheet.SetFormula(At("B1"), "=A1*2");
    const std::pair<const char*, Value> cases[] = {
        {"=ISREF(cells)", Bool(true)},      {"=ISREF(half)", Bool(false)},
        {"=ISREF(A1:A3)", Bool(true)},      {"=ISREF(A1+1)", Bool(false)},
        {"=ISFORMULA(B1)", Bool(true)},     {"=ISFORMULA(B1:B3)", Bool(true)},  // its top-left cell
        {"=ISFORMULA(cells)", Bool(false)}, {"=ISFORMULA(#REF!)", Err(ErrorCode::Ref)},
    };
    for (const auto& [formula, expected] : cases) {
        EXPECT_EQ(Eval(formula), expected) << formula;
    }
    // Under array evaluation a reference stays one argument, not one call per cell.
    ASSERT_FALSE(sheet.SetArrayFormula(CellRange(At("D1")), "=ISREF(A1:A3)").has_value());
    EXPECT_EQ(sheet.GetValue(At("D1")), Bool(true));
}

TEST_F(FunctionFamiliesTest, RandomNumbersStayInTheirRange) {
    std::set<double> seen;
    for (int i = 0; i < 200; ++i) {
        const Value r = Eval("=RAND()", "C1");
        ASSERT_TRUE(r.IsNumber());
        EXPECT_GE(r.AsNumber(), 0.0);
        EXPECT_LT(r.AsNumber(), 1.0);
        const Value n = Eval("=RANDBETWEEN(-2,2)", "C2");
        ASSERT_TRUE(n.IsNumber());
        seen.insert(n.AsNumber());
    }
    // 200 draws of five values: each is met (a miss has odds of about 5 * 0.8^200).
    EXPECT_EQ(seen, (std::set<double>{-2, -1, 0, 1, 2}));
    EXPECT_EQ(Eval("=RANDBETWEEN(-1E300,1E300)"), Err(ErrorCode::Num));
}

TEST_F(FunctionFamiliesTest, ResultsNearTheLimitsOfADouble) {
    const std::pair<const char*, Value> cases[] = {
        {"=FACT(170)/1E306", Num(7.257415615307994)},
        {"=COMBIN(1030,515)", Err(ErrorCode::Num)},  // beyond the largest double
        {"=COMBIN(52,5)", Num(2598960)},
        {"=COMBIN(1E9,1)", Num(1e9)},
        {"=GCD(2^53,2)", Err(ErrorCode::Num)},
        {"=GCD(2^52,2^51)", Num(std::ldexp(1.0, 51))},
        {"=LCM(2^26,3^16)", Num(std::ldexp(1.0, 26) * 43046721.0)},
        {"=FLOOR(1E300,1E-300)", Num(1e300)},
        {"=EVEN(1E300)", Num(1e300)},
        {"=GEOMEAN(1E300,1E300,1E300)", Num(1e300)},  // the product would overflow
        {"=STDEVP(1E9+1,1E9+2,1E9+3)", Num(std::sqrt(2.0 / 3.0))},
    };
    for (const auto& [formula, expected] : cases) {
        EXPECT_TRUE(SameValue(expected, Eval(formula))) << formula;
    }
}

TEST_F(FunctionFamiliesTest, NumberSystemsUseTwosComplementInTenDigits) {
    const std::pair<const char*, Value> cases[] = {
        {"=DEC2BIN(-1)", Txt("1111111111")},
        {"=DEC2BIN(-512)", Txt("1000000000")},
        {"=DEC2BIN(511)", Txt("111111111")},
        {"=DEC2BIN(512)", Err(ErrorCode::Num)},
        {"=DEC2OCT(-536870912)", Txt("4000000000")},
        {"=DEC2HEX(-549755813888)", Txt("8000000000")},
        {"=DEC2HEX(549755813887)", Txt("7FFFFFFFFF")},
        {"=DEC2HEX(549755813888)", Err(ErrorCode::Num)},
        {"=HEX2DEC(\"8000000000\")", Num(-549755813888.0)},
        {"=HEX2DEC(\"ffffffffff\")", Num(-1)},
        {"=OCT2DEC(\"7777777777\")", Num(-1)},
        {"=BIN2DEC(\"0111111111\")", Num(511)},
        {"=BIN2DEC(\"11111111111\")", Err(ErrorCode::Num)},  // eleven digits
        {"=HEX2BIN(\"FFFFFFFE00\")", Txt("1000000000")},
        {"=HEX2BIN(\"1FF\",10)", Txt("0111111111")},
        {"=DEC2BIN(5,2)", Err(ErrorCode::Num)},
        {"=DEC2BIN(-5,2)", Txt("1111111011")},  // places do not apply to negatives
    };
    for (const auto& [formula, expected] : cases) {
        EXPECT_EQ(Eval(formula), expected) << formula;
    }
}

TEST_F(FunctionFamiliesTest, FinancialFunctionsAgreeWithEachOther) {
    // A loan of 10000 over 36 months at 0.5 % a month, paid at the end or the start of
    // each month: its payment repays it (PV and FV of the payment), the payment's parts
    // add up to it, its rate and its count of periods come back, and the payments' cash
    // flow has that rate as its internal rate of return.
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        const std::string t = std::to_string(type);
        const Value payment = Eval("=PMT(0.005,36,10000,0," + t + ")");
        ASSERT_TRUE(payment.IsNumber());
        const std::string p = NumberText(payment.AsNumber());
        EXPECT_TRUE(SameValue(Num(10000), Eval("=PV(0.005,36," + p + ",0," + t + ")"), 1e-10));
        EXPECT_TRUE(SameValue(Num(0), Eval("=FV(0.005,36," + p + ",10000," + t + ")"), 1e-8));
        EXPECT_TRUE(SameValue(Num(0.005), Eval("=RATE(36," + p + ",10000,0," + t + ")"), 1e-9));
        EXPECT_TRUE(SameValue(Num(36), Eval("=NPER(0.005," + p + ",10000,0," + t + ")"), 1e-10));
        for (const int period : {1, 2, 17, 36}) {
            const std::string n = std::to_string(period);
            EXPECT_TRUE(SameValue(payment,
                                  Eval("=IPMT(0.005," + n + ",36,10000,0," + t + ")+PPMT(0.005," +
                                       n + ",36,10000,0," + t + ")"),
                                  1e-10))
                << period;
        }
        // The parts over all periods repay the loan.
        double principal = 0.0;
        for (int period = 1; period <= 36; ++period) {
            principal +=
                Eval("=PPMT(0.005," + std::to_string(period) + ",36,10000,0," + t + ")").AsNumber();
        }
        EXPECT_NEAR(principal, -10000.0, 1e-8);
    }
    // Cash flows in B1:B5 and their dates in C1:C5 (yearly, 365 days apart).
    const double flows[] = {-1000, 300, 400, 400, 300};
    for (int32_t i = 0; i < 5; ++i) {
        sheet.SetValue({i + 1, 2}, Num(flows[i]));
        sheet.SetValue({i + 1, 3}, Num(40000 + 365.0 * i));
    }
    const Value irr = Eval("=IRR(B1:B5)");
    ASSERT_TRUE(irr.IsNumber());
    const std::string r = NumberText(irr.AsNumber());
    EXPECT_TRUE(SameValue(Num(1000), Eval("=NPV(" + r + ",B2:B5)"), 1e-9));
    EXPECT_TRUE(SameValue(irr, Eval("=XIRR(B1:B5,C1:C5)"), 1e-9));
    EXPECT_TRUE(SameValue(Num(0), Eval("=XNPV(" + r + ",B1:B5,C1:C5)"), 1e-8));
    EXPECT_EQ(Eval("=IRR(B2:B5)"), Err(ErrorCode::Num));  // no negative flow
    EXPECT_EQ(Eval("=XIRR(B1:B5,C1:C4)"), Err(ErrorCode::Num));
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
