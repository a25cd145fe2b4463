// A workbook that LibreOffice calculated and saved, with functions our engine does not
// have, defined names, array formulas (one over several cells) and a circular reference,
// recalculated by us: every formula either keeps LibreOffice's value or gets ours, and ours agree
// with LibreOffice's.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "InteropSupport.h"
#include "PackageBuilder.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/Recalculation.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using engine::Value;

// Data: A1:A3 = 1, 2, 3; B1:B3 = a, b, c; B5 = 10. Calc's formulas, each saved with a
// wrong value so that LibreOffice's own can be told from it, and whether ours computes
// it. Names: total = Data!$B$5, data = Data!$A$1:$A$3, rate = 0.5, and Calc's own local
// = Data!$A$2.
struct CalcCell {
    const char* cell;
    const char* formula;  // as the file holds it: XML-escaped, no "="
    bool array;           // a single-cell array formula
    bool computed;        // by our engine; else kept
};

const CalcCell kCalcCells[] = {
    {"A1", "VLOOKUP(2,Data!A1:B3,2,FALSE())", false, true},
    {"A2", "INDEX(Data!A1:A3,2)", false, true},
    {"A3", "MATCH(3,Data!A1:A3,0)", false, true},
    {"A4", "SUMPRODUCT(Data!A1:A3,Data!A1:A3)", false, true},
    {"A5", "COUNTIF(Data!A1:A3,\"&gt;1\")", false, true},
    {"A6", "STDEV(Data!A1:A3)", false, true},
    {"A7", "TEXT(Data!A1,\"0.00\")", false, true},
    {"A8", "CONCATENATE(\"x\",Data!A1)", false, true},
    {"A9", "UPPER(Data!B1)", false, true},
    {"A10", "LEN(\"hello\")", false, true},
    {"A11", "TODAY()", false, true},
    {"A12", "RAND()&lt;1", false, true},
    {"A13", "total*2", false, true},
    {"A14", "SUM(data)", false, true},
    {"A15", "rate*4", false, true},
    {"A16", "local+1", false, true},
    {"A17", "SUM(Data!A1:A3*2)", true, true},
    {"A18", "SUM(Data!1:1048576)", false, true},
    {"A19", "SUM(Data!A:A)", false, true},
    {"A20", "nosuch*2", false, false},
    {"A21", "A1&amp;\"!\"", false, true},
    {"A22", "SUMPRODUCT((Data!A1:A3&gt;1)*Data!A1:A3)", false, true},
    {"A23", "SUM(IF(Data!A1:A3&gt;1,Data!A1:A3,0))", true, true},
    {"A24", "B2*2", false, true},
    {"A25", "C1*2", false, false},
    {"A26", "A2+A3", false, true},
    {"A27", "A4+A6+A10", false, true},
    {"C1", "C2+1", false, false},
    {"C2", "C1+1", false, false},
};

testing::NamedTexts CalculationWorkbook() {
    // The cells by (row, column), so that rows and cells come in order.
    std::map<std::pair<int32_t, int32_t>, std::string> cellTable;
    for (const CalcCell& c : kCalcCells) {
        const engine::CellAddress cell = engine::ParseRangeAddress(c.cell)->first;
        cellTable[{cell.row, cell.column}] =
            std::string("<c r=\"") + c.cell + "\"><f" +
            (c.array ? std::string(" t=\"array\" ref=\"") + c.cell + "\"" : "") + ">" + c.formula +
            "</f><v>-1</v></c>";
    }
    // A multi-cell array formula over B1:B3, its values saved wrong too.
    cellTable[{1, 2}] = R"(<c r="B1"><f t="array" ref="B1:B3">Data!A1:A3*10</f><v>-1</v></c>)";
    cellTable[{2, 2}] = R"(<c r="B2"><v>-1</v></c>)";
    cellTable[{3, 2}] = R"(<c r="B3"><v>-1</v></c>)";
    std::string cells;
    int32_t row = 0;
    for (const auto& [position, text] : cellTable) {
        if (position.first != row) {
            cells += (row == 0 ? "" : "</row>") + std::string("<row r=\"") +
                     std::to_string(position.first) + "\">";
            row = position.first;
        }
        cells += text;
    }
    cells += "</row>";
    return testing::PackageBuilder()
        .WorkbookTail(
            R"(<definedNames><definedName name="total">Data!$B$5</definedName>)"
            R"(<definedName name="data">Data!$A$1:$A$3</definedName><definedName name="rate">0.5</definedName>)"
            R"(<definedName name="local" localSheetId="1">Data!$A$2</definedName></definedNames>)"
            R"(<calcPr/>)")
        .AddWorksheet(
            "Data",
            testing::WorksheetXml(
                R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t>a</t></is></c></row>)"
                R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2" t="inlineStr"><is><t>b</t></is></c></row>)"
                R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3" t="inlineStr"><is><t>c</t></is></c></row>)"
                R"(<row r="5"><c r="B5"><v>10</v></c></row>)"))
        .AddWorksheet("Calc", testing::WorksheetXml(cells))
        .Parts();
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

