// Every function family and the operators, as tables of formulas and their values over a
// few fixed inputs:
//   A1 = 2, A2 = -3, A3 = "abc", A4 = TRUE, A5 = (empty), A6 = #DIV/0!, A7 = "5",
//   A8 = 0.5, B1:B4 = 1, 2, 3, "x", C1 = "3+4i", C2 = "1-2j",
//   D1 = =0.1+0.2-0.3, D2 = =(0.5-0.4-0.1).
#include <cmath>
#include <numbers>

#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

struct FormulaCase {
    const char* name;
    const char* formula;
    Value expected;
};

void PrintTo(const FormulaCase& c, std::ostream* os) {
    *os << c.formula;
}

class FormulaValueTest : public SheetFixture, public ::testing::WithParamInterface<FormulaCase> {
protected:
    void SetUp() override {
        sheet.SetValue(At("A1"), Num(2));
        sheet.SetValue(At("A2"), Num(-3));
        sheet.SetValue(At("A3"), Txt("abc"));
        sheet.SetValue(At("A4"), Bool(true));
        sheet.SetValue(At("A6"), Err(ErrorCode::Div0));
        sheet.SetValue(At("A7"), Txt("5"));
        sheet.SetValue(At("A8"), Num(0.5));
        sheet.SetValue(At("B1"), Num(1));
        sheet.SetValue(At("B2"), Num(2));
        sheet.SetValue(At("B3"), Num(3));
        sheet.SetValue(At("B4"), Txt("x"));
        sheet.SetValue(At("C1"), Txt("3+4i"));
        sheet.SetValue(At("C2"), Txt("1-2j"));
        sheet.SetFormula(At("D1"), "=0.1+0.2-0.3");
        sheet.SetFormula(At("D2"), "=(0.5-0.4-0.1)");
    }
};

TEST_P(FormulaValueTest, Evaluates) {
    const FormulaCase& c = GetParam();
    EXPECT_TRUE(SameValue(c.expected, Eval(c.formula))) << c.formula;
}

std::string CaseName(const ::testing::TestParamInfo<FormulaCase>& info) {
    return info.param.name;
}

const double kPi = std::numbers::pi;
const Value kDiv0 = Err(ErrorCode::Div0);
const Value kValue = Err(ErrorCode::Value);
const Value kNum = Err(ErrorCode::Num);
const Value kName = Err(ErrorCode::Name);
const Value kRef = Err(ErrorCode::Ref);
const Value kNA = Err(ErrorCode::NA);

