// The text and date functions and the reading of number texts against LibreOffice: a
// workbook of formulas over a data sheet (texts, numbers, a blank, an error, a boolean, a
// date and number texts) and a second sheet (ranges of another sheet, whole columns),
// recalculated by LibreOffice and by us. Every value ours equals LibreOffice's, or the
// case names its row of the differences table in src/spreadsheet/engine/README.md and
// LibreOffice's value differs from ours.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "InteropSupport.h"
#include "PackageBuilder.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using engine::Value;

struct InteropCase {
    const char* formula;          // as typed, without "="
    const char* difference = "";  // the row of the differences table, when they differ
};

// Data: A1 "Hello World", A2 45306 (15 January 2024), A3 TRUE, A4 blank, A5 #DIV/0!,
// A6 "2024-01-15", A7 "50%", A8 1234.5, A9 "  a  b  ".
// Other: A1 "x", A2 3, B2 "y" (B1 blank); C1:C3 holidays 45292, 45292, 45297.
const InteropCase kText[] = {
    {"LEFT(Data!A1,5)"},
    {"LEFT(Data!A1)"},
    {"LEFT(Data!A8,2)"},
    {"LEFT(Data!A3,1)", "booleans as text"},
    {"LEFT(Data!A4,1)"},
    {"LEFT(Data!A5)"},
    {"LEFT(Data!A1,-1)"},
    {"LEFT(\"Grüße\",3)"},
    {"RIGHT(Data!A1,5)"},
    {"RIGHT(Data!A1,99)"},
    {"RIGHT(\"Grüße\",3)"},
    {"MID(Data!A1,7,3)"},
    {"MID(Data!A1,0,3)"},
    {"MID(Data!A1,20,2)"},
    {"FIND(\"o\",Data!A1)"},
    {"FIND(\"o\",Data!A1,6)"},
    {"FIND(\"h\",Data!A1)"},
    {"FIND(\"\",Data!A1,3)", "FIND of an empty text"},
    {"FIND(\"o\",Data!A1,13)"},
    {"SEARCH(\"WORLD\",Data!A1)"},
    {"SEARCH(\"l?o\",Data!A1)"},
    {"SEARCH(\"h*w\",Data!A1)"},
    {"SEARCH(\"~?\",\"why?\")"},
    {"SEARCH(\"z\",Data!A1)"},
    {"SEARCH(\"Ü\",\"grüße\")"},
    {"SUBSTITUTE(Data!A1,\"o\",\"0\")"},
    {"SUBSTITUTE(Data!A1,\"o\",\"0\",2)"},
    {"SUBSTITUTE(Data!A1,\"o\",\"0\",0)"},
    {"SUBSTITUTE(Data!A1,\"\",\"x\")"},
    {"SUBSTITUTE(\"aaa\",\"aa\",\"b\")"},
    {"REPLACE(Data!A1,1,5,\"Goodbye\")"},
    {"REPLACE(Data!A1,6,0,\",\")"},
    {"REPLACE(\"abc\",10,2,\"x\")"},
    {"REPLACE(Data!A1,0,1,\"x\")"},
    {"UPPER(Data!A1)"},
    {"UPPER(\"grüße\")", "simple case mapping"},
    {"LOWER(Data!A1)"},
    {"LOWER(\"ÄΩ\")"},
    {"UPPER(Data!A3)", "booleans as text"},
    {"PROPER(\"hELLO wORLD\")"},
    {"PROPER(\"2-way it's\")"},
    {"TRIM(Data!A9)"},
    {"CLEAN(\"a\"&CHAR(10)&\"b\")"},
    {"_xlfn.CONCAT(Other!A1:B2,\"!\")"},
    {"_xlfn.CONCAT(Data!A3,Data!A8)", "booleans as text"},
    {"_xlfn.CONCAT(Data!A4:A5)"},
    {"_xlfn.TEXTJOIN(\"-\",TRUE,Other!A1:B2)"},
    {"_xlfn.TEXTJOIN(\"-\",FALSE,Other!A1:B2)"},
    {"_xlfn.TEXTJOIN(\",\",TRUE,\"a\",\"\",\"b\")"},
    {"_xlfn.TEXTJOIN(\",\",TRUE,Other!A:A)"},
    {"VALUE(\"1,000\")"},
    {"VALUE(\"12%\")"},
    {"VALUE(\"$4.00\")"},
    {"VALUE(\"(5)\")"},
    {"VALUE(\" 42 \")"},
    {"VALUE(\"1e3\")"},
    {"VALUE(\"2024-01-15\")"},
    {"VALUE(\"12:30\")"},
    {"VALUE(\"abc\")"},
    {"VALUE(Data!A8)"},
    {"VALUE(Data!A3)", "booleans as text"},
    {"FIXED(1234.567)"},
    {"FIXED(1234.567,1,TRUE)"},
    {"FIXED(1234.567,-2)"},
    {"FIXED(-0.5,0)"},
    {"FIXED(2.675,2)"},
    {"DOLLAR(1234.567)"},
    {"DOLLAR(-1234.567,-2)", "negative DOLLAR"},
    {"REPT(\"ab\",3)"},
    {"REPT(\"ab\",-1)"},
    {"EXACT(\"abc\",\"ABC\")"},
    {"EXACT(Data!A8,\"1234.5\")"},
    {"CHAR(65)"},
    {"CHAR(233)", "code page 1252"},
    {"CODE(\"A\")"},
    {"CODE(\"\")", "empty CODE and UNICHAR(0)"},
    {"_xlfn.UNICHAR(937)"},
    {"_xlfn.UNICHAR(0)", "empty CODE and UNICHAR(0)"},
    {"_xlfn.UNICODE(\"Ω\")"},
    {"T(Data!A1)"},
    {"T(Data!A8)"},
    {"T(Data!A5)"},
    {"N(Data!A8)"},
    {"N(Data!A3)"},
    {"N(\"5\")"},
    {"N(Data!A5)"},
    {"LEN(Data!A1)"},
    {"TEXT(Data!A8,\"0.00\")"},
    {"TEXT(Data!A8,\"#,##0\")"},
    {"TEXT(0.125,\"0.0%\")"},
    {"TEXT(12345,\"0.00E+00\")"},
    {"TEXT(Data!A2,\"yyyy-mm-dd\")"},
    {"TEXT(Data!A2,\"dddd, mmmm d, yyyy\")"},
    {"TEXT(Data!A2,\"ddd d mmm yy\")"},
    {"TEXT(0.75+1/86400,\"hh:mm:ss\")"},
    {"TEXT(0.75,\"h:mm AM/PM\")"},
    {"TEXT(TIME(9,5,0),\"h:mm\")"},
    {"TEXT(Data!A2,\"m/d/yyyy\")"},
    {"TEXT(1.5,\"[h]:mm\")"},
    {"TEXT(1.25/86400,\"ss.00\")"},
    {"TEXT(45306.9999999,\"yyyy-mm-dd hh:mm\")"},
    {"TEXT(-1,\"yyyy\")", "no serials beyond 9999 or below 0"},
    {"TEXT(\"1,234\",\"0.0\")"},
    {"TEXT(\"abc\",\"0.0\")"},
    {"TEXT(-5,\"0;(0)\")"},
    {"TEXT(1/3,\"General\")", "TEXT in General"},
    {"TEXT(Data!A3,\"0\")", "booleans as text"},
    {"TEXT(Data!A4,\"0.0\")"},
    {"TEXT(Data!A6,\"mmm d\")"},
    {"TEXT(1234.5,\"\")"},
    {"TEXT(Data!A5,\"0\")"},
};

