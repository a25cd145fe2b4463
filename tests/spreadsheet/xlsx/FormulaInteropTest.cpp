// The lookup, reference, criteria and array functions against LibreOffice: a workbook of
// cases made and calculated by our engine, saved, recalculated by LibreOffice on opening;
// every value LibreOffice computes equals ours, or the case is a known difference, listed
// in the engine's README with its reason (where the spreadsheet programs disagree the
// engine follows Excel's documented semantics).
//
// Data: A1:A5 = 1, 2, 3, 5, 8 (ascending), A6 empty; B1:B6 = apple, Banana, cherry,
// date, elder, "2"; C1:C6 = 10 ... 60; D1:D6 = TRUE, "x", #N/A, (empty), 5, "5";
// E1:E8 = 1, 2, "2", apple, Apple pie, TRUE, (empty), #DIV/0!; F1:F8 = 10 ... 80;
// G1 empty. Every case is a formula of the sheet Calc, which reads Data (another sheet).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "InteropSupport.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using engine::Value;

struct Case {
    const char* formula;
    bool differs = false;  // a known difference, in the README's table
};

const Case kLookupCases[] = {
    {"=MATCH(3,Data!A1:A5,0)"},
    {"=MATCH(4,Data!A1:A5)"},
    {"=MATCH(100,Data!A1:A5,1)"},
    {"=MATCH(0,Data!A1:A5)"},
    {"=MATCH(\"banana\",Data!B1:B5,0)"},
    {"=MATCH(\"c*\",Data!B1:B5,0)"},
    {"=MATCH(\"?ate\",Data!B1:B5,0)"},
    {"=MATCH(\"*z*\",Data!B1:B5,0)"},
    {"=MATCH(\"cz\",Data!B1:B5)"},
    {"=MATCH(\"~*\",{\"a\",\"*\"},0)", true},
    {"=MATCH(5,{8,5,3,1},-1)"},
    {"=MATCH(4,{8,5,3,1},-1)"},
    {"=MATCH(\"5\",Data!D1:D6,0)", true},
    {"=MATCH(5,Data!D1:D6,0)"},
    {"=MATCH(TRUE,Data!D1:D6,0)"},
    {"=MATCH(1,Data!A1:C2,0)", true},
    {"=MATCH(1,(Data!A1:A5>1)*1,0)"},
    {"=MATCH(8,Data!A:A,0)"},
    {"=MATCH(Data!G1,Data!A1:A6,0)"},
    {"=MATCH(Data!D3,Data!A1:A5,0)"},
    {"=VLOOKUP(3,Data!A1:C5,3,FALSE)"},
    {"=VLOOKUP(4,Data!A1:C5,2)"},
    {"=VLOOKUP(4,Data!A1:C5,2,FALSE)"},
    {"=VLOOKUP(3,Data!A1:C5,4,FALSE)", true},
    {"=VLOOKUP(3,Data!A1:C5,0)"},
    {"=VLOOKUP(3,Data!A:C,3,FALSE)"},
    {"=VLOOKUP(\"b*\",Data!B1:C5,2,FALSE)"},
    {"=VLOOKUP(\"CHERRY\",Data!B1:C5,2,FALSE)"},
    {"=VLOOKUP(2,Data!A1:D6,4,FALSE)"},
    {"=VLOOKUP(3,Data!A1:D6,4,FALSE)"},
    {"=VLOOKUP(5,Data!A1:D6,4,FALSE)"},
    {"=VLOOKUP(2,Data!A1:C5,2,TRUE)&\"!\""},
    {"=HLOOKUP(2,{1,2,3;\"a\",\"b\",\"c\"},2,FALSE)"},
    {"=HLOOKUP(\"apple\",Data!B1:C5,3,FALSE)"},
    {"=HLOOKUP(\"cherry\",Data!B1:C5,1,FALSE)"},
    {"=LOOKUP(4,Data!A1:A5,Data!C1:C5)"},
    {"=LOOKUP(4,Data!A1:C5)"},
    {"=LOOKUP(\"c\",{\"a\",\"b\",\"d\"})"},
    {"=LOOKUP(0,Data!A1:A5,Data!C1:C5)"},
    {"=LOOKUP(100,Data!A1:A5,Data!B1:B5)"},
};