const FormulaCase kOperators[] = {
    {"Precedence", "=1+2*3", Num(7)},
    {"Parentheses", "=(1+2)*3", Num(9)},
    {"NegationBeforePower", "=-2^2", Num(4)},
    {"PowerLeftAssociative", "=2^3^2", Num(64)},
    {"PercentBeforePower", "=2^50%*4", Num(std::sqrt(2.0) * 4)},
    {"Percent", "=50%", Num(0.5)},
    {"SubtractNegate", "=1--1", Num(2)},
    {"ConcatAfterAdd", "=1+2&3", Txt("33")},
    {"ComparisonLast", "=1+1=2", Bool(true)},
    {"ConcatNumbers", "=A1&A8", Txt("20.5")},
    {"ConcatBoolean", "=\"x\"&TRUE", Txt("xTRUE")},
    {"DoubledQuotes", "=\"say \"\"hi\"\"\"", Txt("say \"hi\"")},
    {"ExponentLiteral", "=1.5E3+2e-1", Num(1500.2)},
    // 0.1+0.2-0.3 leaves 5.55E-17 of binary residue: dropped by the last operation only.
    {"LastSubtractionDropsResidue", "=D1=0", Bool(true)},
    {"LastSubtractionInParentheses", "=D2=0", Bool(true)},
    {"InnerSubtractionKeepsResidue", "=1*(0.1+0.2-0.3)=0", Bool(false)},
    {"LastSubtractionOfWholeNumbers", "=2000000000000001-2000000000000000", Num(1)},
    {"DivideByZero", "=1/0", kDiv0},
    {"DivideByEmpty", "=1/A5", kDiv0},
    {"TextNumberInArithmetic", "=A7*2", Num(10)},
    {"TextInArithmetic", "=A3+1", kValue},
    {"BooleanInArithmetic", "=A4+1", Num(2)},
    {"EmptyIsZero", "=A5+1", Num(1)},
    {"EmptyResultIsZero", "=A5", Num(0)},
    {"LeftmostErrorWins", "=1/0+NA()", kDiv0},
    {"LeftmostErrorWinsOtherWay", "=NA()+1/0", kNA},
    {"ErrorFromCell", "=A6*0", kDiv0},
    {"ErrorLiteral", "=#N/A", kNA},
    {"NameErrorLiteral", "=#NAME?", kName},
    {"ZeroPowerZero", "=0^0", kNum},
    {"ZeroNegativePower", "=0^-1", kDiv0},
    {"NegativeRootIsNum", "=(-8)^(1/3)", kNum},
    // 0.1+0.2 is 0.30000000000000004: equal at the 15 digits comparisons look at.
    {"EqualAtFifteenDigits", "=0.1+0.2=0.3", Bool(true)},
    {"NotGreaterAtFifteenDigits", "=0.1+0.2>0.3", Bool(false)},
    {"FifteenthDigitCounts", "=1+1E-14>1", Bool(true)},
    {"TextNumberNotEqualNumber", "=\"1\"=1", Bool(false)},
    {"TextAboveNumber", "=\"a\">1", Bool(true)},
    {"BooleanAboveText", "=TRUE>\"z\"", Bool(true)},
    {"TextCaseInsensitive", "=\"A\"=\"a\"", Bool(true)},
    {"EmptyEqualsZero", "=A5=0", Bool(true)},
    {"EmptyEqualsEmptyText", "=A5=\"\"", Bool(true)},
    {"NotEqual", "=1<>2", Bool(true)},
    {"LessEqual", "=2<=2", Bool(true)},
    {"GreaterEqualText", "=\"b\">=\"a\"", Bool(true)},
    {"ComparisonErrorPropagates", "=A6=1", kDiv0},
    {"ImplicitIntersectionRow", "=B1:B3", kValue},
    {"RangeInArithmetic", "=SUM(B1:B3)*2", Num(12)},
    {"LowerCaseFunction", "=log10(100)", Num(2)},
    {"MixedCaseReference", "=a1+$A$1", Num(4)},
    {"Blanks", "= 1 + 2 * ( 3 ) ", Num(7)},
};

