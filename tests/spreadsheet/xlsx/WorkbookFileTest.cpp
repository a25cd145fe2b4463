// Reading workbooks into the model and writing them back: what is read, what a save
// changes and what it leaves as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "WorkbookFixtures.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using engine::CellAddress;
using engine::Value;
using testing::FixtureWorkbookParts;
using testing::MakeZip;

std::unique_ptr<engine::Workbook> ReadFixture() {
    return ReadWorkbookFromBytes(MakeZip(FixtureWorkbookParts()), "fixture.xlsx");
}

std::string PartOf(const std::vector<uint8_t>& bytes, const std::string& name) {
    return Package::FromBytes(bytes, "saved.xlsx").ReadPart(name);
}

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(XlsxRead, CellsValuesFormulasAndStyles) {
    auto workbook = ReadFixture();
    ASSERT_EQ(workbook->SheetCount(), 2u);
    engine::Sheet& sheet = workbook->SheetAt(0);
    EXPECT_EQ(sheet.Name(), "Sheet1");
    EXPECT_EQ(workbook->SheetAt(1).Name(), "Data & more");
    EXPECT_FALSE(workbook->SheetAt(1).Visible());
    EXPECT_EQ(workbook->Calculation(), engine::CalculationMode::Automatic);

    struct Case {
        const char* cell;
        Value value;
        const char* formula;
        uint32_t style;
    };
    const Case cases[] = {
        {"A1", Value::Text("Sample"), "", 1},
        {"B1", Value::Text("rich text"), "", 0},
        {"C1", Value::Text("inline"), "", 0},
        {"D1", Value::Boolean(true), "", 0},
        {"E1", Value::Error(engine::ErrorCode::Div0), "", 0},
        {"B2", Value::Number(2), "=A2*2", 0},
        {"B3", Value::Number(4), "=A3*2", 0},
        {"B4", Value::Number(6), "=A4*2", 0},
        {"D2", Value::Number(-2.5e-3), "", 2},
        {"D3", Value::Number(1e20), "", 0},
        {"D4", Value(), "", 2},
        {"C4", Value::Number(0.30000000000000004), "=SUM(C2:C3)", 0},
        {"E4", Value::Text("rich textx"), "=B1&\"x\"", 0},
        {"F2", Value::Number(10), "=A2:A4*10", 0},
        {"F3", Value::Number(20), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const CellAddress cell = engine::ParseRangeAddress(c.cell)->first;
        EXPECT_EQ(sheet.CachedValue(cell), c.value)
            << engine::DescribeValue(sheet.CachedValue(cell));
        EXPECT_EQ(sheet.FormulaText(cell), c.formula);
        EXPECT_EQ(sheet.Style(cell), c.style);
    }
    // The second sheet uses a prefix for its namespace and no cell references.
    EXPECT_EQ(workbook->SheetAt(1).CachedValue({1, 1}), Value::Number(7));
    EXPECT_EQ(workbook->SheetAt(1).CachedValue({1, 2}), Value::Text("Sample"));
}

TEST(XlsxRead, ChartSeriesAndAxes) {
    auto workbook = ReadFixture();
    const std::vector<engine::Chart>& charts = workbook->SheetAt(0).Charts();
    ASSERT_EQ(charts.size(), 1u);
    const engine::Chart& chart = charts[0];
    EXPECT_EQ(chart.kind, engine::ChartKind::Scatter);
    EXPECT_EQ(chart.title, "Time domain");
    ASSERT_EQ(chart.series.size(), 2u);
    EXPECT_EQ(chart.series[0].name, "Stimulus");
    EXPECT_EQ(chart.series[0].xValues, (engine::SheetArea{"Sheet1", 2, 1, 4, 1}));
    EXPECT_EQ(chart.series[0].values, (engine::SheetArea{"Sheet1", 2, 3, 4, 3}));
    EXPECT_EQ(chart.series[1].values, (engine::SheetArea{"Sheet1", 2, 4, 4, 4}));
    EXPECT_EQ(chart.series[0].cachedXValues, (std::vector<double>{1, 2, 3}));

    const engine::Axis& x = chart.categoryAxis;
    EXPECT_FALSE(x.MinimumScaleIsAuto());
    EXPECT_EQ(x.FixedMinimumScale(), 0);
    EXPECT_EQ(x.FixedMaximumScale(), 1000);
    EXPECT_EQ(x.FixedMajorUnit(), 250);
    EXPECT_TRUE(x.MinorUnitIsAuto());
    EXPECT_FALSE(x.IsLogarithmic());
    const engine::Axis& y = chart.valueAxis;
    EXPECT_TRUE(y.IsLogarithmic());
    EXPECT_TRUE(y.ReversePlotOrder());
    // Where the axes cross is written in the crossing axis's element: the x element's
    // crossesAt -2 is a point on the y axis, the y element's "max" one on the x axis.
    EXPECT_EQ(y.Crosses(), engine::kAxisCrossesCustom);
    EXPECT_EQ(y.CrossesAt(), -2);
    EXPECT_EQ(x.Crosses(), engine::kAxisCrossesMaximum);
}

// The cell table is read without a document: the XML forms it may use.
TEST(XlsxRead, CellTableXmlForms) {
    struct Case {
        const char* name;
        const char* cells;
        Value expected;  // of A1
    };
    const Case cases[] = {
        {"entities in an inline string",
         R"(<c r="A1" t="inlineStr"><is><t>a&lt;b &amp; &#233;&#x20AC;</t></is></c>)",
         Value::Text("a<b & \xC3\xA9\xE2\x82\xAC")},
        {"rich inline string without its phonetic run",
         R"(<c r="A1" t="inlineStr"><is><r><rPr><b/></rPr><t>ri</t></r><r><t xml:space="preserve">ch </t></r><rPh sb="0" eb="1"><t>x</t></rPh></is></c>)",
         Value::Text("rich ")},
        {"comment and whitespace around cells",
         "<!-- note -->\n  <c r=\"A1\" >\n <v> 2.5 </v>\n</c>\n", Value::Number(2.5)},
        {"single-quoted attributes and an extension",
         "<c r='A1' t='b'><v>0</v><extLst><ext uri='x'/></extLst></c>", Value::Boolean(false)},
        {"CDATA text", "<c r=\"A1\" t=\"str\"><f><![CDATA[\"<\"&\"x\"]]></f><v>&lt;x</v></c>",
         Value::Text("<x")},
        {"escapes in an inline string",
         R"(<c r="A1" t="inlineStr"><is><t>a_x0001_b_x000d__x005F_x0041_ _xD83D__xDE00_</t></is></c>)",
         Value::Text("a\x01"
                     "b\r_x0041_ \xF0\x9F\x98\x80")},
        {"what only looks like an escape stays",
         R"(<c r="A1" t="inlineStr"><is><t>_x12_ _x12G4_ _xD83D_ _X0041_ _x0041</t></is></c>)",
         Value::Text("_x12_ _x12G4_ _xD83D_ _X0041_ _x0041")},
        {"escapes in a formula's text", R"(<c r="A1" t="str"><f>CHAR(7)</f><v>_x0007_</v></c>)",
         Value::Text("\x07")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheet =
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">)" +
            std::string(c.cells) + "</row></sheetData></worksheet>";
        auto workbook =
            ReadWorkbookFromBytes(MakeZip(testing::WithPart(testing::MinimalWorkbookParts(),
                                                            "xl/worksheets/sheet1.xml", sheet)),
                                  "forms.xlsx");
        EXPECT_EQ(workbook->SheetAt(0).CachedValue({1, 1}), c.expected)
            << engine::DescribeValue(workbook->SheetAt(0).CachedValue({1, 1}));
    }
    const char* malformed[] = {
        R"(<c r="A1"><v>1</c>)",
        R"(<c r="A1"><v>&unknown;</v></c>)",
        R"(<c r="A1 t="s"><v>0</v></c>)",
        R"(<c r="A1"><v>1</v>)",
    };
    for (const char* cells : malformed) {
        SCOPED_TRACE(cells);
        const std::string sheet =
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">)" +
            std::string(cells) + "</row></sheetData></worksheet>";
        try {
            ReadWorkbookFromBytes(MakeZip(testing::WithPart(testing::MinimalWorkbookParts(),
                                                            "xl/worksheets/sheet1.xml", sheet)),
                                  "bad.xlsx");
            ADD_FAILURE() << "read";
        } catch (const XlsxError& error) {
            EXPECT_TRUE(Contains(
                error.what(), "bad.xlsx: the part xl/worksheets/sheet1.xml is not well-formed XML"))
                << error.what();
        }
    }
}

// A sheet as another program writes a filled-down column: every formula on its own.
std::vector<uint8_t> UnsharedFormulasWorkbook() {
    std::string rows;
    for (int row = 1; row <= 6; ++row) {
        const std::string r = std::to_string(row);
        // B: copies all the way down; C: a running sum; D: a copy broken at row 4 by
        // another formula; E: a relative reference that does not move (not a copy).
        const std::string d = row == 4 ? "A4*3" : "A" + r + "*2";
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c><c r=\"B" + r +
                "\"><f>A" + r + "+$A$1</f><v></v></c><c r=\"C" + r + "\"><f>SUM($A$1:A" + r +
                ")</f><v></v></c><c r=\"D" + r + "\"><f>" + d + "</f><v></v></c><c r=\"E" + r +
                "\"><f>A1</f><v></v></c></row>";
    }
    const std::string sheet =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
        rows + "</sheetData></worksheet>";
    return MakeZip(
        testing::WithPart(testing::MinimalWorkbookParts(), "xl/worksheets/sheet1.xml", sheet));
}

TEST(XlsxRead, FormulasCopiedDownOneByOneShareOneTreeAndAreWrittenShared) {
    auto workbook = ReadWorkbookFromBytes(UnsharedFormulasWorkbook(), "unshared.xlsx");
    engine::Sheet& sheet = workbook->SheetAt(0);
    std::map<std::pair<int32_t, int32_t>, const void*> trees;
    sheet.ForEachCell([&](const engine::CellView& cell) {
        trees[{cell.Address().row, cell.Address().column}] = cell.SharedFormulaId();
    });
    auto tree = [&](int32_t row, int32_t column) { return trees[{row, column}]; };
    for (int32_t row = 2; row <= 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(tree(row, 2), tree(1, 2));
        EXPECT_EQ(tree(row, 3), tree(1, 3));
        EXPECT_NE(tree(row, 5), tree(row - 1, 5));  // =A1 everywhere is no copy
    }
    EXPECT_EQ(tree(3, 4), tree(1, 4));
    EXPECT_NE(tree(4, 4), tree(3, 4));
    EXPECT_NE(tree(5, 4), tree(4, 4));
    EXPECT_EQ(tree(6, 4), tree(5, 4));
    EXPECT_EQ(sheet.FormulaText({6, 2}), "=A6+$A$1");
    EXPECT_EQ(sheet.FormulaText({6, 3}), "=SUM($A$1:A6)");
    EXPECT_EQ(sheet.FormulaText({6, 5}), "=A1");

    workbook->Calculate();
    const std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);
    const std::string xml = PartOf(saved, "xl/worksheets/sheet1.xml");
    for (const char* piece :
         {R"(<c r="B1"><f t="shared" ref="B1:B6" si="0">A1+$A$1</f>)",
          R"(<c r="C1"><f t="shared" ref="C1:C6" si="1">SUM($A$1:A1)</f>)",
          R"(<c r="D1"><f t="shared" ref="D1:D3" si="2">A1*2</f>)", R"(<c r="D4"><f>A4*3</f>)",
          R"(<c r="D6"><f t="shared" si="3"/>)", R"(<c r="E6"><f>A1</f>)"}) {
        EXPECT_TRUE(Contains(xml, piece)) << piece << "\n" << xml;
    }
    auto reread = ReadWorkbookFromBytes(saved, "saved.xlsx");
    for (int32_t row = 1; row <= 6; ++row) {
        for (int32_t column = 2; column <= 5; ++column) {
            SCOPED_TRACE(engine::FormatCellAddress({row, column}));
            EXPECT_EQ(reread->SheetAt(0).FormulaText({row, column}),
                      sheet.FormulaText({row, column}));
            EXPECT_EQ(reread->SheetAt(0).CachedValue({row, column}),
                      sheet.CachedValue({row, column}));
        }
    }
    EXPECT_EQ(reread->SheetAt(0).CachedValue({6, 3}), Value::Number(21));
}

