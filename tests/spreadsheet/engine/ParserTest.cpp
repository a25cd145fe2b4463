// The formula parser: what it accepts and how it reads it (shown by rendering the tree
// back and by evaluation), references with $ and sheet names, and what it refuses.
#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

class ParserTest : public SheetFixture {};

TEST_F(ParserTest, RendersFormulasAsWritten) {
    const char* formulas[] = {
        "=($A2*$N$19)/$N$20",
        "=IF(IMABS($E2)=0,-100,20*LOG10(IMABS($E2)))",
        "=DEGREES(ATAN2(IMREAL($F2),IMAGINARY($F2)))",
        "=(0.5-0.5*COS(2*PI()*$A2/$N$18))",
        "=(MAX($C$2:$C$1001)-MIN($C$2:$C$1001))/2",
        "=360*((-1)/($N$20/$N$17))+360",
        "=\"a\"\"b\"&C1",
        "=-A1%^2",
        "=IF(A1,,B1)",
        "=IF(A1,B1)",
        "=IFERROR(1/A1,#N/A)",
        "=SUM(A1:B3,5,TRUE,\"x\")",
        "=NOSUCH(1,2)",
        "=A1<>B1",
        "=1.5E-300*6.283185307178",
        "=Sheet1!A1+'Sheet1'!B$2",
        // Names, also of one sheet's scope and beyond ASCII; references into other
        // workbooks and functions of newer versions as written.
        "=rate*SUM(data)+Sheet1!local",
        "=Gr\303\266\303\237e*2",  // octal escapes end after three digits: "Größe*2"
        "=[1]Data!A1+'[2]My data'!$A$1:$B$2+[1]!Total",
        "=_xlfn.STDEV.S(A1:A3)",
        "=SUMPRODUCT((A1:A3>1)*B1:B3,IF(A1:A3,1))",
    };
    for (const char* formula : formulas) {
        SCOPED_TRACE(formula);
        ASSERT_FALSE(sheet.SetFormula(At("C7"), formula).has_value());
        std::string expected = formula;
        if (expected == "=Sheet1!A1+'Sheet1'!B$2") {
            expected = "=Sheet1!A1+Sheet1!B$2";
        }
        EXPECT_EQ(sheet.FormulaText(At("C7")), expected);
    }
}

TEST_F(ParserTest, NormalisesFunctionNamesAndDropsBlanks) {
    ASSERT_FALSE(sheet.SetFormula(At("B2"), "=20*log10( $C5 )").has_value());
    EXPECT_EQ(sheet.FormulaText(At("B2")), "=20*LOG10($C5)");
    ASSERT_FALSE(sheet.SetFormula(At("B2"), "=a1+b$2").has_value());
    EXPECT_EQ(sheet.FormulaText(At("B2")), "=A1+B$2");
}