const Case kReferenceCases[] = {
    {"=INDEX(Data!C1:C5,4)"},
    {"=INDEX(Data!A1:C5,2,3)"},
    {"=INDEX(Data!A1:C1,3)"},
    {"=SUM(INDEX(Data!A1:C5,0,3))"},
    {"=SUM(INDEX(Data!A1:C5,2,0))"},
    {"=INDEX(Data!A1:C5,6,1)", true},
    {"=INDEX(Data!A1:A5,-1)"},
    {"=INDEX({1,2;3,4},2,2)"},
    {"=INDEX(Data!A:A,3)"},
    {"=ROW(INDEX(Data!A1:C5,2,3))*10+COLUMN(INDEX(Data!A1:C5,2,3))"},
    {"=SUM(OFFSET(Data!A1,1,0,3))"},
    {"=OFFSET(Data!A1,2,2)"},
    {"=SUM(OFFSET(Data!A1:A2,0,2,2,1))"},
    {"=OFFSET(Data!A1,-1,0)", true},
    {"=ROWS(OFFSET(Data!A1,0,0,4,2))+COLUMNS(OFFSET(Data!A1,0,0,4,2))"},
    {"=CHOOSE(2,\"a\",\"b\",\"c\")"},
    {"=SUM(CHOOSE(1,Data!A1:A5,Data!C1:C5))"},
    {"=CHOOSE(4,1,2,3)"},
    {"=CHOOSE(1.9,\"x\",\"y\")"},
    {"=ROW()*100+COLUMN()"},
    {"=ROW(Data!C3:D9)+ROWS(Data!C3:D9)*100+COLUMNS(Data!A:C)*10000"},
    {"=ROWS({1;2;3})+COLUMNS({1,2})"},
    {"=INDIRECT(\"Data!A2\")"},
    {"=SUM(INDIRECT(\"Data!A1:B2\"))"},
    {"=INDIRECT(\"'Data'!R2C3\",FALSE)"},
    {"=SUM(INDIRECT(\"Data!C:C\"))"},
    {"=INDIRECT(\"Nowhere!A1\")"},
    {"=INDIRECT(\"Data!A0\")"},
};

