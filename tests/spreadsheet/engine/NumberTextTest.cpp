// Texts read as numbers where formulas turn texts into numbers: arithmetic, numeric
// arguments, texts given directly to SUM and COUNT; never the texts of a range that SUM
// skips. A1 = "50%", A2 = "1,000", A3 = "$4.00".
#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

struct NumberTextCase {
    const char* name;
    const char* formula;
    Value expected;
};

void PrintTo(const NumberTextCase& c, std::ostream* os) {
    *os << c.formula;
}

class NumberTextTest : public SheetFixture, public ::testing::WithParamInterface<NumberTextCase> {
protected:
    void SetUp() override {
        sheet.SetValue(At("A1"), Txt("50%"));
        sheet.SetValue(At("A2"), Txt("1,000"));
        sheet.SetValue(At("A3"), Txt("$4.00"));
    }
};

TEST_P(NumberTextTest, Evaluates) {
    const NumberTextCase& c = GetParam();
    EXPECT_TRUE(SameValue(c.expected, Eval(c.formula))) << c.formula;
}

const Value kValue = Err(ErrorCode::Value);

const NumberTextCase kNumberTexts[] = {
    {"Percent", "=\"50%\"+0", Num(0.5)},
    {"NegativePercent", "=\"-12.5%\"*1", Num(-0.125)},
    {"Thousands", "=\"1,000\"+0", Num(1000)},
    {"ThousandsWithFraction", "=\"12,345.5\"+0", Num(12345.5)},
    {"ThousandsTwice", "=\"1,234,567\"+0", Num(1234567)},
    {"Currency", "=\"$4.00\"*1", Num(4)},
    {"CurrencyBeforeSign", "=\"$-4\"+0", Num(-4)},
    {"SignBeforeCurrency", "=\"-$1,000\"+0", Num(-1000)},
    {"Parentheses", "=\"(5)\"+0", Num(-5)},
    {"ParenthesesCurrency", "=\"($1,000.50)\"+0", Num(-1000.5)},
    {"Blanks", "=\" 42 \"+0", Num(42)},
    {"Exponent", "=\"1e3\"+0", Num(1000)},
    {"ShortGroup", "=\"1,00\"+0", kValue},
    {"LongGroup", "=\"1,0000\"+0", kValue},
    {"LeadingComma", "=\",100\"+0", kValue},
    {"CommaAfterPoint", "=\"1.000,5\"+0", kValue},
    {"CurrencyAlone", "=\"$\"+0", kValue},
    {"PercentAlone", "=\"%\"+0", kValue},
    {"PercentTwice", "=\"5%%\"+0", kValue},
    {"SignInParentheses", "=\"(-5)\"+0", kValue},
    {"CurrencyAndPercent", "=\"$50%\"+0", kValue},
    {"CurrencyAfter", "=\"4$\"+0", kValue},
    {"InnerBlank", "=\"1 000\"+0", kValue},
    // 1 January 2024 is serial 45292.
    {"IsoDate", "=\"2024-01-15\"+0", Num(45306)},
    {"UsDate", "=\"1/15/2024\"+0", Num(45306)},
    {"UsDateShortYear", "=\"1/15/24\"+0", Num(45306)},
    {"ShortYearBefore30", "=\"1/1/29\"+0", Num(47119)},
    {"ShortYearFrom30", "=\"1/1/30\"+0", Num(10959)},
    {"DayMonthNameYear", "=\"15-Jan-2024\"+0", Num(45306)},
    {"DayMonthNameYearBlanks", "=\"15 January 2024\"+0", Num(45306)},
    {"MonthNameDayYear", "=\"Jan 15, 2024\"+0", Num(45306)},
    {"FullMonthNameDayYear", "=\"january 15 2024\"+0", Num(45306)},
    {"LeapDay1900", "=\"2/29/1900\"+0", Num(60)},
    {"NoLeapDay2023", "=\"2/29/2023\"+0", kValue},
    {"Month13", "=\"13/1/2024\"+0", kValue},
    {"DateWithoutYear", "=\"1/15\"+0", kValue},
    {"Time", "=\"12:30\"+0", Num(12.5 / 24)},
    {"TimeSeconds", "=\"00:00:30.5\"*86400", Num(30.5)},
    {"TimePm", "=\"1:45 PM\"+0", Num(13.75 / 24)},
    {"TimeAm12", "=\"12:15 am\"*24", Num(0.25)},
    {"TimeHourOnly", "=\"3 PM\"*24", Num(15)},
    {"TimeBeyondADay", "=\"25:00\"+0", Num(25.0 / 24)},
    {"TimeMinutes60", "=\"1:60\"+0", kValue},
    {"TimePm13", "=\"13:00 PM\"+0", kValue},
    {"DateAndTime", "=\"2024-01-15 18:00\"+0", Num(45306.75)},
    {"UsDateAndTime", "=\"1/15/2024 6:00:00 PM\"+0", Num(45306.75)},
    {"NumericArgument", "=ABS(\"-$4\")", Num(4)},
    {"SumDirectTexts", "=SUM(\"50%\",\"1,000\",\"(1)\")", Num(999.5)},
    {"SumSkipsRangeTexts", "=SUM(A1:A3,1)", Num(1)},
    {"SumOfReferenceArithmetic", "=A1+A2+A3", Num(1004.5)},
    {"CountDirectTexts", "=COUNT(\"1,000\",\"2024-01-15\",\"x\")", Num(2)},
    {"ComparisonStaysText", "=A1=0.5", Bool(false)},
};

INSTANTIATE_TEST_SUITE_P(NumberTexts, NumberTextTest, ::testing::ValuesIn(kNumberTexts),
                         [](const ::testing::TestParamInfo<NumberTextCase>& info) {
                             return std::string(info.param.name);
                         });

// A workbook of the 1904 system reads date texts as its serials: 1462 days fewer.
TEST_F(SheetFixture, DateTextsFollowTheDateSystem) {
    book.SetDates(DateSystem::Days1904);
    EXPECT_TRUE(SameValue(Num(45306 - 1462), Eval("=\"2024-01-15\"+0")));
    EXPECT_TRUE(SameValue(Num(0.5), Eval("=\"12:00\"+0")));
    EXPECT_TRUE(SameValue(Err(ErrorCode::Value), Eval("=\"2/29/1900\"+0")));
    book.SetDates(DateSystem::Days1900);
    book.Calculate();
    EXPECT_TRUE(SameValue(Num(60), Eval("=\"2/29/1900\"+0")));
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
