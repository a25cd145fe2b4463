// Recalculating a workbook file that holds what the engine cannot compute: those formulas
// and their readers keep their saved values byte for byte, the rest is computed (defined
// names of both scopes, array formulas, whole rows), the summary groups the reasons, and
// the saved workbook asks the spreadsheet programs to recalculate it on opening; its
// defined names stay as they were.
#include <gtest/gtest.h>

#include "XlsxTestSupport.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/Recalculation.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using engine::Value;
using testing::NamedTexts;

const std::string kDefinedNames =
    R"(<definedNames><definedName name="total">Data!$B$5</definedName>)"
    R"(<definedName name="data" hidden="0">Data!$A$1:$A$3</definedName>)"
    R"(<definedName name="rate">0.5</definedName>)"
    R"(<definedName name="local" localSheetId="2">Data!$A$2</definedName>)"
    R"(<definedName name="chartLocal" localSheetId="1">99</definedName>)"
    R"(<definedName name="_xlnm.Print_Area" localSheetId="0">Data!$A$1:$B$5</definedName>)"
    R"(</definedNames>)";

// The Data sheet of both workbooks: A1:A3 = 1, 2, 3; B1:B3 = a, b, c; B5 = 10.
const char* const kDataCells =
    R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t>a</t></is></c></row>)"
    R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2" t="inlineStr"><is><t>b</t></is></c></row>)"
    R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3" t="inlineStr"><is><t>c</t></is></c></row>)"
    R"(<row r="5"><c r="B5"><v>10</v></c></row>)";

// Sheets Data (tab 0), a chart sheet (tab 1) and Calc (tab 2), whose cells are given.
NamedTexts Workbook(const std::string& calcCells, const std::string& calcPr = "<calcPr/>") {
    return testing::PackageBuilder()
        .WorkbookTail(kDefinedNames + calcPr)
        .AddWorksheet("Data", testing::WorksheetXml(kDataCells))
        .AddChartsheet(
            "Chart1",
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetViews><sheetView workbookViewId="0"/></sheetViews></chartsheet>)")
        .AddWorksheet("Calc", testing::WorksheetXml(calcCells))
        .Parts();
}

// Calc's cells: what the engine computes (with stale saved values) and what it does not.
const std::string kCalcCells =
    R"(<row r="1"><c r="A1" t="str"><f>_xlfn.WEBSERVICE(Data!B2)</f><v>b</v></c>)"
    R"(<c r="B1"><f t="array" ref="B1:B3">Data!A1:A3*10</f><v>10</v></c>)"
    R"(<c r="C1" t="e"><f>C2+1</f><v>#VALUE!</v></c></row>)"
    R"(<row r="2"><c r="A2" t="str"><f>A1&amp;"!"</f><v>b!</v></c><c r="B2"><v>20</v></c>)"
    R"(<c r="C2" t="e"><f>C1+1</f><v>#VALUE!</v></c></row>)"
    R"(<row r="3"><c r="A3"><f>total*2</f><v>0</v></c><c r="B3"><v>30</v></c></row>)"
    R"(<row r="4"><c r="A4"><f>SUM(data)*rate</f><v>0</v></c></row>)"
    R"(<row r="5"><c r="A5"><f>local+1</f><v>0</v></c></row>)"
    R"(<row r="6"><c r="A6"><f>chartLocal+1</f><v>100</v></c></row>)"
    R"(<row r="7"><c r="A7"><f t="array" ref="A7:A7">SUM(Data!A1:A3*2)</f><v>0</v></c></row>)"
    R"(<row r="8"><c r="A8"><f>SUM(Data!1:1048576)</f><v>0</v></c></row>)"
    R"(<row r="9"><c r="A9"><f>WEBSERVICE("http://localhost/")</f><v>45000</v></c></row>)"
    R"(<row r="10"><c r="A10"><f>B2*2</f><v>40</v></c></row>)"
    R"(<row r="11"><c r="A11"><f>NOSUCH()</f></c></row>)";

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t begin = text.find(from);
    const size_t end = text.find(to, begin);
    if (begin == std::string::npos || end == std::string::npos) {
        return {};
    }
    return text.substr(begin, end + to.size() - begin);
}