const Case kCriteriaCases[] = {
    {"=COUNTIF(Data!E1:E8,2)"},
    {"=COUNTIF(Data!E1:E8,\"2\")"},
    {"=COUNTIF(Data!E1:E8,\">1\")"},
    {"=COUNTIF(Data!E1:E8,\"<>2\")"},
    {"=COUNTIF(Data!E1:E8,\"apple\")"},
    {"=COUNTIF(Data!E1:E8,\"APPLE*\")"},
    {"=COUNTIF(Data!E1:E8,\"a?ple\")"},
    {"=COUNTIF(Data!E1:E8,\"*\")", true},
    {"=COUNTIF(Data!E1:E8,\"\")"},
    {"=COUNTIF(Data!E1:E8,\"=\")"},
    {"=COUNTIF(Data!E1:E8,\"<>\")"},
    {"=COUNTIF(Data!E1:E8,Data!G1)"},
    {"=COUNTIF(Data!E1:E8,TRUE)", true},
    {"=COUNTIF(Data!E1:E8,\"TRUE\")", true},
    {"=COUNTIF(Data!E1:E8,\"#DIV/0!\")"},
    {"=COUNTIF(Data!E1:E8,\">=b\")"},
    {"=COUNTIF(Data!E1:E8,\"<b\")"},
    {"=COUNTIF(Data!E1:E8,\"~*\")"},
    {"=COUNTIF(Data!F:F,\">35\")"},
    {"=COUNTIF(Data!E:E,\"\")"},
    {"=SUMIF(Data!E1:E8,\">0\",Data!F1:F8)", true},
    {"=SUMIF(Data!E1:E8,\"apple*\",Data!F1:F8)"},
    {"=SUMIF(Data!E1:E8,\"apple*\",Data!F1)"},
    {"=SUMIF(Data!F1:F8,\">=50\")"},
    {"=SUMIF(Data!F1:F8,\">0\",Data!E1:E8)"},
    {"=SUMIF(Data!E:E,\"apple*\",Data!F:F)"},
    {"=SUMIF(Data!E1:E8,\"<>apple\",Data!F1:F8)"},
    {"=AVERAGEIF(Data!F1:F8,\">100\")"},
    {"=AVERAGEIF(Data!E1:E8,\"<3\",Data!F1:F8)", true},
    {"=SUMIFS(Data!F1:F8,Data!E1:E8,\"<>apple\",Data!F1:F8,\">30\")"},
    {"=SUMIFS(Data!F1:F8,Data!E1:E7,1)"},
    {"=SUMIFS(Data!F:F,Data!E:E,2)"},
    {"=COUNTIFS(Data!E1:E8,\"*\",Data!F1:F8,\"<50\")", true},
    {"=AVERAGEIFS(Data!F1:F8,Data!E1:E8,\"<>\",Data!F1:F8,\"<=30\")"},
    {"=MAXIFS(Data!F1:F8,Data!E1:E8,\"<>\")"},
    {"=MINIFS(Data!F1:F8,Data!E1:E8,\"apple*\")"},
    {"=MAXIFS(Data!F1:F8,Data!E1:E8,\"zzz\")"},
    {"=COUNTBLANK(Data!E1:E9)"},
    {"=COUNTBLANK(Data!A1:D6)"},
    {"=SUM(COUNTIF(Data!E1:E8,{\"apple\",\"2\"}))"},
};

const Case kArrayCases[] = {
    {"=SUM({1,2;3,4})"},
    {"=SUM({1,2;3,4}*2)"},
    {"=SUM(ABS({-1,2}))"},
    {"=SUMPRODUCT({1,2,3},{4,5,6})"},
    {"=SUMPRODUCT(Data!A1:A3,{1;0;1})"},
    {"=SUMPRODUCT((Data!E1:E8=\"apple\")*Data!F1:F8)"},
    {"=MAX({-1.5,3,2})"},
    {"=SUM(Data!A1:A3 Data!A2:C2)"},
    {"=SUM(Data!A1:C3 Data!C1:C3)"},
    {"=Data!A1:A2 Data!C1:C2", true},
    {"=SUM(Data!A:A Data!3:3)"},
};

struct Family {
    const char* name;
    std::span<const Case> cases;
};

const Family kFamilies[] = {
    {"lookup", kLookupCases},
    {"reference", kReferenceCases},
    {"criteria", kCriteriaCases},
    {"arrays", kArrayCases},
};

void FillData(engine::Sheet& data) {
    const char* fruit[] = {"apple", "Banana", "cherry", "date", "elder", "2"};
    const double sorted[] = {1, 2, 3, 5, 8};
    const Value d[] = {
        Value::Boolean(true), Value::Text("x"), Value::Error(engine::ErrorCode::NA), Value(),
        Value::Number(5),     Value::Text("5")};
    for (int32_t i = 0; i < 6; ++i) {
        if (i < 5) {
            data.SetValue({i + 1, 1}, Value::Number(sorted[i]));
        }
        data.SetValue({i + 1, 2}, Value::Text(fruit[i]));
        data.SetValue({i + 1, 3}, Value::Number(10.0 * (i + 1)));
        data.SetValue({i + 1, 4}, d[i]);
    }
    const Value e[] = {Value::Number(1),
                       Value::Number(2),
                       Value::Text("2"),
                       Value::Text("apple"),
                       Value::Text("Apple pie"),
                       Value::Boolean(true),
                       Value(),
                       Value::Error(engine::ErrorCode::Div0)};
    for (int32_t i = 0; i < 8; ++i) {
        data.SetValue({i + 1, 5}, e[i]);
        data.SetValue({i + 1, 6}, Value::Number(10.0 * (i + 1)));
    }
}