// Shared formulas filled down a column are stored a run at a time: what comes between and
// around the cells of a run must end as storing the cells one by one in file order does.
TEST(XlsxRead, SharedFormulaRunsEndAsTheirCellsOneByOne) {
    struct Expected {
        const char* cell;
        const char* formula;  // "" for a constant
        Value value;
        const char* treeOf;  // the cell whose parsed formula it shares; nullptr: its own
        uint32_t style = 0;
    };
    struct Case {
        const char* name;
        std::string rows;
        std::vector<Expected> cells;
    };
    auto f = [](const char* cell, const char* formula, double value, const char* treeOf,
                uint32_t style = 0) {
        return Expected{cell, formula, Value::Number(value), treeOf, style};
    };
    const char* master = R"(<c r="B1"><f t="shared" ref="B1:B9" si="0">A1*2</f><v>1</v></c>)";
    auto follower = [](const char* cell, int value, const char* extra = "") {
        return "<c r=\"" + std::string(cell) + "\"" + extra + "><f t=\"shared\" si=\"0\"/><v>" +
               std::to_string(value) + "</v></c>";
    };
    auto row = [](int number, const std::string& cells) {
        return "<row r=\"" + std::to_string(number) + "\">" + cells + "</row>";
    };
    const std::string gap = row(1, master) + row(2, follower("B2", 2)) +
                            row(3, follower("B3", 3, " s=\"2\"")) + row(5, follower("B5", 5)) +
                            row(6, "<c r=\"B6\"><v>99</v></c>") +
                            row(7, "<c r=\"B7\"><f>A7+1</f><v>7</v></c>") +
                            row(8, follower("B8", 8)) + row(9, follower("B9", 9));
    const std::string twice = row(1, master) + row(2, follower("B2", 2)) +
                              row(3, follower("B3", 3) + "<c r=\"B3\"><v>30</v></c>") +
                              row(4, "<c r=\"B4\"><v>40</v></c>" + follower("B4", 4)) +
                              row(5, follower("B5", 5));
    const std::string firstRewritten = row(1, master) + row(2, follower("B2", 2)) +
                                       row(1, "<c r=\"B1\"><v>10</v></c>") +
                                       row(3, follower("B3", 3));
    const std::string acrossColumns =
        row(1, R"(<c r="B1"><f t="shared" ref="B1:C3" si="0">A1*2</f><v>1</v></c>)" +
                   follower("C1", 11)) +
        row(2, follower("B2", 2) + follower("C2", 12)) +
        row(3, follower("B3", 3) + follower("C3", 13));
    const std::string withArray =
        row(1, master) +
        row(2,
            follower("B2", 2) + R"(<c r="D2"><f t="array" ref="D2:D3">A1:A2*2</f><v>2</v></c>)") +
        row(3, follower("B3", 3) + "<c r=\"D3\"><v>4</v></c>");
    // B2 is the first cell of group 1 until the file writes it again as a cell of group 0,
    // held in column B's run; C2 then copies what B2 holds at that point.
    const std::string firstCellInARun =
        row(1, master) +
        row(2, R"(<c r="B2"><f t="shared" ref="B2:C2" si="1">A2+100</f><v>102</v></c>)" +
                   follower("B2", 2) + R"(<c r="C2"><f t="shared" si="1"/><v>12</v></c>)") +
        row(3, follower("B3", 3));
    const Case cases[] = {
        {"a gap, a constant and another formula in the column",
         gap,
         {f("B1", "=A1*2", 1, nullptr),
          f("B2", "=A2*2", 2, "B1"),
          f("B3", "=A3*2", 3, "B1", 2),
          {"B4", "", Value(), nullptr},
          f("B5", "=A5*2", 5, "B1"),
          f("B6", "", 99, nullptr),
          f("B7", "=A7+1", 7, nullptr),
          f("B8", "=A8*2", 8, "B1"),
          f("B9", "=A9*2", 9, "B1")}},
        {"cells written twice",
         twice,
         {f("B2", "=A2*2", 2, "B1"), f("B3", "", 30, nullptr), f("B4", "=A4*2", 4, "B1"),
          f("B5", "=A5*2", 5, "B1")}},
        {"the group's first cell written again as a constant",
         firstRewritten,
         {f("B1", "", 10, nullptr), f("B2", "=A2*2", 2, nullptr), f("B3", "", 3, nullptr)}},
        {"a group over two columns",
         acrossColumns,
         {f("B2", "=A2*2", 2, "B1"), f("B3", "=A3*2", 3, "B1"), f("C1", "=B1*2", 11, "B1"),
          f("C2", "=B2*2", 12, "B1"), f("C3", "=B3*2", 13, "B1")}},
        {"an array formula among the rows",
         withArray,
         {f("B2", "=A2*2", 2, "B1"), f("B3", "=A3*2", 3, "B1"), f("D2", "=A1:A2*2", 2, nullptr),
          f("D3", "", 4, nullptr)}},
        {"a group's first cell taken over by a held run",
         firstCellInARun,
         {f("B2", "=A2*2", 2, "B1"), f("C2", "=B2*2", 12, "B1"), f("B3", "=A3*2", 3, "B1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheetXml =
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
            std::string(c.rows) + "</sheetData></worksheet>";
        auto workbook =
            ReadWorkbookFromBytes(MakeZip(testing::WithPart(testing::MinimalWorkbookParts(),
                                                            "xl/worksheets/sheet1.xml", sheetXml)),
                                  "runs.xlsx");
        engine::Sheet& sheet = workbook->SheetAt(0);
        std::map<std::string, const void*> trees;
        sheet.ForEachCell([&](const engine::CellView& cell) {
            trees[engine::FormatCellAddress(cell.Address())] = cell.SharedFormulaId();
        });
        for (const Expected& e : c.cells) {
            SCOPED_TRACE(e.cell);
            const CellAddress cell = engine::ParseRangeAddress(e.cell)->first;
            EXPECT_EQ(sheet.FormulaText(cell), e.formula);
            EXPECT_EQ(sheet.CachedValue(cell), e.value)
                << engine::DescribeValue(sheet.CachedValue(cell));
            EXPECT_EQ(sheet.Style(cell), e.style);
            if (e.treeOf != nullptr) {
                EXPECT_EQ(trees[e.cell], trees[e.treeOf]);
            }
        }
    }
}

// What makes a save write a sheet's cells again: an edit, a calculation that changed a
// value, a new name of a sheet its formulas name; a calculation that changed nothing
// leaves the part as it was.
TEST(XlsxWrite, ASheetIsRewrittenWhenItsCellsOrTheirValuesChanged) {
    struct Case {
        const char* name;
        void (*change)(engine::Workbook&);
        bool rewritten;
    };
    const Case cases[] = {
        {"nothing", [](engine::Workbook&) {}, false},
        {"a calculation to the same values", [](engine::Workbook& book) { book.Calculate(); },
         false},
        {"a value",
         [](engine::Workbook& book) {
             book.SheetAt(0).SetValue({1, 1}, Value::Number(7));
         },
         true},
        {"a style",
         [](engine::Workbook& book) {
             book.SheetAt(0).SetStyle({1, 1}, 1);
         },
         true},
        {"a calculation to other values",
         [](engine::Workbook& book) {
             // The cached value of A1 stands in for one that a program left stale.
             book.SheetAt(1).SetValue({1, 1}, Value::Number(40));
             book.Calculate();
         },
         true},
        {"the name of a sheet a formula names",
         [](engine::Workbook& book) { book.RenameSheet(book.SheetAt(1), "Inputs"); }, true},
        // D1:D2 holds {=Data!A1:A2*3}: only its second cell, which has no formula of its
        // own, changes.
        {"a calculation to another value in an array formula's area",
         [](engine::Workbook& book) {
             book.SheetAt(1).SetValue({2, 1}, Value::Number(5));
             book.Calculate();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheet2 =
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1"><v>2</v></c></row><row r="2"><c r="A2"><v>4</v></c></row></sheetData></worksheet>)";
        const std::string sheet1 =
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1*2</f><v>2</v></c><c r="C1"><f>Data!A1+1</f><v>3</v></c><c r="D1"><f t="array" ref="D1:D2">Data!A1:A2*3</f><v>6</v></c></row><row r="2"><c r="D2"><v>12</v></c></row></sheetData></worksheet>)";
        testing::NamedTexts parts =
            testing::WithPart(testing::MinimalWorkbookParts(), "xl/worksheets/sheet1.xml", sheet1);
        parts = testing::WithPart(parts, "xl/worksheets/sheet2.xml", sheet2);
        parts = testing::WithPart(
            parts, "xl/workbook.xml",
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Data" sheetId="2" r:id="rId2"/></sheets></workbook>)");
        parts = testing::WithPart(
            parts, "xl/_rels/workbook.xml.rels",
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/></Relationships>)");
        const std::vector<uint8_t> original = MakeZip(parts);
        auto workbook = ReadWorkbookFromBytes(original, "changes.xlsx");
        c.change(*workbook);
        const std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);
        EXPECT_EQ(PartOf(saved, "xl/worksheets/sheet1.xml") !=
                      PartOf(original, "xl/worksheets/sheet1.xml"),
                  c.rewritten);
        // What was saved reads back as the workbook holds it.
        auto reread = ReadWorkbookFromBytes(saved, "saved.xlsx");
        EXPECT_EQ(reread->SheetAt(0).CachedValue({2, 4}), workbook->SheetAt(0).CachedValue({2, 4}));
        // A second save writes what the first one wrote.
        EXPECT_EQ(PartOf(WriteWorkbookToBytes(*workbook), "xl/worksheets/sheet1.xml"),
                  PartOf(saved, "xl/worksheets/sheet1.xml"));
    }
}

TEST(XlsxWrite, AWorkbookSavedUnchangedKeepsEveryPart) {
    const std::vector<uint8_t> original = MakeZip(FixtureWorkbookParts());
    auto workbook = ReadWorkbookFromBytes(original, "fixture.xlsx");
    EXPECT_EQ(WriteWorkbookToBytes(*workbook), original);
}

TEST(XlsxWrite, AChangedCellRewritesOnlyItsSheet) {
    const std::vector<uint8_t> original = MakeZip(FixtureWorkbookParts());
    auto workbook = ReadWorkbookFromBytes(original, "fixture.xlsx");
    engine::Sheet& sheet = workbook->SheetAt(0);
    sheet.SetValue({5, 1}, Value::Text("new text"));
    sheet.SetValue({5, 2}, Value::Text("Sample"));
    const std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);

    Package before = Package::FromBytes(original, "fixture.xlsx");
    Package after = Package::FromBytes(saved, "saved.xlsx");
    for (const char* part : {"xl/worksheets/sheet2.xml", "xl/styles.xml", "xl/charts/chart1.xml",
                             "xl/drawings/drawing1.xml", "docProps/app.xml", "xl/workbook.xml"}) {
        SCOPED_TRACE(part);
        EXPECT_EQ(after.ReadPart(part), before.ReadPart(part));
    }
    // The calculation chain goes with its relationship and content type.
    EXPECT_FALSE(after.HasPart("xl/calcChain.xml"));
    EXPECT_FALSE(Contains(after.ReadPart("xl/_rels/workbook.xml.rels"), "calcChain"));
    EXPECT_FALSE(Contains(after.ReadPart("[Content_Types].xml"), "calcChain"));

    const std::string sheetXml = after.ReadPart("xl/worksheets/sheet1.xml");
    // Formatting around the cells stays; row formatting stays on its row.
    for (const char* kept :
         {R"(<cols><col min="1" max="1" width="12" customWidth="1"/></cols>)",
          R"(<mergeCells count="1"><mergeCell ref="G1:H1"/></mergeCells>)",
          R"(<drawing r:id="rId1"/>)", R"(<row r="1" spans="1:5" ht="20" customHeight="1">)",
          R"(<dimension ref="A1:F5"/>)",
          R"(<c r="B2"><f t="shared" ref="B2:B4" si="0">A2*2</f><v>2</v></c>)",
          R"(<c r="B3"><f t="shared" si="0"/><v>4</v></c>)",
          R"(<c r="F2"><f t="array" ref="F2:F4">A2:A4*10</f><v>10</v></c>)",
          R"(<c r="D2" s="2"><v>-0.0025</v></c>)", R"(<c r="D4" s="2"/>)",
          R"(<c r="C4"><f>SUM(C2:C3)</f><v>0.30000000000000004</v></c>)",
          R"(<c r="E4" t="str"><f>B1&amp;"x"</f><v>rich textx</v></c>)",
          R"(<c r="E1" t="e"><v>#DIV/0!</v></c>)", R"(<c r="D1" t="b"><v>1</v></c>)"}) {
        EXPECT_TRUE(Contains(sheetXml, kept)) << kept << "\n" << sheetXml;
    }
    // Items still in use keep their index (the rich one its runs), a text already there
    // is reused, new texts are appended.
    EXPECT_TRUE(Contains(sheetXml, R"(<c r="A5" t="s"><v>3</v></c><c r="B5" t="s"><v>0</v></c>)"))
        << sheetXml;
    EXPECT_TRUE(Contains(sheetXml, R"(<c r="C1" t="s"><v>2</v></c>)")) << sheetXml;
    const std::string strings = after.ReadPart("xl/sharedStrings.xml");
    EXPECT_TRUE(Contains(strings, R"(<si><t>Sample</t></si><si><r><rPr><b/></rPr><t>rich</t></r>)"))
        << strings;
    EXPECT_TRUE(Contains(strings, R"(<si><t>inline</t></si><si><t>new text</t></si>)")) << strings;

    auto reread = ReadWorkbookFromBytes(saved, "saved.xlsx");
    EXPECT_EQ(reread->SheetAt(0).CachedValue({5, 1}), Value::Text("new text"));
    EXPECT_EQ(reread->SheetAt(0).FormulaText({4, 2}), "=A4*2");
}

// An update writes new texts over the old ones again and again: the shared strings hold
// what the cells use, the items of a sheet saved as it is stay where they are, and a
// text no cell uses any more gives its item to a new one.
TEST(XlsxWrite, SharedStringsHoldWhatTheCellsUse) {
    auto workbook = ReadFixture();
    std::vector<uint8_t> saved;
    for (int update = 0; update < 3; ++update) {
        for (int32_t row = 1; row <= 50; ++row) {
            workbook->SheetAt(0).SetValue(
                {row + 10, 1},
                Value::Text("update " + std::to_string(update) + " row " + std::to_string(row)));
        }
        saved = WriteWorkbookToBytes(*workbook);
        workbook = ReadWorkbookFromBytes(saved, "saved.xlsx");
    }
    const std::string strings = PartOf(saved, "xl/sharedStrings.xml");
    // The fixture's two items (one used by the second sheet, saved as it is), "inline" and
    // the 50 texts of the last update, in the items the earlier updates left.
    EXPECT_TRUE(Contains(strings, R"(uniqueCount="53")")) << strings.substr(0, 300);
    EXPECT_TRUE(Contains(strings, R"(<si><t>Sample</t></si><si><r><rPr><b/></rPr><t>rich</t></r>)"))
        << strings.substr(0, 300);
    EXPECT_FALSE(Contains(strings, "update 1 row")) << strings;
    EXPECT_EQ(PartOf(saved, "xl/worksheets/sheet2.xml"),
              PartOf(MakeZip(FixtureWorkbookParts()), "xl/worksheets/sheet2.xml"));
    for (int32_t row = 1; row <= 50; ++row) {
        EXPECT_EQ(workbook->SheetAt(0).CachedValue({row + 10, 1}),
                  Value::Text("update 2 row " + std::to_string(row)));
    }
    EXPECT_EQ(workbook->SheetAt(1).CachedValue({1, 2}), Value::Text("Sample"));
}

TEST(XlsxWrite, RewrittenCellsKeepTheAttributesTheWriterDoesNotOwn) {
    const std::string sheet2 =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"><sheetData>)"
        R"(<row r="1" spans="1:3" x14ac:dyDescent="0.25"><c r="A1" s="1" ph="1" t="s"><v>0</v></c><c r="B1" cm="1"><f t="array" ref="B1">SUM(A2:A3)</f><v>3</v></c><c r="C1" t="e" vm="1"><v>#VALUE!</v></c></row>)"
        R"(<row r="2" spans="1:3"><c r="A2"><v>1</v></c><c r="B2" cm="1"><f>A2+1</f><v>2</v></c><c r="C2" t="e" vm="2"><v>#VALUE!</v></c></row>)"
        R"(<row r="3" spans="1:1"><c r="A3"><v>2</v></c></row>)"
        R"(<row r="4" spans="2:2" ht="30" customHeight="1"><c r="B4"><v>9</v></c></row>)"
        R"(</sheetData></worksheet>)";
    auto workbook = ReadWorkbookFromBytes(
        MakeZip(testing::WithPart(FixtureWorkbookParts(), "xl/worksheets/sheet2.xml", sheet2)),
        "attributes.xlsx");
    engine::Sheet& sheet = workbook->SheetAt(1);
    sheet.SetValue({1, 4}, Value::Text("Sample"));  // an item already there
    sheet.SetValue({1, 3}, Value::Number(5));       // no longer the rich value's fallback
    sheet.SetValue({2, 2}, Value::Number(7));       // no longer a formula
    sheet.SetValue({4, 2}, Value());                // the row keeps only its height
    std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);

    const std::string sheetXml = PartOf(saved, "xl/worksheets/sheet2.xml");
    for (
        const char* expected : {
            R"(<row r="1" spans="1:4" x14ac:dyDescent="0.25"><c r="A1" s="1" ph="1" t="s"><v>0</v></c>)",
            R"(<c r="B1" cm="1"><f t="array" ref="B1">SUM(A2:A3)</f><v>3</v></c>)",
            R"(<c r="C1"><v>5</v></c><c r="D1" t="s"><v>0</v></c></row>)",
            R"(<row r="2" spans="1:3"><c r="A2"><v>1</v></c><c r="B2"><v>7</v></c>)",
            R"(<c r="C2" vm="2" t="e"><v>#VALUE!</v></c></row>)",
            R"(<row r="3" spans="1:1"><c r="A3"><v>2</v></c></row>)",
            R"(<row r="4" ht="30" customHeight="1"/>)",
        }) {
        EXPECT_TRUE(Contains(sheetXml, expected)) << expected << "\n" << sheetXml;
    }
    // Four cells now refer to the two items.
    EXPECT_TRUE(Contains(
        PartOf(saved, "xl/sharedStrings.xml"),
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4" uniqueCount="2">)"));

    auto reread = ReadWorkbookFromBytes(saved, "saved.xlsx");
    reread->SheetAt(1).SetValue({5, 1}, Value::Text("new"));
    saved = WriteWorkbookToBytes(*reread);
    EXPECT_TRUE(Contains(PartOf(saved, "xl/sharedStrings.xml"), R"(count="5" uniqueCount="3">)"));
    EXPECT_TRUE(Contains(PartOf(saved, "xl/worksheets/sheet2.xml"),
                         R"(<c r="B1" cm="1"><f t="array" ref="B1">SUM(A2:A3)</f><v>3</v></c>)"));
    // A workbook made here counts its references as well.
    auto fresh = NewWorkbook();
    fresh->SheetAt(0).SetValue({1, 1}, Value::Text("a"));
    fresh->SheetAt(0).SetValue({2, 1}, Value::Text("a"));
    EXPECT_TRUE(Contains(PartOf(WriteWorkbookToBytes(*fresh), "xl/sharedStrings.xml"),
                         R"(count="2" uniqueCount="1">)"));
}

TEST(XlsxWrite, TextsXmlCannotCarryAreEscapedAndReadBack) {
    struct Case {
        const char* name;
        std::string text;
        const char* written;  // in the shared string item
    };
    const Case cases[] = {
        {"control characters",
         std::string("a\x01\x1F"
                     "b\0c",
                     6),
         "a_x0001__x001F_b_x0000_c"},
        {"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
        {"carriage return", "a\r\nb", "a_x000D_\nb"},
        {"a literal escape", "_x0041_ and _xd83d_", "_x005F_x0041_ and _x005F_xd83d_"},
        {"underscores that are no escape", "_x_ _x004_ a_b", "_x_ _x004_ a_b"},
        {"non-characters", "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "_xFFFE__xFFFF_\xEF\xBF\xBD"},
    };
    auto workbook = NewWorkbook();
    engine::Sheet& sheet = workbook->SheetAt(0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto row = static_cast<int32_t>(i) + 1;
        sheet.SetValue({row, 1}, Value::Text(cases[i].text));
        sheet.SetFormula({row, 2}, "=A" + std::to_string(row));
    }
    const std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);
    const std::string strings = PartOf(saved, "xl/sharedStrings.xml");
    const std::string sheetXml = PartOf(saved, "xl/worksheets/sheet1.xml");
    auto reread = ReadWorkbookFromBytes(saved, "escapes.xlsx");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto row = static_cast<int32_t>(i) + 1;
        EXPECT_TRUE(Contains(strings, std::string(">") + cases[i].written + "</t>")) << strings;
        EXPECT_EQ(reread->SheetAt(0).CachedValue({row, 1}), Value::Text(cases[i].text));
        // The formula's copy is written in the cell itself, escaped the same way.
        EXPECT_EQ(reread->SheetAt(0).CachedValue({row, 2}), Value::Text(cases[i].text));
    }
    EXPECT_TRUE(Contains(sheetXml, "<v>a_x0001__x001F_b_x0000_c</v>")) << sheetXml;
    // Read texts are found again among the items, not appended anew.
    reread->SheetAt(0).SetValue({10, 1}, Value::Text(cases[0].text));
    std::string oneMoreReference = strings;
    oneMoreReference.replace(oneMoreReference.find("count=\"6\""), 9, "count=\"7\"");
    EXPECT_EQ(PartOf(WriteWorkbookToBytes(*reread), "xl/sharedStrings.xml"), oneMoreReference);
}

// The fixture with sheet 1's views replaced.
testing::NamedTexts WithSheetViews(const std::string& views) {
    testing::NamedTexts parts = FixtureWorkbookParts();
    for (auto& [name, text] : parts) {
        if (name != "xl/worksheets/sheet1.xml") {
            continue;
        }
        const std::string old = R"(<sheetViews><sheetView workbookViewId="0"/></sheetViews>)";
        text.replace(text.find(old), old.size(), views);
    }
    return parts;
}

TEST(XlsxViews, SelectionOfTheActivePaneIsRead) {
    struct Case {
        const char* name;
        const char* views;
        const char* selection;
        bool tabSelected;
    };
    const Case cases[] = {
        {"no selection", R"(<sheetViews><sheetView workbookViewId="0"/></sheetViews>)", "A1",
         false},
        {"no view", "", "A1", false},
        {"the first of several ranges",
         R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"><selection activeCell="C3" sqref="B2:D4 F6"/></sheetView></sheetViews>)",
         "B2:D4", true},
        {"the active pane's",
         R"(<sheetViews><sheetView workbookViewId="0"><pane xSplit="1" ySplit="1" topLeftCell="B2" activePane="bottomRight" state="frozen"/><selection pane="topRight"/><selection pane="bottomLeft" activeCell="A5" sqref="A5"/><selection pane="bottomRight" activeCell="C7" sqref="C7:C9"/></sheetView></sheetViews>)",
         "C7:C9", false},
        {"the first window's",
         R"(<sheetViews><sheetView workbookViewId="1"><selection sqref="Z9"/></sheetView><sheetView workbookViewId="0"><selection sqref="E5"/></sheetView></sheetViews>)",
         "E5", false},
        {"the active cell when the ranges are unusable",
         R"(<sheetViews><sheetView workbookViewId="0"><selection activeCell="D2" sqref=""/></sheetView></sheetViews>)",
         "D2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> original = MakeZip(WithSheetViews(c.views));
        auto workbook = ReadWorkbookFromBytes(original, "views.xlsx");
        EXPECT_EQ(workbook->SheetAt(0).Selection(), *engine::ParseRangeAddress(c.selection));
        EXPECT_EQ(workbook->SheetAt(1).Selection(), engine::CellRange({1, 1}));
        // What was read is what is there: nothing to write back.
        EXPECT_EQ(WriteWorkbookToBytes(*workbook), original);
    }
}

TEST(XlsxViews, SelectionAndActiveTabAreWrittenBackKeepingTheRestOfTheView) {
    auto workbook = ReadFixture();
    EXPECT_EQ(workbook->ActiveSheetIndex(), 0u);
    workbook->SetActiveSheetIndex(1);
    workbook->SheetAt(0).SetSelection(*engine::ParseRangeAddress("B2:C3"));
    workbook->SheetAt(1).SetSelection(engine::CellRange({4, 4}));
    const std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);
    EXPECT_TRUE(Contains(PartOf(saved, "xl/workbook.xml"),
                         R"(<bookViews><workbookView activeTab="1"/></bookViews>)"));
    const std::string first = PartOf(saved, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(Contains(
        first,
        R"(<sheetViews><sheetView workbookViewId="0"><selection activeCell="B2" sqref="B2:C3"/></sheetView></sheetViews><cols>)"))
        << first;
    const std::string second = PartOf(saved, "xl/worksheets/sheet2.xml");
    EXPECT_TRUE(Contains(
        second,
        R"(<x:sheetViews><x:sheetView tabSelected="1" workbookViewId="0"><x:selection activeCell="D4" sqref="D4"/></x:sheetView></x:sheetViews><x:sheetData>)"))
        << second;
    // No formula cell moved: the calculation chain stays.
    EXPECT_TRUE(Package::FromBytes(saved, "saved.xlsx").HasPart("xl/calcChain.xml"));
    auto reread = ReadWorkbookFromBytes(saved, "saved.xlsx");
    EXPECT_EQ(reread->ActiveSheetIndex(), 1u);
    EXPECT_EQ(reread->SheetAt(0).Selection(), *engine::ParseRangeAddress("B2:C3"));
    EXPECT_EQ(reread->SheetAt(1).Selection(), engine::CellRange({4, 4}));
    EXPECT_EQ(reread->SheetAt(1).CachedValue({1, 1}), Value::Number(7));
    EXPECT_EQ(WriteWorkbookToBytes(*reread), saved);

    // Back to the first sheet: its tab selected, the other's cleared.
    reread->SetActiveSheetIndex(0);
    const std::vector<uint8_t> again = WriteWorkbookToBytes(*reread);
    EXPECT_TRUE(Contains(PartOf(again, "xl/worksheets/sheet1.xml"),
                         R"(<sheetView tabSelected="1" workbookViewId="0"><selection)"));
    EXPECT_TRUE(Contains(PartOf(again, "xl/worksheets/sheet2.xml"),
                         R"(<x:sheetView workbookViewId="0"><x:selection)"));
}

TEST(XlsxViews, PanesKeepTheirSelectionsAndTheActiveOneChanges) {
    struct Case {
        const char* name;
        const char* views;
        const char* written;
    };
    const Case cases[] = {
        {"the active pane's selection is updated",
         R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection activeCell="A1" sqref="A1"/><selection pane="bottomLeft" activeCell="B3" activeCellId="1" sqref="A2 B3"/></sheetView></sheetViews>)",
         R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection activeCell="A1" sqref="A1"/><selection pane="bottomLeft" activeCell="E5" sqref="E5:F6"/></sheetView></sheetViews>)"},
        {"a selection is added for the active pane",
         R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection activeCell="A1" sqref="A1"/><extLst/></sheetView></sheetViews>)",
         R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection activeCell="A1" sqref="A1"/><selection pane="bottomLeft" activeCell="E5" sqref="E5:F6"/><extLst/></sheetView></sheetViews>)"},
        {"the only view, whichever window it names",
         R"(<sheetViews><sheetView workbookViewId="1" zoomScale="80"/></sheetViews>)",
         R"(<sheetViews><sheetView workbookViewId="1" zoomScale="80"><selection activeCell="E5" sqref="E5:F6"/></sheetView></sheetViews>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto workbook = ReadWorkbookFromBytes(MakeZip(WithSheetViews(c.views)), "panes.xlsx");
        workbook->SheetAt(0).SetSelection(*engine::ParseRangeAddress("E5:F6"));
        const std::string sheetXml =
            PartOf(WriteWorkbookToBytes(*workbook), "xl/worksheets/sheet1.xml");
        EXPECT_TRUE(Contains(sheetXml, c.written)) << sheetXml;
    }
}

TEST(XlsxViews, TheActiveTabCountsChartSheets) {
    testing::NamedTexts parts = FixtureWorkbookParts();
    for (auto& [name, text] : parts) {
        if (name == "xl/workbook.xml") {
            text.replace(text.find(R"(activeTab="0")"), 13, R"(activeTab="2")");
            text.replace(text.find("<sheets>"), 8,
                         R"(<sheets><sheet name="Chart1" sheetId="3" r:id="rId9"/>)");
        } else if (name == "xl/_rels/workbook.xml.rels") {
            text.replace(
                text.find("</Relationships>"), 16,
                R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/></Relationships>)");
        }
    }
    auto workbook = ReadWorkbookFromBytes(MakeZip(parts), "chartsheet.xlsx");
    ASSERT_EQ(workbook->SheetCount(), 2u);
    EXPECT_EQ(workbook->ActiveSheetIndex(), 1u);
    workbook->SetActiveSheetIndex(0);
    EXPECT_TRUE(Contains(PartOf(WriteWorkbookToBytes(*workbook), "xl/workbook.xml"),
                         R"(<workbookView activeTab="1"/>)"));
}

TEST(XlsxWrite, NumbersReadBackToTheSameDouble) {
    const double values[] = {0.1,
                             1.0 / 3.0,
                             -2.5e-3,
                             1e20,
                             6.283185307178,
                             0.3271946967961522,
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -0.0,
                             static_cast<double>(0.1f)};
    auto workbook = NewWorkbook();
    for (size_t i = 0; i < std::size(values); ++i) {
        workbook->SheetAt(0).SetValue({static_cast<int32_t>(i) + 1, 1}, Value::Number(values[i]));
    }
    auto reread = ReadWorkbookFromBytes(WriteWorkbookToBytes(*workbook), "new.xlsx");
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(i);
        const Value& value = reread->SheetAt(0).CachedValue({static_cast<int32_t>(i) + 1, 1});
        ASSERT_TRUE(value.IsNumber());
        const double read = value.AsNumber();
        EXPECT_EQ(std::memcmp(&read, &values[i], sizeof read), 0) << read << " vs " << values[i];
    }
    const std::string sheetXml = PartOf(WriteWorkbookToBytes(*reread), "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(Contains(sheetXml, "<v>0.1</v>")) << sheetXml;
    EXPECT_TRUE(Contains(sheetXml, "<v>0.3271946967961522</v>")) << sheetXml;
}

TEST(XlsxWrite, CalculationModeIsWrittenToCalcPr) {
    auto workbook = ReadFixture();
    workbook->SetCalculation(engine::CalculationMode::Manual);
    const std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);
    EXPECT_TRUE(Contains(PartOf(saved, "xl/workbook.xml"),
                         R"(<calcPr calcId="191029" calcMode="manual"/>)"));
    auto reread = ReadWorkbookFromBytes(saved, "saved.xlsx");
    EXPECT_EQ(reread->Calculation(), engine::CalculationMode::Manual);
    reread->SetCalculation(engine::CalculationMode::Automatic);
    EXPECT_TRUE(Contains(PartOf(WriteWorkbookToBytes(*reread), "xl/workbook.xml"),
                         R"(<calcPr calcId="191029"/>)"));
}

