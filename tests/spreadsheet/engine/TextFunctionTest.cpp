// The text family as tables of formulas and their values over a few fixed inputs:
//   A1 = "Hello World", A2 = "  many   blanks  ", A3 = 1234.5, A4 = TRUE, A5 = (empty),
//   A6 = #DIV/0!, A7 = "Grüße" (5 characters, 7 bytes), A8 = "a😀b" (the emoji is two
//   UTF-16 units), B1:C2 = "x", (empty), 3, "y".
#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

struct TextCase {
    const char* name;
    const char* formula;
    Value expected;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.formula;
}

class TextFunctionTest : public SheetFixture, public ::testing::WithParamInterface<TextCase> {
protected:
    void SetUp() override {
        sheet.SetValue(At("A1"), Txt("Hello World"));
        sheet.SetValue(At("A2"), Txt("  many   blanks  "));
        sheet.SetValue(At("A3"), Num(1234.5));
        sheet.SetValue(At("A4"), Bool(true));
        sheet.SetValue(At("A6"), Err(ErrorCode::Div0));
        sheet.SetValue(At("A7"), Txt("Gr\xC3\xBC\xC3\x9F"
                                     "e"));
        sheet.SetValue(At("A8"), Txt("a\xF0\x9F\x98\x80"
                                     "b"));
        sheet.SetValue(At("B1"), Txt("x"));
        sheet.SetValue(At("B2"), Num(3));
        sheet.SetValue(At("C2"), Txt("y"));
    }
};

TEST_P(TextFunctionTest, Evaluates) {
    const TextCase& c = GetParam();
    EXPECT_TRUE(SameValue(c.expected, Eval(c.formula))) << c.formula;
}

const Value kValue = Err(ErrorCode::Value);
const Value kDiv0 = Err(ErrorCode::Div0);