std::string DefinedNamesOf(const std::filesystem::path& file) {
    const std::string text = Package::Open(file).ReadPart("xl/workbook.xml");
    const size_t begin = text.find("<definedNames");
    const size_t end = text.find("</definedNames>");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin);
}

TEST(XlsxRecalcInterop, LibreOfficeValuesAreKeptOrMatched) {
    testing::TempFolder folder;
    testing::LibreOffice office(folder / "profile");
    ASSERT_TRUE(office.Found()) << "LibreOffice (soffice) is not installed; run tools/install-deps";
    std::filesystem::create_directories(folder / "made");
    testing::WriteBytes(folder / "made" / "calc.xlsx", testing::MakeZip(CalculationWorkbook()));
    const std::filesystem::path saved = folder / "saved";
    std::filesystem::create_directories(saved);
    const testing::CommandResult converted =
        office.Convert({folder / "made" / "calc.xlsx"}, "xlsx", saved);
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    const std::filesystem::path theirsFile = saved / "calc.xlsx";
    ASSERT_TRUE(std::filesystem::exists(theirsFile)) << converted.output;

    const std::filesystem::path oursFile = folder / "ours.xlsx";
    const RecalculationSummary summary = RecalculateWorkbookFile(theirsFile, oursFile);
    auto theirs = ReadWorkbook(theirsFile);
    auto ours = ReadWorkbook(oursFile);
    const engine::Sheet& theirCalc = *theirs->FindSheet("Calc");
    engine::Sheet& ourCalc = *ours->FindSheet("Calc");
    // LibreOffice computed its own values (none is the -1 saved).
    EXPECT_EQ(theirCalc.CachedValue({13, 1}), Value::Number(20));
    EXPECT_EQ(theirCalc.CachedValue({2, 2}), Value::Number(20));

    // Which formulas our engine computes: LibreOffice's file calculated once more.
    auto check = ReadWorkbook(theirsFile);
    check->Calculate();
    const engine::Sheet& checked = *check->FindSheet("Calc");
    size_t computed = 0;
    for (const CalcCell& c : kCalcCells) {
        SCOPED_TRACE(std::string(c.cell) + " =" + c.formula);
        const engine::CellAddress cell = engine::ParseRangeAddress(c.cell)->first;
        const Value& mine = ourCalc.CachedValue(cell);
        const Value& libreOffice = theirCalc.CachedValue(cell);
        EXPECT_FALSE(libreOffice == Value::Number(-1)) << "LibreOffice did not calculate it";
        EXPECT_EQ(Disagreement(mine, libreOffice), "")
            << "ours " << engine::DescribeValue(mine) << ", LibreOffice "
            << engine::DescribeValue(libreOffice);
        EXPECT_EQ(checked.KeptReason(cell).empty(), c.computed)
            << "kept: " << checked.KeptReason(cell);
        if (c.computed) {
            ++computed;
            EXPECT_FALSE(libreOffice.IsError()) << engine::DescribeValue(libreOffice);
        } else {
            EXPECT_TRUE(mine == libreOffice) << "a kept value is kept exactly";
        }
    }
    EXPECT_EQ(ourCalc.CachedValue({1, 2}), theirCalc.CachedValue({1, 2}));
    EXPECT_EQ(ourCalc.CachedValue({3, 2}), Value::Number(30));

    EXPECT_EQ(summary.formulas, std::size(kCalcCells) + 1);
    EXPECT_EQ(summary.Recalculated(), computed + 1);  // and the array formula of B1:B3
    // A formula reading a kept one counts under its reason: A25 under the cycle.
    const std::vector<std::pair<std::string, size_t>> reasons = {{"circular reference", 3},
                                                                 {"unknown name nosuch", 1}};
    EXPECT_EQ(summary.keptReasons, reasons);

    const std::string oursWorkbook = Package::Open(oursFile).ReadPart("xl/workbook.xml");
    EXPECT_NE(oursWorkbook.find("fullCalcOnLoad=\"1\""), std::string::npos) << oursWorkbook;
    EXPECT_FALSE(DefinedNamesOf(theirsFile).empty());
    EXPECT_EQ(DefinedNamesOf(oursFile), DefinedNamesOf(theirsFile));

    // LibreOffice opens our file and computes the same again.
    const std::filesystem::path again = folder / "again";
    std::filesystem::create_directories(again);
    const testing::CommandResult reopened = office.Convert({oursFile}, "xlsx", again);
    ASSERT_EQ(reopened.exitCode, 0) << reopened.output;
    auto reread = ReadWorkbook(again / "ours.xlsx");
    EXPECT_EQ(reread->FindSheet("Calc")->CachedValue({17, 1}), Value::Number(12));
    EXPECT_EQ(reread->FindSheet("Calc")->CachedValue({27, 1}), Value::Number(20));
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