const InteropCase kNumberTexts[] = {
    {"\"50%\"+0"},
    {"\"1,000\"+0"},
    {"\"12,345.5\"+0"},
    {"\"$4.00\"*1"},
    {"\"(5)\"+0"},
    {"\" 42 \"+0"},
    {"\"1e3\"+0"},
    {"\"-$4\"+0"},
    {"\"($1,000.50)\"+0"},
    {"\"2024-01-15\"+0"},
    {"\"1/15/2024\"+0"},
    {"\"15-Jan-2024\"+0"},
    {"\"Jan 15, 2024\"+0"},
    {"\"12:30\"+0"},
    {"\"1:45 PM\"+0"},
    {"\"2024-01-15 18:00\"+0"},
    {"\"abc\"+0"},
    {"Data!A7+0"},
    {"Data!A6+1"},
    {"SUM(Data!A6:A7,1)"},
    {"ABS(\"-4\")"},
    {"IMSUM(\"3+4i\",\"1-2j\")", "mixed complex suffixes"},
    {"IMSUM(COMPLEX(3,4,\"j\"),\"1+2i\")", "mixed complex suffixes"},
    {"IMSUB(\"3+4i\",\"1-2j\")", "mixed complex suffixes"},
    {"IMPRODUCT(\"3+4i\",\"1-2j\")", "mixed complex suffixes"},
    {"IMSUM(\"3+4j\",\"1-2j\")"},
    {"IMSUB(\"1+j\",1)"},
};