TEST(XlsxWrite, ChartEditsTouchOnlyTheOwnedNodes) {
    auto workbook = ReadFixture();
    engine::Sheet& sheet = workbook->SheetAt(0);
    engine::Chart& chart = sheet.Charts()[0];
    chart.series[0].xValues = engine::SheetArea{"Sheet1", 2, 1, 3, 1};
    chart.series[0].values = engine::SheetArea{"Sheet1", 2, 3, 3, 3};
    engine::Axis& x = chart.categoryAxis;
    x.SetMinimumScaleIsAuto(true);
    x.SetMaximumScaleIsAuto(true);
    x.SetScaleType(engine::kScaleLogarithmic);
    x.SetMinorUnit(10);
    x.SetMajorUnit(10);
    x.SetCrossesAt(0.5);
    engine::Axis& y = chart.valueAxis;
    y.SetScaleType(engine::kScaleLinear);
    y.SetReversePlotOrder(false);
    y.SetMinimumScale(-180);
    y.SetMaximumScale(180);
    y.SetCrosses(engine::kAxisCrossesAutomatic);

    const std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);
    const std::string xml = PartOf(saved, "xl/charts/chart1.xml");
    for (
        const char* expected :
        {// series 1: new references, caches rewritten from the cells
         R"(<c:xVal><c:numRef><c:f>Sheet1!$A$2:$A$3</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="2"/><c:pt idx="0"><c:v>1</c:v></c:pt><c:pt idx="1"><c:v>2</c:v></c:pt></c:numCache></c:numRef></c:xVal>)",
         R"(<c:yVal><c:numRef><c:f>Sheet1!$C$2:$C$3</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="2"/><c:pt idx="0"><c:v>0.1</c:v></c:pt><c:pt idx="1"><c:v>0.2</c:v></c:pt></c:numCache></c:numRef></c:yVal>)",
         // series 2 untouched
         R"(<c:yVal><c:numRef><c:f>'Sheet1'!$D$2:$D$4</c:f></c:numRef></c:yVal>)",
         // x: log scale in schema order, automatic limits, units after crossBetween;
         // y's crossing written in x's element, x's crossing in y's element
         R"(<c:scaling><c:logBase val="10"/><c:orientation val="minMax"/></c:scaling>)",
         R"(<c:crossAx val="22"/><c:crosses val="autoZero"/><c:crossBetween val="midCat"/><c:majorUnit val="10"/><c:minorUnit val="10"/></c:valAx>)",
         R"(<c:scaling><c:orientation val="minMax"/><c:max val="180"/><c:min val="-180"/></c:scaling>)",
         R"(<c:crossAx val="11"/><c:crossesAt val="0.5"/><c:crossBetween val="midCat"/></c:valAx>)",
         // formatting and extensions kept
         R"(<c:spPr><a:ln w="19050"><a:solidFill><a:srgbClr val="004586"/></a:solidFill></a:ln></c:spPr>)",
         R"(<c:spPr><a:ln><a:solidFill><a:srgbClr val="B3B3B3"/></a:solidFill></a:ln></c:spPr>)",
         R"(<c:extLst><c:ext uri="{781A3756-C4B2-4CAC-9D66-4F8BD8637D16}"/></c:extLst>)",
         R"(<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Time domain</a:t></a:r></a:p></c:rich></c:tx>)"}) {
        EXPECT_TRUE(Contains(xml, expected)) << expected << "\n" << xml;
    }
    // The sheet itself did not change.
    EXPECT_EQ(PartOf(saved, "xl/worksheets/sheet1.xml"),
              PartOf(MakeZip(FixtureWorkbookParts()), "xl/worksheets/sheet1.xml"));

    auto reread = ReadWorkbookFromBytes(saved, "saved.xlsx");
    const engine::Chart& again = reread->SheetAt(0).Charts()[0];
    EXPECT_TRUE(again.categoryAxis.IsLogarithmic());
    EXPECT_EQ(again.categoryAxis.Crosses(), engine::kAxisCrossesCustom);
    EXPECT_EQ(again.categoryAxis.CrossesAt(), 0.5);
    EXPECT_EQ(again.valueAxis.FixedMinimumScale(), -180);
    EXPECT_EQ(again.valueAxis.Crosses(), engine::kAxisCrossesAutomatic);
    EXPECT_EQ(again.series[0].values, (engine::SheetArea{"Sheet1", 2, 3, 3, 3}));
}