TEST_F(ParserTest, OperatorPrecedence) {
    struct Case {
        const char* formula;
        double expected;
    };
    // Reference ":" binds tightest, then negation, %, ^, * /, + -; comparison is last.
    const Case cases[] = {
        {"=2+3*4", 14},  {"=2*3+4", 10}, {"=2-3-4", -5}, {"=24/4/2", 3},
        {"=-3^2", 9},    {"=0-3^2", -9}, {"=2^-1", 0.5}, {"=200%%", 0.02},
        {"=-(3^2)", -9}, {"=2*-3", -6},  {"=+-+2", -2},  {"=(1+2)^2", 9},
        {"=1+(2=2)", 2}, {"=2^3*2", 16}, {"=10-2^2", 6}, {"=3*2%", 0.06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_TRUE(SameValue(Num(c.expected), Eval(c.formula)));
    }
    EXPECT_EQ(Eval("=1+1=2&\"\""), Bool(false));  // "2" (text) is not 2 (number)
    EXPECT_EQ(Eval("=\"x\"&1+1"), Txt("x2"));
}

TEST_F(ParserTest, ReferencesRelativeAbsoluteAndOnOtherSheets) {
    Sheet& other = book.AddSheet("Other data");
    other.SetValue(At("B3"), Num(7));
    sheet.SetValue(At("A1"), Num(1));
    sheet.SetValue(At("B2"), Num(10));
    EXPECT_EQ(Eval("='Other data'!B3*2"), Num(14));
    EXPECT_EQ(Eval("='other DATA'!$B$3"), Num(7));
    EXPECT_EQ(Eval("=SUM(A1:B2)"), Num(11));
    EXPECT_EQ(Eval("=SUM(B2:A1)"), Num(11));
    EXPECT_EQ(Eval("=$A1+A$1+$A$1"), Num(3));
    EXPECT_EQ(Eval("=Missing!A1"), Err(ErrorCode::Ref));
    EXPECT_EQ(sheet.FormulaText(At("Z100")), "=Missing!A1");
    // Past the last row or column these are names, and no name is defined: the formula
    // keeps what it holds, nothing.
    EXPECT_EQ(Eval("=A1048577"), Value());
    EXPECT_EQ(sheet.KeptReason(At("Z100")), "unknown name A1048577");
    EXPECT_EQ(Eval("=XFE1"), Value());
    EXPECT_EQ(sheet.KeptReason(At("Z100")), "unknown name XFE1");
    ASSERT_FALSE(sheet.SetFormula(At("C1"), "='it''s'!A1").has_value());
    EXPECT_EQ(sheet.FormulaText(At("C1")), "='it''s'!A1");
}

TEST_F(ParserTest, WholeColumnsAndRows) {
    Sheet& other = book.AddSheet("Data");
    sheet.SetValue(At("A1"), Num(1));
    sheet.SetValue(At("A1000000"), Num(2));
    sheet.SetValue(At("C3"), Num(4));
    other.SetValue(At("B7"), Num(8));
    EXPECT_EQ(Eval("=SUM(A:A)"), Num(3));
    EXPECT_EQ(Eval("=SUM($A:$C)"), Num(7));
    EXPECT_EQ(Eval("=SUM(3:3)+SUM($1:$1)"), Num(5));
    EXPECT_EQ(Eval("=SUM(Data!B:B)+SUM(Data!7:7)"), Num(16));
    ASSERT_FALSE(sheet.SetFormula(At("E2"), "=SUM(A:$C)+SUM(2:$3)+Data!b:B").has_value());
    EXPECT_EQ(sheet.FormulaText(At("E2")), "=SUM(A:$C)+SUM(2:$3)+Data!B:B");
    sheet.FillDown(Area("E2:E3"));
    EXPECT_EQ(sheet.FormulaText(At("E3")), "=SUM(A:$C)+SUM(3:$3)+Data!B:B");
    ASSERT_FALSE(sheet.SetFormula(At("F1"), "=SUM(1048576:1048576)").has_value());
    sheet.FillDown(Area("F1:F2"));
    EXPECT_EQ(sheet.FormulaText(At("F2")), "=SUM(#REF!)");
    EXPECT_EQ(sheet.GetValue(At("F2")), Err(ErrorCode::Ref));
    EXPECT_TRUE(sheet.SetFormula(At("F3"), "=SUM(A:1)").has_value());
    EXPECT_TRUE(sheet.SetFormula(At("F3"), "=SUM(XFE:XFE)").has_value());
    EXPECT_TRUE(sheet.SetFormula(At("F3"), "=SUM(0:1)").has_value());
}

TEST_F(ParserTest, RefusesMalformedFormulas) {
    struct Case {
        const char* name;
        const char* formula;
    };
    const Case cases[] = {
        {"no equals sign", "1+2"},
        {"empty", "="},
        {"dangling operator", "=1+"},
        {"unbalanced open", "=(1+2"},
        {"unbalanced close", "=1+2)"},
        {"unterminated text", "=\"abc"},
        {"unknown error literal", "=#FOO!"},
        {"missing exponent digits", "=1E+"},
        {"number too large", "=1E400"},
        {"two values", "=1 2"},
        {"dangling range", "=A1:"},
        {"range to a name", "=A1:foo"},
        {"bad character", "=1;2"},
        {"arity too few", "=ABS()"},
        {"arity too many", "=ROUND(1,2,3)"},
        {"if with one argument", "=IF(TRUE)"},
        {"iferror with three", "=IFERROR(1,2,3)"},
        {"missing sheet reference", "=Sheet1!"},
        {"unterminated sheet name", "='Sheet1!A1"},
        {"dollar name", "=$foo"},
        {"comma outside call", "=1,2"},
        {"unclosed call", "=SUM(1,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet.SetValue(At("D4"), Num(42));
        const auto error = sheet.SetFormula(At("D4"), c.formula);
        EXPECT_TRUE(error.has_value()) << c.formula;
        EXPECT_EQ(sheet.GetValue(At("D4")), Num(42)) << "a refused formula leaves the cell";
    }
    const auto error = sheet.SetFormula(At("D4"), "=ABS()");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "ABS takes 1 argument");
}

// The arities the spreadsheet programs document; calls outside them are refused when the
// formula is entered, as those programs refuse them.
TEST_F(ParserTest, ChecksTheArityOfEveryFunction) {
    struct Arity {
        const char* name;
        int min;
        int max;  // -1: up to 255
    };
    const Arity arities[] = {
        {"IF", 2, 3},      {"AND", 1, -1},       {"OR", 1, -1},        {"NOT", 1, 1},
        {"IFERROR", 2, 2}, {"ISERROR", 1, 1},    {"ISNUMBER", 1, 1},   {"ISTEXT", 1, 1},
        {"MAX", 1, -1},    {"MIN", 1, -1},       {"SUM", 1, -1},       {"AVERAGE", 1, -1},
        {"COUNT", 1, -1},  {"COUNTA", 1, -1},    {"ABS", 1, 1},        {"SIGN", 1, 1},
        {"SQRT", 1, 1},    {"EXP", 1, 1},        {"LN", 1, 1},         {"LOG", 1, 2},
        {"LOG10", 1, 1},   {"POWER", 2, 2},      {"PI", 0, 0},         {"SIN", 1, 1},
        {"COS", 1, 1},     {"TAN", 1, 1},        {"ASIN", 1, 1},       {"ACOS", 1, 1},
        {"ATAN", 1, 1},    {"ATAN2", 2, 2},      {"DEGREES", 1, 1},    {"RADIANS", 1, 1},
        {"ROUND", 2, 2},   {"ROUNDUP", 2, 2},    {"ROUNDDOWN", 2, 2},  {"INT", 1, 1},
        {"TRUNC", 1, 2},   {"MOD", 2, 2},        {"COMPLEX", 2, 3},    {"IMABS", 1, 1},
        {"IMREAL", 1, 1},  {"IMAGINARY", 1, 1},  {"IMARGUMENT", 1, 1}, {"IMSUM", 1, -1},
        {"IMSUB", 2, 2},   {"IMPRODUCT", 1, -1}, {"IMDIV", 2, 2},      {"IMCONJUGATE", 1, 1},
    };
    auto call = [](const char* name, int argc) {
        std::string text = std::string("=") + name + "(";
        for (int i = 0; i < argc; ++i) {
            text += i == 0 ? "1" : ",1";
        }
        return text + ")";
    };
    for (const Arity& a : arities) {
        SCOPED_TRACE(a.name);
        const int max = a.max < 0 ? 255 : a.max;
        EXPECT_FALSE(sheet.SetFormula(At("A1"), call(a.name, a.min)).has_value());
        EXPECT_FALSE(sheet.SetFormula(At("A1"), call(a.name, max)).has_value());
        if (a.min > 0) {
            EXPECT_TRUE(sheet.SetFormula(At("A1"), call(a.name, a.min - 1)).has_value());
        }
        EXPECT_TRUE(sheet.SetFormula(At("A1"), call(a.name, max + 1)).has_value());
    }
}

TEST_F(ParserTest, RefusesDeepNestingWithoutOverflowing) {
    std::string deep = "=" + std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_TRUE(sheet.SetFormula(At("A1"), deep).has_value());
    std::string nested = "=" + std::string(90, '(') + "1" + std::string(90, ')');
    EXPECT_FALSE(sheet.SetFormula(At("A1"), nested).has_value());
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(1));
    std::string chain = "=1";
    for (int i = 0; i < 3000; ++i) {
        chain += "+1";
    }
    ASSERT_FALSE(sheet.SetFormula(At("A2"), chain).has_value());
    EXPECT_EQ(sheet.GetValue(At("A2")), Num(3001));
    EXPECT_TRUE(sheet.SetFormula(At("A3"), "=" + std::string(9000, '1')).has_value());
}

TEST_F(ParserTest, FileFormulasKeepTheirCachedValueAndUnparsableText) {
    book.SetCalculation(CalculationMode::Manual);
    sheet.SetValue(At("A1"), Num(2));
    sheet.SetFormulaWithCachedValue(At("B1"), "A1*3", Num(5));
    sheet.SetFormulaWithCachedValue(At("B2"), "=SUM(A1:A2", Num(1));
    book.AcceptCachedValues();
    book.SetCalculation(CalculationMode::Automatic);
    EXPECT_EQ(sheet.GetValue(At("B1")), Num(5)) << "the file's value, not recalculated";
    EXPECT_EQ(sheet.FormulaText(At("B1")), "=A1*3");
    EXPECT_EQ(sheet.FormulaText(At("B2")), "=SUM(A1:A2");
    book.Calculate();
    EXPECT_EQ(sheet.GetValue(At("B1")), Num(6));
    EXPECT_EQ(sheet.GetValue(At("B2")), Num(1)) << "an unreadable formula keeps its value";
    EXPECT_EQ(sheet.KeptReason(At("B2")), "unreadable formula");
    EXPECT_EQ(sheet.KeptReason(At("B1")), "");
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