const InteropCase kDates[] = {
    {"DATE(2024,1,15)"},
    {"DATE(1900,3,1)"},
    {"DATE(1900,1,1)", "the 29 February 1900"},
    {"DATE(1900,2,29)", "the 29 February 1900"},
    {"DAY(59)", "the 29 February 1900"},
    {"WEEKDAY(1)"},
    {"TEXT(60,\"yyyy-mm-dd\")", "the 29 February 1900"},
    {"DATE(24,1,1)", "DATE of years below 1900"},
    {"DATE(2024,14,1)"},
    {"DATE(2024,1,0)"},
    {"DATE(2024.9,1.9,15.9)"},
    {"DATE(9999,12,31)"},
    {"DATE(-1,1,1)", "date errors are #NUM!"},
    {"DATE(10000,1,1)", "no serials beyond 9999 or below 0"},
    {"DATEVALUE(\"2024-01-15\")"},
    {"DATEVALUE(\"1/15/2024 18:00\")"},
    {"DATEVALUE(\"12:30\")"},
    {"DATEVALUE(Data!A6)"},
    {"YEAR(Data!A2)"},
    {"YEAR(Data!A6)"},
    {"YEAR(Data!A5)"},
    {"YEAR(-1)", "no serials beyond 9999 or below 0"},
    {"MONTH(Data!A2)"},
    {"DAY(Data!A2+0.75)"},
    {"WEEKDAY(Data!A2)"},
    {"WEEKDAY(Data!A2,2)"},
    {"WEEKDAY(Data!A2,3)"},
    {"WEEKDAY(Data!A2,11)"},
    {"WEEKDAY(Data!A2,17)"},
    {"WEEKDAY(Data!A2,4)", "date errors are #NUM!"},
    {"WEEKNUM(DATE(2024,1,6))"},
    {"WEEKNUM(DATE(2024,1,7))"},
    {"WEEKNUM(DATE(2024,1,7),2)"},
    {"WEEKNUM(DATE(2024,1,8),11)"},
    {"WEEKNUM(DATE(2021,1,3),21)"},
    {"_xlfn.ISOWEEKNUM(DATE(2021,1,3))"},
    {"_xlfn.ISOWEEKNUM(DATE(2024,12,30))"},
    {"EDATE(Data!A2,12)"},
    {"EDATE(DATE(2024,1,31),1)"},
    {"EDATE(DATE(2024,3,31),-1)"},
    {"EOMONTH(Data!A2,1)"},
    {"EOMONTH(Data!A2,-1)"},
    {"EOMONTH(Data!A6,0)"},
    {"DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"Y\")"},
    {"DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"M\")"},
    {"DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"D\")"},
    {"DATEDIF(DATE(2024,1,15),DATE(2024,3,10),\"MD\")"},
    {"DATEDIF(DATE(2022,11,15),DATE(2024,3,10),\"YM\")"},
    {"DATEDIF(DATE(2023,6,1),DATE(2024,3,1),\"YD\")"},
    {"DATEDIF(Data!A2,Data!A2-1,\"D\")", "date errors are #NUM!"},
    {"_xlfn.DAYS(DATE(2024,3,1),DATE(2024,2,1))"},
    {"_xlfn.DAYS(\"2024-03-01\",Data!A6)"},
    {"NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31))"},
    {"NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),Other!C1:C3)"},
    {"NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),Other!C:C)"},
    {"NETWORKDAYS(DATE(2024,1,31),DATE(2024,1,1))"},
    {"WORKDAY(DATE(2024,1,5),1)"},
    {"WORKDAY(DATE(2024,1,8),-1)"},
    {"WORKDAY(DATE(2023,12,29),1,Other!C1:C3)"},
    {"WORKDAY(DATE(2024,1,6),0)"},
    {"TIME(12,30,0)"},
    {"TIME(25,0,0)"},
    {"TIME(0,90,0)"},
    {"TIME(1,-30,0)"},
    {"TIME(0,-1,0)", "date errors are #NUM!"},
    {"TIMEVALUE(\"12:30\")"},
    {"TIMEVALUE(\"2024-01-15 18:00\")"},
    {"TIMEVALUE(\"abc\")"},
    {"HOUR(Data!A2+0.75)"},
    {"HOUR(\"18:30\")"},
    {"HOUR(0.99999999)", "time to the nearest second"},
    {"HOUR(-0.5)", "no serials beyond 9999 or below 0"},
    {"MINUTE(TIME(1,2,3))"},
    {"SECOND(TIME(1,2,3))"},
    {"SECOND(0.5+0.6/86400)"},
    {"INT(NOW())=TODAY()"},
};