TEST(XlsxWrite, ChartsAddedToReadSheetsKeepTheirCells) {
    auto workbook = ReadFixture();
    for (size_t s = 0; s < 2; ++s) {
        engine::Chart chart;
        chart.title = "Added " + std::to_string(s);
        chart.series.push_back({"A",
                                engine::SheetArea{"Sheet1", 2, 1, 4, 1},
                                engine::SheetArea{"Sheet1", 2, 3, 4, 3},
                                {},
                                {}});
        workbook->SheetAt(s).Charts().push_back(chart);
    }
    auto reread = ReadWorkbookFromBytes(WriteWorkbookToBytes(*workbook), "saved.xlsx");
    ASSERT_EQ(reread->SheetAt(0).Charts().size(), 2u);
    EXPECT_EQ(reread->SheetAt(0).Charts()[0].title, "Time domain");
    EXPECT_EQ(reread->SheetAt(0).Charts()[1].title, "Added 0");
    ASSERT_EQ(reread->SheetAt(1).Charts().size(), 1u);
    EXPECT_EQ(reread->SheetAt(1).Charts()[0].title, "Added 1");
    EXPECT_EQ(reread->SheetAt(0).FormulaText({4, 2}), "=A4*2");
    EXPECT_EQ(reread->SheetAt(1).CachedValue({1, 1}), Value::Number(7));
    EXPECT_EQ(reread->SheetAt(1).CachedValue({1, 2}), Value::Text("Sample"));
}