const FormulaCase kMath[] = {
    {"Abs", "=ABS(A2)", Num(3)},
    {"AbsTextNumber", "=ABS(\"-4\")", Num(4)},
    {"AbsText", "=ABS(A3)", kValue},
    {"AbsError", "=ABS(A6)", kDiv0},
    {"SignNegative", "=SIGN(-0.1)", Num(-1)},
    {"SignZero", "=SIGN(A5)", Num(0)},
    {"Sqrt", "=SQRT(16)", Num(4)},
    {"SqrtNegative", "=SQRT(-1)", kNum},
    {"Exp", "=EXP(1)", Num(std::exp(1.0))},
    {"ExpOverflow", "=EXP(1000)", kNum},
    {"Ln", "=LN(EXP(2))", Num(2)},
    {"LnZero", "=LN(0)", kNum},
    {"LogDefaultBase", "=LOG(1000)", Num(3)},
    // Exact powers of the base give whole numbers: ln(1000)/ln(10) is just below 3.
    {"LogDefaultBaseExactPower", "=INT(LOG(1000))", Num(3)},
    {"LogBaseTenExactPower", "=INT(LOG(1E6,10))", Num(6)},
    {"LogBase", "=LOG(8,2)", Num(3)},
    {"LogBaseOne", "=LOG(8,1)", kDiv0},
    {"Log10", "=LOG10(1E-300)", Num(-300)},
    {"Log10Zero", "=LOG10(0)", kNum},
    {"Log10Negative", "=LOG10(-1)", kNum},
    {"Power", "=POWER(2,10)", Num(1024)},
    {"PowerZeroZero", "=POWER(0,0)", kNum},
    {"Pi", "=PI()", Num(kPi)},
    {"RoundHalfAway", "=ROUND(2.5,0)", Num(3)},
    {"RoundNegativeHalf", "=ROUND(-2.5,0)", Num(-3)},
    {"RoundDecimalRepresentation", "=ROUND(2.675,2)", Num(2.68)},
    {"RoundNegativeDigits", "=ROUND(1234,-2)", Num(1200)},
    // Beyond 15 integer digits the value itself is rounded, not its 15-digit form.
    {"RoundSixteenDigitNumber", "=ROUND(1234567890123456.25,0)-1234567890123456", Num(0)},
    {"RoundFifteenDigitHalfAway", "=ROUND(123456789012344.5,0)-123456789012344", Num(1)},
    {"TruncSixteenDigitNumber", "=TRUNC(2000000000000001.5)-2000000000000000", Num(1)},
    {"RoundDigitsTruncated", "=ROUND(1.2345,2.9)", Num(1.23)},
    {"RoundUp", "=ROUNDUP(3.2,0)", Num(4)},
    {"RoundUpNegative", "=ROUNDUP(-3.2,0)", Num(-4)},
    {"RoundDown", "=ROUNDDOWN(-3.7,0)", Num(-3)},
    {"RoundMissingDigits", "=ROUND(2.5,)", Num(3)},
    {"Int", "=INT(-2.5)", Num(-3)},
    {"Trunc", "=TRUNC(-2.5)", Num(-2)},
    {"TruncDigits", "=TRUNC(3.14159,3)", Num(3.141)},
    {"Mod", "=MOD(7,3)", Num(1)},
    {"ModSignOfDivisor", "=MOD(-3,2)", Num(1)},
    {"ModNegativeDivisor", "=MOD(3,-2)", Num(-1)},
    {"ModZero", "=MOD(1,0)", kDiv0},
    {"SumRange", "=SUM(B1:B4)", Num(6)},
    {"SumIgnoresTextAndBooleanInReferences", "=SUM(A1:A4)", Num(-1)},
    {"SumCountsDirectBooleanAndTextNumber", "=SUM(TRUE,\"2\",3)", Num(6)},
    {"SumDirectText", "=SUM(1,\"x\")", kValue},
    {"SumErrorInRange", "=SUM(A1:A8)", kDiv0},
    {"SumSingleReferenceText", "=SUM(A7)", Num(0)},
    {"Product", "=PRODUCT(B1:B4,2)", Num(12)},
    {"ProductNoNumbers", "=PRODUCT(A3)", Num(0)},
    {"ProductDirectTextNumber", "=PRODUCT(\"3\",A1)", Num(6)},
    {"ProductErrorInRange", "=PRODUCT(A5:A6)", kDiv0},
    {"SumProduct", "=SUMPRODUCT(B1:B3,B1:B3)", Num(14)},
    {"SumProductTextIsZero", "=SUMPRODUCT(B1:B4)", Num(6)},
    {"SumProductSizesDiffer", "=SUMPRODUCT(B1:B3,A1:A2)", kValue},
    // The argument is evaluated element by element: (FALSE,TRUE,TRUE)*(1,2,3).
    {"SumProductOfAnExpression", "=SUMPRODUCT((B1:B3>1)*B1:B3)", Num(5)},
    {"SumProductWithIf", "=SUMPRODUCT(IF(B1:B3>1,B1:B3,10))", Num(15)},
    {"SumProductError", "=SUMPRODUCT(A5:A6)", kDiv0},
    {"SumProductOfANumber", "=SUMPRODUCT(3)", Num(3)},
};