// The same data in a workbook of the 1904 system: Data!A2 = 45306 is 16 January 2028.
const InteropCase kDates1904[] = {
    {"DATE(2024,1,15)"},
    {"DATE(1904,1,1)"},
    {"DATE(1903,12,1)", "no serials beyond 9999 or below 0"},
    {"DATEVALUE(\"2024-01-15\")"},
    {"\"2024-01-15\"+0"},
    {"\"1/15/2024 18:00\"+0"},
    {"YEAR(Data!A2)"},
    {"MONTH(Data!A2)"},
    {"DAY(Data!A2)"},
    {"YEAR(0)"},
    {"WEEKDAY(Data!A2)"},
    {"WEEKNUM(Data!A2)"},
    {"_xlfn.ISOWEEKNUM(Data!A2)"},
    {"EOMONTH(Data!A2,1)"},
    {"EDATE(Data!A2,-1)"},
    {"DATEDIF(0,Data!A2,\"Y\")"},
    {"TEXT(Data!A2,\"yyyy-mm-dd ddd\")"},
    {"WORKDAY(DATE(2024,1,5),1)"},
    {"NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),Other!C1:C3)"},
    {"INT(NOW())=TODAY()"},
};

std::string InlineText(const char* cell, const char* text) {
    return std::string("<c r=\"") + cell + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
           text + "</t></is></c>";
}

// One sheet of formulas in column A, each saved with -1 so that LibreOffice's own value
// can be told from it.
std::string FormulaSheet(const std::vector<const InteropCase*>& cases) {
    std::string rows;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string row = std::to_string(i + 1);
        rows += "<row r=\"" + row + "\"><c r=\"A" + row + "\"><f>" +
                testing::XmlEscaped(cases[i]->formula) + "</f><v>-1</v></c></row>";
    }
    return testing::WorksheetXml(rows);
}

testing::NamedTexts InteropWorkbook(const std::vector<const InteropCase*>& cases,
                                    const std::string& workbookHead = "") {
    const std::string data = "<row r=\"1\">" + InlineText("A1", "Hello World") + "</row>" +
                             R"(<row r="2"><c r="A2"><v>45306</v></c></row>)"
                             R"(<row r="3"><c r="A3" t="b"><v>1</v></c></row>)"
                             R"(<row r="5"><c r="A5"><f>1/0</f><v>0</v></c></row>)" +
                             "<row r=\"6\">" + InlineText("A6", "2024-01-15") + "</row>" +
                             "<row r=\"7\">" + InlineText("A7", "50%") + "</row>" +
                             R"(<row r="8"><c r="A8"><v>1234.5</v></c></row>)" + "<row r=\"9\">" +
                             InlineText("A9", "  a  b  ") + "</row>";
    const std::string other = "<row r=\"1\">" + InlineText("A1", "x") +
                              R"(<c r="C1"><v>45292</v></c></row>)"
                              R"(<row r="2"><c r="A2"><v>3</v></c>)" +
                              InlineText("B2", "y") +
                              R"(<c r="C2"><v>45292</v></c></row>)"
                              R"(<row r="3"><c r="C3"><v>45297</v></c></row>)";
    return testing::PackageBuilder()
        .WorkbookHead(workbookHead)
        .AddWorksheet("Data", testing::WorksheetXml(data))
        .AddWorksheet("Other", testing::WorksheetXml(other))
        .AddWorksheet("Calc", FormulaSheet(cases))
        .Parts();
}