TEST(XlsxWrite, NewWorkbookWithChartsReadsBackTheSame) {
    auto workbook = NewWorkbook();
    engine::Sheet& sheet = workbook->SheetAt(0);
    for (int32_t row = 2; row <= 5; ++row) {
        sheet.SetValue({row, 1}, Value::Number(row - 1));
        sheet.SetValue({row, 2}, Value::Number((row - 1) * 0.5));
    }
    sheet.SetFormula({2, 3}, "=A2*2");
    sheet.FillDown({{2, 3}, {5, 3}});
    for (int k = 0; k < 2; ++k) {
        engine::Chart chart;
        chart.kind = k == 0 ? engine::ChartKind::Scatter : engine::ChartKind::Line;
        chart.title = k == 0 ? "First" : "Second";
        chart.series.push_back({"B",
                                engine::SheetArea{"Sheet1", 2, 1, 5, 1},
                                engine::SheetArea{"Sheet1", 2, 2, 5, 2},
                                {},
                                {}});
        chart.series.push_back({"C",
                                engine::SheetArea{"Sheet1", 2, 1, 5, 1},
                                engine::SheetArea{"Sheet1", 2, 3, 5, 3},
                                {},
                                {}});
        chart.categoryAxis.SetScaleType(k == 0 ? engine::kScaleLogarithmic : engine::kScaleLinear);
        chart.valueAxis.SetMajorUnit(20);
        chart.valueAxis.SetCrossesAt(-100);
        sheet.Charts().push_back(chart);
    }
    workbook->AddSheet("Sheet2").SetValue({1, 1}, Value::Text("Frequency"));
    const std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);
    auto reread = ReadWorkbookFromBytes(saved, "new.xlsx");
    ASSERT_EQ(reread->SheetCount(), 2u);
    EXPECT_EQ(reread->SheetAt(1).CachedValue({1, 1}), Value::Text("Frequency"));
    EXPECT_EQ(reread->SheetAt(0).FormulaText({5, 3}), "=A5*2");
    const auto& charts = reread->SheetAt(0).Charts();
    ASSERT_EQ(charts.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(charts[k].kind, sheet.Charts()[k].kind);
        EXPECT_EQ(charts[k].title, sheet.Charts()[k].title);
        ASSERT_EQ(charts[k].series.size(), 2u);
        EXPECT_EQ(charts[k].series[1].values, sheet.Charts()[k].series[1].values);
        EXPECT_EQ(charts[k].categoryAxis.IsLogarithmic(), k == 0);
        EXPECT_EQ(charts[k].valueAxis.FixedMajorUnit(), 20);
        EXPECT_EQ(charts[k].valueAxis.CrossesAt(), -100);
    }
    // Saving what was read changes nothing.
    EXPECT_EQ(WriteWorkbookToBytes(*reread), saved);
}