TEST(XlsxKeptValues, RecalculationKeepsWhatItCannotComputeAndSaysWhy) {
    testing::TempFolder folder;
    testing::WriteBytes(folder / "in.xlsx", testing::MakeZip(Workbook(kCalcCells)));
    const RecalculationSummary summary =
        RecalculateWorkbookFile(folder / "in.xlsx", folder / "out.xlsx");
    EXPECT_EQ(summary.sheets, 2u);
    EXPECT_EQ(summary.formulas, 14u);
    EXPECT_EQ(summary.kept, 7u);
    EXPECT_EQ(summary.Recalculated(), 7u);
    const std::vector<std::pair<std::string, size_t>> reasons = {{"WEBSERVICE", 3},
                                                                 {"circular reference", 2},
                                                                 {"NOSUCH", 1},
                                                                 {"unknown name chartLocal", 1}};
    EXPECT_EQ(summary.keptReasons, reasons);

    auto result = ReadWorkbook(folder / "out.xlsx");
    const engine::Sheet& calc = *result->FindSheet("Calc");
    struct Case {
        const char* cell;
        Value value;
    };
    const Case cases[] = {
        {"A1", Value::Text("b")},
        {"A2", Value::Text("b!")},
        {"A3", Value::Number(20)},
        {"A4", Value::Number(3)},
        {"A5", Value::Number(3)},
        {"A6", Value::Number(100)},
        {"A7", Value::Number(12)},
        {"A8", Value::Number(16)},
        {"A9", Value::Number(45000)},
        {"A10", Value::Number(40)},
        {"A11", Value()},
        {"B1", Value::Number(10)},
        {"B3", Value::Number(30)},
        {"C1", Value::Error(engine::ErrorCode::Value)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(calc.CachedValue(engine::ParseRangeAddress(c.cell)->first), c.value);
    }

    Package out = Package::Open(folder / "out.xlsx");
    const std::string workbookXml = out.ReadPart("xl/workbook.xml");
    EXPECT_NE(workbookXml.find("<calcPr fullCalcOnLoad=\"1\"/>"), std::string::npos) << workbookXml;
    EXPECT_EQ(Between(workbookXml, "<definedNames>", "</definedNames>"), kDefinedNames);
    const std::string sheet = out.ReadPart("xl/worksheets/sheet2.xml");
    for (const char* kept :
         {R"(<c r="A1" t="str"><f>_xlfn.WEBSERVICE(Data!B2)</f><v>b</v></c>)",
          R"(<c r="B1"><f t="array" ref="B1:B3">Data!A1:A3*10</f><v>10</v></c>)",
          R"(<c r="A7"><f t="array" ref="A7:A7">SUM(Data!A1:A3*2)</f><v>12</v></c>)",
          R"(<c r="A11"><f>NOSUCH()</f></c>)"}) {
        EXPECT_NE(sheet.find(kept), std::string::npos) << kept << "\n" << sheet;
    }
}

TEST(XlsxKeptValues, EverySaveWithKeptValuesAsksForRecalculationOnOpening) {
    struct Case {
        const char* name;
        std::string cells;
        std::string calcPr;
        bool calculate;  // as the analysis update does before it saves
        const char* expected;
    };
    const Case cases[] = {
        {"nothing kept", R"(<row r="1"><c r="A1"><f>total+1</f><v>0</v></c></row>)",
         R"(<calcPr calcId="191029"/>)", true, R"(<calcPr calcId="191029"/>)"},
        {"kept, after a calculation", kCalcCells, R"(<calcPr calcId="191029"/>)", true,
         R"(<calcPr calcId="191029" fullCalcOnLoad="1"/>)"},
        {"kept, without calcPr", kCalcCells, "", true, R"(<calcPr fullCalcOnLoad="1"/>)"},
        {"asked already", kCalcCells, R"(<calcPr fullCalcOnLoad="true"/>)", true,
         R"(<calcPr fullCalcOnLoad="true"/>)"},
        {"read and saved, nothing computed", kCalcCells, R"(<calcPr/>)", false, "<calcPr/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto workbook = ReadWorkbookFromBytes(testing::MakeZip(Workbook(c.cells, c.calcPr)), "in");
        if (c.calculate) {
            workbook->FindSheet("Data")->SetValue({5, 2}, Value::Number(11));
            workbook->Calculate();
        }
        Package out = Package::FromBytes(WriteWorkbookToBytes(*workbook), "out");
        const std::string workbookXml = out.ReadPart("xl/workbook.xml");
        EXPECT_NE(workbookXml.find(c.expected), std::string::npos) << workbookXml;
        EXPECT_EQ(Between(workbookXml, "<definedNames>", "</definedNames>"), kDefinedNames);
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