bool Agree(const Value& ours, const Value& theirs) {
    if (ours.IsNumber() && theirs.IsNumber()) {
        const double a = ours.AsNumber();
        const double b = theirs.AsNumber();
        return a == b || std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
    }
    return ours == theirs;
}

// Each formula of cases (in order, in Calc!A1 down) agrees with LibreOffice's value, or
// differs where it names its difference.
void ExpectAgreement(const std::vector<const InteropCase*>& cases, engine::Workbook& ours,
                     const engine::Workbook& theirs) {
    ours.Calculate();
    const engine::Sheet& theirCalc = *theirs.FindSheet("Calc");
    const engine::Sheet& ourCalc = *ours.FindSheet("Calc");
    for (size_t i = 0; i < cases.size(); ++i) {
        const InteropCase& c = *cases[i];
        SCOPED_TRACE(std::string("=") + c.formula);
        const engine::CellAddress cell{static_cast<int32_t>(i + 1), 1};
        const Value& mine = ourCalc.CachedValue(cell);
        const Value& libreOffice = theirCalc.CachedValue(cell);
        EXPECT_TRUE(ourCalc.KeptReason(cell).empty()) << "kept: " << ourCalc.KeptReason(cell);
        EXPECT_FALSE(libreOffice == Value::Number(-1)) << "LibreOffice did not calculate it";
        const std::string values = "ours " + engine::DescribeValue(mine) + ", LibreOffice " +
                                   engine::DescribeValue(libreOffice);
        if (*c.difference == '\0') {
            EXPECT_TRUE(Agree(mine, libreOffice)) << values;
        } else {
            EXPECT_FALSE(Agree(mine, libreOffice))
                << c.difference << " no longer differs: " << values;
        }
    }
}

std::vector<const InteropCase*> CasesOf(
    std::initializer_list<std::span<const InteropCase>> tables) {
    std::vector<const InteropCase*> cases;
    for (const std::span<const InteropCase> table : tables) {
        for (const InteropCase& c : table) {
            cases.push_back(&c);
        }
    }
    return cases;
}

TEST(FunctionInterop, TextDateAndNumberTextValuesAgreeWithLibreOffice) {
    const std::vector<const InteropCase*> cases = CasesOf({kText, kNumberTexts, kDates});
    const std::vector<const InteropCase*> cases1904 = CasesOf({kDates1904});
    testing::TempFolder folder;
    testing::LibreOffice office(folder / "profile");
    ASSERT_TRUE(office.Found()) << "LibreOffice (soffice) is not installed; run tools/install-deps";
    const std::filesystem::path made = folder / "made";
    std::filesystem::create_directories(made);
    testing::WriteBytes(made / "functions.xlsx", testing::MakeZip(InteropWorkbook(cases)));
    testing::WriteBytes(made / "dates1904.xlsx", testing::MakeZip(InteropWorkbook(
                                                     cases1904, R"(<workbookPr date1904="1"/>)")));
    const std::filesystem::path saved = folder / "saved";
    std::filesystem::create_directories(saved);
    const testing::CommandResult converted =
        office.Convert({made / "functions.xlsx", made / "dates1904.xlsx"}, "xlsx", saved);
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    {
        SCOPED_TRACE("the 1900 system");
        auto ours = ReadWorkbook(made / "functions.xlsx");
        ExpectAgreement(cases, *ours, *ReadWorkbook(saved / "functions.xlsx"));
    }
    {
        SCOPED_TRACE("the 1904 system");
        auto ours = ReadWorkbook(made / "dates1904.xlsx");
        auto theirs = ReadWorkbook(saved / "dates1904.xlsx");
        EXPECT_EQ(theirs->Dates(), engine::DateSystem::Days1904);
        ExpectAgreement(cases1904, *ours, *theirs);
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