const FormulaCase kTrig[] = {
    {"Sin", "=SIN(PI()/2)", Num(1)},
    {"Cos", "=COS(0)", Num(1)},
    {"Tan", "=TAN(PI()/4)", Num(1)},
    {"Asin", "=ASIN(1)", Num(kPi / 2)},
    {"AsinOutOfRange", "=ASIN(2)", kNum},
    {"Acos", "=ACOS(-1)", Num(kPi)},
    {"AcosOutOfRange", "=ACOS(-1.5)", kNum},
    {"Atan", "=ATAN(1)", Num(kPi / 4)},
    {"Atan2XFirst", "=ATAN2(1,0)", Num(0)},
    {"Atan2YSecond", "=ATAN2(0,1)", Num(kPi / 2)},
    {"Atan2Quadrant3", "=ATAN2(-1,-1)", Num(-3 * kPi / 4)},
    {"Atan2NegativeX", "=ATAN2(-1,0)", Num(kPi)},
    {"Atan2BothZero", "=ATAN2(0,0)", kDiv0},
    {"Atan2Text", "=ATAN2(A3,1)", kValue},
    {"Degrees", "=DEGREES(PI())", Num(180)},
    {"Radians", "=RADIANS(90)", Num(kPi / 2)},
    {"SinOfText", "=SIN(\"x\")", kValue},
};

const FormulaCase kLogic[] = {
    {"IfTrue", "=IF(A1>1,\"big\",\"small\")", Txt("big")},
    {"IfFalse", "=IF(A1>5,\"big\",\"small\")", Txt("small")},
    {"IfNoElse", "=IF(FALSE,1)", Bool(false)},
    {"IfSkipsUnusedBranchError", "=IF(TRUE,1,1/0)", Num(1)},
    {"IfConditionError", "=IF(A6,1,2)", kDiv0},
    {"IfConditionText", "=IF(\"abc\",1,2)", kValue},
    {"IfConditionNumber", "=IF(0.1,1,2)", Num(1)},
    {"IfEmptyBranchIsZero", "=IF(TRUE,,1)", Num(0)},
    {"NestedIf", "=IF(A1=2,IF(A2<0,\"a\",\"b\"),\"c\")", Txt("a")},
    {"AndTrue", "=AND(TRUE,1,A4)", Bool(true)},
    {"AndFalse", "=AND(TRUE,0)", Bool(false)},
    {"AndSkipsTextInRange", "=AND(A3:A4)", Bool(true)},
    {"AndOnlyText", "=AND(A3)", kValue},
    {"AndDirectText", "=AND(\"x\")", kValue},
    {"AndTextBoolean", "=AND(\"true\",TRUE)", Bool(true)},
    {"AndError", "=AND(TRUE,A6)", kDiv0},
    {"AndOmittedIsFalse", "=AND(TRUE,)", Bool(false)},
    {"OrOmittedIsFalse", "=OR(,FALSE)", Bool(false)},
    {"Or", "=OR(FALSE,0,1)", Bool(true)},
    {"OrAllFalse", "=OR(FALSE,0)", Bool(false)},
    {"Not", "=NOT(A4)", Bool(false)},
    {"NotNumber", "=NOT(0)", Bool(true)},
    {"NotText", "=NOT(\"abc\")", kValue},
    {"IfErrorCatches", "=IFERROR(1/0,\"none\")", Txt("none")},
    {"IfErrorPasses", "=IFERROR(A1*2,\"none\")", Num(4)},
    {"IfErrorOfReference", "=IFERROR(A6,-1)", Num(-1)},
    {"TrueFunction", "=TRUE()", Bool(true)},
    {"FalseLiteral", "=false", Bool(false)},
};

const FormulaCase kInformation[] = {
    {"IsErrorTrue", "=ISERROR(A6)", Bool(true)},
    {"IsErrorFalse", "=ISERROR(A1)", Bool(false)},
    {"IsErrorOfExpression", "=ISERROR(1/0)", Bool(true)},
    {"IsNumber", "=ISNUMBER(A1)", Bool(true)},
    {"IsNumberTextNumber", "=ISNUMBER(A7)", Bool(false)},
    {"IsNumberEmpty", "=ISNUMBER(A5)", Bool(false)},
    {"IsText", "=ISTEXT(A3)", Bool(true)},
    {"IsTextNumber", "=ISTEXT(1)", Bool(false)},
    {"IsBlank", "=ISBLANK(A5)", Bool(true)},
    {"IsNa", "=ISNA(NA())", Bool(true)},
    {"IsErrNotNa", "=ISERR(NA())", Bool(false)},
    {"IsLogical", "=ISLOGICAL(A4)", Bool(true)},
};