// Empty when the values agree: numbers within 1e-12 relative, everything else exactly.
std::string Disagreement(const Value& ours, const Value& theirs) {
    if (ours.IsNumber() && theirs.IsNumber()) {
        const double a = ours.AsNumber();
        const double b = theirs.AsNumber();
        const double scale = std::max(std::abs(a), std::abs(b));
        return a == b || std::abs(a - b) <= 1e-12 * scale ? "" : "numbers differ";
    }
    return ours == theirs ? "" : "values differ";
}

std::string ReadmeText() {
    std::ifstream in(testing::SourceFolder() / "src" / "spreadsheet" / "engine" / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FormulaInterop, LookupReferenceCriteriaAndArraysAgreeWithLibreOffice) {
    testing::TempFolder folder;
    testing::LibreOffice office(folder / "profile");
    ASSERT_TRUE(office.Found()) << "LibreOffice (soffice) is not installed; run tools/install-deps";

    engine::Workbook book;
    engine::Sheet& data = book.AddSheet("Data");
    engine::Sheet& calc = book.AddSheet("Calc");
    FillData(data);
    int32_t row = 1;
    for (const Family& family : kFamilies) {
        for (const Case& c : family.cases) {
            ASSERT_FALSE(calc.SetFormula({row++, 1}, c.formula).has_value()) << c.formula;
        }
    }
    // A multi-cell array formula the engine computes and writes as one.
    ASSERT_FALSE(calc.SetArrayFormula({{1, 3}, {3, 4}}, "=Data!A1:A3*Data!E1:F1").has_value());
    book.Calculate();
    std::filesystem::create_directories(folder / "made");
    const std::filesystem::path made = folder / "made" / "cases.xlsx";
    WriteWorkbook(book, made);

    const std::filesystem::path saved = folder / "saved";
    std::filesystem::create_directories(saved);
    const testing::CommandResult converted = office.Convert({made}, "xlsx", saved);
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    auto theirs = ReadWorkbook(saved / "cases.xlsx");
    const engine::Sheet& theirCalc = *theirs->FindSheet("Calc");

    const std::string readme = ReadmeText();
    row = 1;
    for (const Family& family : kFamilies) {
        for (const Case& c : family.cases) {
            SCOPED_TRACE(std::string(family.name) + ": " + c.formula);
            const engine::CellAddress cell{row++, 1};
            const Value& ours = calc.CachedValue(cell);
            const Value& libreOffice = theirCalc.CachedValue(cell);
            EXPECT_EQ(calc.KeptReason(cell), "");
            if (c.differs) {
                EXPECT_NE(Disagreement(ours, libreOffice), "")
                    << "no longer differs: " << engine::DescribeValue(ours);
                EXPECT_NE(readme.find(std::string("`") + c.formula + "`"), std::string::npos)
                    << "not in the README's table of differences";
            } else {
                EXPECT_EQ(Disagreement(ours, libreOffice), "")
                    << "ours " << engine::DescribeValue(ours) << ", LibreOffice "
                    << engine::DescribeValue(libreOffice);
            }
        }
    }
    for (int32_t r = 1; r <= 3; ++r) {
        for (int32_t column = 3; column <= 4; ++column) {
            SCOPED_TRACE(engine::FormatCellAddress({r, column}));
            EXPECT_EQ(calc.CachedValue({r, column}), theirCalc.CachedValue({r, column}));
            EXPECT_EQ(calc.CachedValue({r, column}),
                      Value::Number(data.CachedValue({r, 1}).AsNumber() *
                                    data.CachedValue({1, column + 2}).AsNumber()));
        }
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