const TextCase kTexts[] = {
    {"Left", "=LEFT(A1,5)", Txt("Hello")},
    {"LeftDefaultOne", "=LEFT(A1)", Txt("H")},
    {"LeftBeyond", "=LEFT(A1,100)", Txt("Hello World")},
    {"LeftNegative", "=LEFT(A1,-1)", kValue},
    {"LeftCountsCharacters", "=LEFT(A7,3)", Txt("Gr\xC3\xBC")},
    {"LeftOfNumber", "=LEFT(A3,2)", Txt("12")},
    {"LeftOfBoolean", "=LEFT(A4,1)", Txt("T")},
    {"LeftOfEmpty", "=LEFT(A5,1)", Txt("")},
    {"LeftError", "=LEFT(A6)", kDiv0},
    {"LeftKeepsWholeEmoji", "=LEFT(A8,3)", Txt("a\xF0\x9F\x98\x80")},
    {"LeftNeverHalvesEmoji", "=LEFT(A8,2)", Txt("a")},
    {"Right", "=RIGHT(A1,5)", Txt("World")},
    {"RightDefaultOne", "=RIGHT(A7)", Txt("e")},
    {"RightCountsCharacters", "=RIGHT(A7,3)",
     Txt("\xC3\xBC\xC3\x9F"
         "e")},
    {"RightBeyond", "=RIGHT(A1,99)", Txt("Hello World")},
    {"RightZero", "=RIGHT(A1,0)", Txt("")},
    {"RightNegative", "=RIGHT(A1,-2)", kValue},
    {"Mid", "=MID(A1,7,3)", Txt("Wor")},
    {"MidPastEnd", "=MID(A1,20,3)", Txt("")},
    {"MidStartZero", "=MID(A1,0,3)", kValue},
    {"MidCountsCharacters", "=MID(A7,3,2)", Txt("\xC3\xBC\xC3\x9F")},
    {"MidAfterEmoji", "=MID(A8,4,1)", Txt("b")},
    {"Find", "=FIND(\"o\",A1)", Num(5)},
    {"FindFromStart", "=FIND(\"o\",A1,6)", Num(8)},
    {"FindCaseSensitive", "=FIND(\"h\",A1)", kValue},
    {"FindCountsCharacters", "=FIND(\"e\",A7)", Num(5)},
    {"FindAfterEmoji", "=FIND(\"b\",A8)", Num(4)},
    {"FindEmpty", "=FIND(\"\",A1,3)", Num(3)},
    {"FindStartBeyond", "=FIND(\"o\",A1,13)", kValue},
    {"FindStartZero", "=FIND(\"o\",A1,0)", kValue},
    {"Search", "=SEARCH(\"WORLD\",A1)", Num(7)},
    {"SearchQuestionMark", "=SEARCH(\"l?o\",A1)", Num(3)},
    {"SearchStar", "=SEARCH(\"h*w\",A1)", Num(1)},
    {"SearchStarAtEnd", "=SEARCH(\"wor*\",A1)", Num(7)},
    {"SearchTildeEscapes", "=SEARCH(\"~?\",\"why?\")", Num(4)},
    {"SearchTildeStar", "=SEARCH(\"~*\",\"a*b\")", Num(2)},
    {"SearchNotFound", "=SEARCH(\"z\",A1)", kValue},
    {"SearchStarsOverALongText", "=SEARCH(\"a*a*b\",REPT(\"a\",30000))", kValue},
    {"SearchStarsFindLastPart", "=SEARCH(\"a*a*b\",REPT(\"a\",30000)&\"b\")", Num(1)},
    {"SearchStarAfterStart", "=SEARCH(\"l*d\",A1,5)", Num(10)},
    {"SearchEmptyPattern", "=SEARCH(\"\",A1,4)", Num(4)},
    {"SearchOnlyStar", "=SEARCH(\"*\",A1,11)", Num(11)},
    {"SearchFromStart", "=SEARCH(\"o\",A1,6)", Num(8)},
    {"SearchFoldsUnicode", "=SEARCH(\"\xC3\x9C\",A7)", Num(3)},
    {"Substitute", "=SUBSTITUTE(A1,\"o\",\"0\")", Txt("Hell0 W0rld")},
    {"SubstituteInstance", "=SUBSTITUTE(A1,\"o\",\"0\",2)", Txt("Hello W0rld")},
    {"SubstituteInstanceMissing", "=SUBSTITUTE(A1,\"o\",\"0\",3)", Txt("Hello World")},
    {"SubstituteInstanceZero", "=SUBSTITUTE(A1,\"o\",\"0\",0)", kValue},
    {"SubstituteEmptyOld", "=SUBSTITUTE(A1,\"\",\"x\")", Txt("Hello World")},
    {"SubstituteNonOverlapping", "=SUBSTITUTE(\"aaa\",\"aa\",\"b\")", Txt("ba")},
    {"SubstituteUnbounded", "=LEN(SUBSTITUTE(REPT(\"a\",30000),\"a\",\"aa\"))", kValue},
    {"Replace", "=REPLACE(A1,1,5,\"Goodbye\")", Txt("Goodbye World")},
    {"ReplaceInsert", "=REPLACE(A1,6,0,\",\")", Txt("Hello, World")},
    {"ReplacePastEnd", "=REPLACE(\"abc\",10,2,\"x\")", Txt("abcx")},
    {"ReplaceStartZero", "=REPLACE(A1,0,1,\"x\")", kValue},
    {"ReplaceCountsCharacters", "=REPLACE(A7,3,2,\"ue\")", Txt("Gruee")},
    {"Upper", "=UPPER(A7)",
     Txt("GR\xC3\x9C\xC3\x9F"
         "E")},
    {"Lower", "=LOWER(A1)", Txt("hello world")},
    {"LowerUnicode", "=LOWER(\"\xC3\x84\xCE\xA9\")", Txt("\xC3\xA4\xCF\x89")},
    {"Proper", "=PROPER(\"hELLO wORLD\")", Txt("Hello World")},
    {"ProperAfterDigitsAndMarks", "=PROPER(\"2-way it's\")", Txt("2-Way It'S")},
    {"Trim", "=TRIM(A2)", Txt("many blanks")},
    {"TrimOnlySpaces", "=LEN(TRIM(CHAR(9)&\"a\"))", Num(2)},
    {"Clean", "=CLEAN(\"a\"&CHAR(10)&\"b\"&CHAR(7))", Txt("ab")},
    {"Concat", "=CONCAT(B1:C2,\"!\")", Txt("x3y!")},
    {"ConcatBooleanAndNumber", "=CONCAT(A3,A4)", Txt("1234.5TRUE")},
    {"ConcatError", "=CONCAT(A5:A6)", kDiv0},
    {"TextJoin", "=TEXTJOIN(\"-\",TRUE,B1:C2)", Txt("x-3-y")},
    {"TextJoinKeepsEmpty", "=TEXTJOIN(\"-\",FALSE,B1:C2)", Txt("x--3-y")},
    {"TextJoinSkipsEmptyText", "=TEXTJOIN(\",\",TRUE,\"a\",\"\",\"b\")", Txt("a,b")},
    {"TextJoinError", "=TEXTJOIN(\",\",TRUE,A6)", kDiv0},
    {"TextJoinTooLong", "=TEXTJOIN(\",\",TRUE,REPT(\"a\",20000),REPT(\"b\",20000))", kValue},
    {"Value", "=VALUE(\"1,000\")", Num(1000)},
    {"ValuePercent", "=VALUE(\"12%\")", Num(0.12)},
    {"ValueDate", "=VALUE(\"2024-01-15\")", Num(45306)},
    {"ValueNumber", "=VALUE(A3)", Num(1234.5)},
    {"ValueEmpty", "=VALUE(A5)", Num(0)},
    {"ValueText", "=VALUE(\"abc\")", kValue},
    {"ValueBoolean", "=VALUE(A4)", kValue},
    {"Fixed", "=FIXED(1234.567)", Txt("1,234.57")},
    {"FixedNoCommas", "=FIXED(1234.567,1,TRUE)", Txt("1234.6")},
    {"FixedNegativeDecimals", "=FIXED(1234.567,-2)", Txt("1,200")},
    {"FixedNegative", "=FIXED(-0.5,0)", Txt("-1")},
    {"FixedHalfUp", "=FIXED(2.675,2)", Txt("2.68")},
    {"FixedLarge", "=FIXED(1E+20,0)", Txt("100,000,000,000,000,000,000")},
    {"FixedTooManyDecimals", "=FIXED(1,128)", kValue},
    {"FixedFarLeft", "=FIXED(123,-400)", Txt("0")},
    {"FixedManyDecimals", "=LEN(FIXED(1E+300,127,TRUE))", Num(429)},
    {"Dollar", "=DOLLAR(1234.567)", Txt("$1,234.57")},
    {"DollarNegative", "=DOLLAR(-1234.567,-2)", Txt("($1,200)")},
    {"DollarNoDecimals", "=DOLLAR(0.5,0)", Txt("$1")},
    {"Rept", "=REPT(\"ab\",3)", Txt("ababab")},
    {"ReptZero", "=REPT(\"ab\",0)", Txt("")},
    {"ReptNegative", "=REPT(\"ab\",-1)", kValue},
    {"ReptTooLong", "=REPT(\"ab\",20000)", kValue},
    {"ReptHuge", "=REPT(\"a\",1E+300)", kValue},
    {"Exact", "=EXACT(\"abc\",\"abc\")", Bool(true)},
    {"ExactCase", "=EXACT(\"abc\",\"ABC\")", Bool(false)},
    {"ExactNumberAndText", "=EXACT(A3,\"1234.5\")", Bool(true)},
    {"Char", "=CHAR(65)", Txt("A")},
    {"CharCodePage", "=CHAR(128)", Txt("\xE2\x82\xAC")},
    {"CharLatin1", "=CHAR(233)", Txt("\xC3\xA9")},
    {"CharZero", "=CHAR(0)", kValue},
    {"Char256", "=CHAR(256)", kValue},
    {"Code", "=CODE(\"A\")", Num(65)},
    {"CodeCodePage", "=CODE(\"\xE2\x82\xAC\")", Num(128)},
    {"CodeOutsideCodePage", "=CODE(\"\xCE\xA9\")", Num(63)},
    {"CodeEmpty", "=CODE(\"\")", kValue},
    {"UniChar", "=UNICHAR(937)", Txt("\xCE\xA9")},
    {"UniCharBeyondBmp", "=UNICHAR(128512)", Txt("\xF0\x9F\x98\x80")},
    {"UniCharZero", "=UNICHAR(0)", kValue},
    {"UniCharSurrogate", "=UNICHAR(55296)", Err(ErrorCode::NA)},
    {"UniCharTooLarge", "=UNICHAR(1114112)", kValue},
    {"Unicode", "=UNICODE(A8)", Num(97)},
    {"UnicodeBeyondBmp", "=UNICODE(MID(A8,2,2))", Num(128512)},
    {"UnicodeEmpty", "=UNICODE(\"\")", kValue},
    {"TOfText", "=T(A1)", Txt("Hello World")},
    {"TOfNumber", "=T(A3)", Txt("")},
    {"TOfError", "=T(A6)", kDiv0},
    {"NOfNumber", "=N(A3)", Num(1234.5)},
    {"NOfTrue", "=N(A4)", Num(1)},
    {"NOfText", "=N(\"5\")", Num(0)},
    {"NOfError", "=N(A6)", kDiv0},
    {"Len", "=LEN(A8)", Num(4)},
    {"TextFixed", "=TEXT(A3,\"0.00\")", Txt("1234.50")},
    {"TextThousands", "=TEXT(A3,\"#,##0\")", Txt("1,235")},
    {"TextPercent", "=TEXT(0.125,\"0.0%\")", Txt("12.5%")},
    {"TextScientific", "=TEXT(12345,\"0.00E+00\")", Txt("1.23E+04")},
    {"TextDate", "=TEXT(45306,\"yyyy-mm-dd\")", Txt("2024-01-15")},
    {"TextDateNames", "=TEXT(45306,\"dddd, mmmm d, yyyy\")", Txt("Monday, January 15, 2024")},
    {"TextShortNames", "=TEXT(45306,\"ddd d mmm yy\")", Txt("Mon 15 Jan 24")},
    {"TextTime", "=TEXT(0.75+1/86400,\"hh:mm:ss\")", Txt("18:00:01")},
    {"TextTwelveHour", "=TEXT(0.75,\"h:mm AM/PM\")", Txt("6:00 PM")},
    {"TextMinutesAfterHour", "=TEXT(TIME(9,5,0),\"h:mm\")", Txt("9:05")},
    {"TextMonthWithoutHour", "=TEXT(45306,\"m/d/yyyy\")", Txt("1/15/2024")},
    {"TextElapsedHours", "=TEXT(1.5,\"[h]:mm\")", Txt("36:00")},
    {"TextFractionOfSecond", "=TEXT(1.25/86400,\"ss.00\")", Txt("01.25")},
    {"TextRoundsToNextDay", "=TEXT(45306.9999999,\"yyyy-mm-dd hh:mm\")", Txt("2024-01-16 00:00")},
    {"TextLeapDay1900", "=TEXT(60,\"yyyy-mm-dd\")", Txt("1900-02-29")},
    {"TextNegativeDate", "=TEXT(-1,\"yyyy\")", kValue},
    {"TextOfNumberText", "=TEXT(\"1,234\",\"0.0\")", Txt("1234.0")},
    {"TextOfText", "=TEXT(\"abc\",\"0.0\")", Txt("abc")},
    {"TextOfTextSection", "=TEXT(\"abc\",\"0;-0;0;\"\"<\"\"@\"\">\"\"\")", Txt("<abc>")},
    {"TextSections", "=TEXT(-5,\"0;(0)\")", Txt("(5)")},
    {"TextGeneral", "=TEXT(1/3,\"General\")", Txt("0.333333333")},
    {"TextOfBoolean", "=TEXT(A4,\"0\")", Txt("TRUE")},
    {"TextOfEmpty", "=TEXT(A5,\"0.0\")", Txt("0.0")},
    {"TextError", "=TEXT(A6,\"0\")", kDiv0},
    {"TextEmptyCode", "=TEXT(A3,\"\")", Txt("")},
};

INSTANTIATE_TEST_SUITE_P(Texts, TextFunctionTest, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace stimresp::spreadsheet::engine