TEST(XlsxWrite, ChartReferencesQuoteSheetNamesAsFormulasDo) {
    // A series on a sheet whose name has a symbol outside ASCII ("Preis€") must be quoted,
    // or other programs drop it; the chart writes every name as a formula does.
    auto workbook = NewWorkbook();
    engine::Sheet& plot = workbook->SheetAt(0);
    const std::vector<std::string> names = {"Data", "My data", "RC",
                                            "Gr\xC3\xB6\xC3\x9F"
                                            "e",
                                            "Preis\xE2\x82\xAC"};
    for (size_t i = 0; i < names.size(); ++i) {
        workbook->AddSheet(names[i]).SetValue({2, 1}, Value::Number(1));
        const int32_t row = static_cast<int32_t>(i) + 1;
        ASSERT_FALSE(plot.SetFormula({row, 1}, "='" + names[i] + "'!A2").has_value());
        engine::Chart chart;
        chart.series.push_back({"",
                                engine::SheetArea{names[i], 2, 1, 4, 1},
                                engine::SheetArea{names[i], 2, 2, 4, 2},
                                {},
                                {}});
        plot.Charts().push_back(chart);
    }
    const std::vector<uint8_t> saved = WriteWorkbookToBytes(*workbook);
    auto reread = ReadWorkbookFromBytes(saved, "saved.xlsx");
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const int32_t row = static_cast<int32_t>(i) + 1;
        const std::string formula = plot.FormulaText({row, 1});
        const std::string sheetPrefix = formula.substr(1, formula.size() - 3);  // "=...A2"
        const std::string chart = PartOf(saved, "xl/charts/chart" + std::to_string(i + 1) + ".xml");
        EXPECT_TRUE(Contains(chart, "<c:f>" + sheetPrefix + "$B$2:$B$4</c:f>")) << chart;
        EXPECT_EQ(reread->SheetAt(0).Charts().at(i).series.at(0).values,
                  (engine::SheetArea{names[i], 2, 2, 4, 2}));
    }
    EXPECT_TRUE(Contains(PartOf(saved, "xl/charts/chart5.xml"),
                         "<c:f>'Preis\xE2\x82\xAC'!$A$2:$A$4</c:f>"));
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