const FormulaCase kStatistics[] = {
    {"Max", "=MAX(B1:B4)", Num(3)},
    {"Min", "=MIN(B1:B4,A2)", Num(-3)},
    {"MaxNoNumbers", "=MAX(A3)", Num(0)},
    {"MaxDirectNumberText", "=MAX(\"5\",2)", Num(5)},
    {"MaxNumberTextInReference", "=MAX(A7,1)", Num(1)},
    {"MaxDirectText", "=MAX(\"a\",2)", kValue},
    {"MaxErrorInRange", "=MAX(A1:A8)", kDiv0},
    {"MaxDirectBoolean", "=MAX(TRUE,0.5)", Num(1)},
    {"MinIgnoresBooleanInReference", "=MIN(A4,A8)", Num(0.5)},
    {"Average", "=AVERAGE(B1:B4)", Num(2)},
    {"AverageNone", "=AVERAGE(A3)", kDiv0},
    {"Count", "=COUNT(A1:A8)", Num(3)},
    {"CountDirect", "=COUNT(1,\"2\",\"x\",TRUE,1/0)", Num(3)},
    {"CountOmittedIsZero", "=COUNT(1,)", Num(2)},
    {"CountA", "=COUNTA(A1:A8)", Num(7)},
    {"CountAErrorsCount", "=COUNTA(1/0,\"\")", Num(2)},
    {"CountAOmittedCounts", "=COUNTA(1,)", Num(2)},
    {"StDev", "=STDEV(B1:B3)", Num(1)},
    // 1, 2, 3 and 2: mean 2, squares 1 + 0 + 1 + 0 over 3.
    {"StDevMixed", "=STDEV(B1:B4,A1)", Num(std::sqrt(2.0 / 3.0))},
    {"StDevOneNumber", "=STDEV(5)", kDiv0},
    {"StDevErrorInRange", "=STDEV(A1:A8)", kDiv0},
    // A large offset with a small spread: 1E9+1, 1E9+2, 1E9+3.
    {"StDevLargeOffset", "=STDEV(1E9+1,1E9+2,1E9+3)", Num(1)},
};

const FormulaCase kText[] = {
    {"Len", "=LEN(\"hello\")", Num(5)},
    {"LenOfNumber", "=LEN(A8)", Num(3)},
    {"LenOfEmpty", "=LEN(A5)", Num(0)},
    {"LenCountsCharacters",
     "=LEN(\"Gr\xC3\xB6\xC3\x9F"
     "e\")",
     Num(5)},
    {"LenCountsUtf16Units", "=LEN(\"\xF0\x9F\x98\x80\")", Num(2)},
    {"LenError", "=LEN(A6)", kDiv0},
    {"Concatenate", "=CONCATENATE(\"x\",A1,TRUE,A8)", Txt("x2TRUE0.5")},
    {"ConcatenateError", "=CONCATENATE(\"x\",1/0)", kDiv0},
};

const FormulaCase kComplex[] = {
    {"Complex", "=COMPLEX(3,4)", Txt("3+4i")},
    {"ComplexJ", "=COMPLEX(1,-1,\"j\")", Txt("1-j")},
    {"ComplexRealOnly", "=COMPLEX(12.5,0)", Txt("12.5")},
    {"ComplexImaginaryOnly", "=COMPLEX(0,-3.25)", Txt("-3.25i")},
    {"ComplexBadSuffix", "=COMPLEX(1,1,\"k\")", kValue},
    {"ComplexText", "=COMPLEX(\"x\",1)", kValue},
    {"ImAbs", "=IMABS(C1)", Num(5)},
    {"ImAbsNumber", "=IMABS(-7)", Num(7)},
    {"ImAbsHuge", "=IMABS(\"3E200+4E200i\")", Num(5e200)},
    {"ImAbsTiny", "=IMABS(\"3E-200-4E-200i\")", Num(5e-200)},
    {"ImAbsEmpty", "=IMABS(A5)", Num(0)},
    {"ImAbsMalformed", "=IMABS(\"3+4I\")", kNum},
    {"ImAbsBoolean", "=IMABS(TRUE)", kValue},
    {"ImAbsError", "=IMABS(A6)", kDiv0},
    {"ImReal", "=IMREAL(C1)", Num(3)},
    {"ImRealOfI", "=IMREAL(\"i\")", Num(0)},
    {"Imaginary", "=IMAGINARY(C2)", Num(-2)},
    {"ImaginaryOfI", "=IMAGINARY(\"i\")", Num(1)},
    {"ImArgument", "=IMARGUMENT(\"i\")", Num(kPi / 2)},
    {"ImArgumentZero", "=IMARGUMENT(0)", kDiv0},
    {"ImArgumentNegativeZeroImaginary", "=IMARGUMENT(\"-1-0i\")", Num(kPi)},
    {"ImConjugate", "=IMCONJUGATE(C1)", Txt("3-4i")},
    {"ImConjugateKeepsJ", "=IMCONJUGATE(C2)", Txt("1+2j")},
    {"ImSum", "=IMSUM(C1,\"1-2i\",2)", Txt("6+2i")},
    // C1 is "3+4i", C2 "1-2j": suffixes mixed, as a range or as arguments.
    {"ImSumMixedSuffixes", "=IMSUM(C1:C3)", kNum},
    {"ImSumRangeJ", "=IMSUM(C2:C3,\"2+j\",1)", Txt("4-j")},
    {"ImSumMalformed", "=IMSUM(C1,\"x\")", kNum},
    {"ImSumErrorInRange", "=IMSUM(A5:A6)", kDiv0},
    {"ImSub", "=IMSUB(C1,\"3+4i\")", Txt("0")},
    {"ImProduct", "=IMPRODUCT(C1,\"3-4i\")", Txt("25")},
    {"ImProductOfI", "=IMPRODUCT(\"i\",\"i\")", Txt("-1")},
    {"ImProductMixedSuffixes", "=IMPRODUCT(C1:C2,2)", kNum},
    {"ImProductRangeJ", "=IMPRODUCT(C2:C3,\"j\")", Txt("2+j")},
    {"ImSubMixedSuffixes", "=IMSUB(C1,C2)", kNum},
    {"ImDivMixedSuffixes", "=IMDIV(COMPLEX(1,1,\"j\"),\"i\")", kNum},
    {"ImSubNumberTakesEitherSuffix", "=IMSUB(C2,1)", Txt("-2j")},
    {"ImDiv", "=IMDIV(\"-2+4i\",\"1+i\")", Txt("1+3i")},
    {"ImDivZero", "=IMDIV(C1,0)", kNum},
    {"ComplexRoundTrip", "=IMABS(COMPLEX(IMREAL(C1),IMAGINARY(C1)))", Num(5)},
};

INSTANTIATE_TEST_SUITE_P(Operators, FormulaValueTest, ::testing::ValuesIn(kOperators), CaseName);
INSTANTIATE_TEST_SUITE_P(Math, FormulaValueTest, ::testing::ValuesIn(kMath), CaseName);
INSTANTIATE_TEST_SUITE_P(Trig, FormulaValueTest, ::testing::ValuesIn(kTrig), CaseName);
INSTANTIATE_TEST_SUITE_P(Logic, FormulaValueTest, ::testing::ValuesIn(kLogic), CaseName);
INSTANTIATE_TEST_SUITE_P(Information, FormulaValueTest, ::testing::ValuesIn(kInformation),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Statistics, FormulaValueTest, ::testing::ValuesIn(kStatistics), CaseName);
INSTANTIATE_TEST_SUITE_P(Complex, FormulaValueTest, ::testing::ValuesIn(kComplex), CaseName);
INSTANTIATE_TEST_SUITE_P(Text, FormulaValueTest, ::testing::ValuesIn(kText), CaseName);

}  // namespace
}  // namespace stimresp::spreadsheet::engine
