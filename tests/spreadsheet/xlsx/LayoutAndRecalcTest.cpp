// The default layout workbook and the recalculation of a workbook file.

#include <gtest/gtest.h>

#include "WorkbookFixtures.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/Recalculation.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using engine::SheetArea;
using engine::Value;

TEST(XlsxLayout, SheetsHeadingsLabelsAndCharts) {
    testing::TempFolder folder;
    WriteLayoutWorkbook(folder / "layout.xlsx");
    auto workbook = ReadWorkbook(folder / "layout.xlsx");
    ASSERT_EQ(workbook->SheetCount(), 2u);
    engine::Sheet& analysis = workbook->SheetAt(0);
    engine::Sheet& log = workbook->SheetAt(1);
    EXPECT_EQ(analysis.Name(), "Sheet1");
    EXPECT_EQ(log.Name(), "Sheet2");
    for (int32_t column = 1; column <= 14; ++column) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(analysis.CachedValue({1, column}).IsText());
    }
    for (int32_t column = 1; column <= 5; ++column) {
        EXPECT_TRUE(log.CachedValue({1, column}).IsText());
    }

    // Below row 1 nothing lies where an update writes or clears (A to T, and V, W), so
    // the labels of N2..N20 survive every update.
    int labels = 0;
    analysis.ForEachCell([&](const engine::CellView& cell) {
        if (cell.Address().row == 1 || cell.CachedValue().IsEmpty()) {
            return;
        }
        EXPECT_EQ(cell.Address().column, 21) << engine::FormatCellAddress(cell.Address());
        ++labels;
    });
    EXPECT_EQ(labels, 11);

    ASSERT_EQ(analysis.Charts().size(), 2u);
    const engine::Chart& time = analysis.Charts()[0];
    const engine::Chart& frequency = analysis.Charts()[1];
    ASSERT_EQ(time.series.size(), 2u);
    EXPECT_EQ(time.series[0].xValues, (SheetArea{"Sheet1", 2, 1, 1001, 1}));
    EXPECT_EQ(time.series[1].values, (SheetArea{"Sheet1", 2, 4, 1001, 4}));
    EXPECT_FALSE(time.categoryAxis.IsLogarithmic());
    ASSERT_EQ(frequency.series.size(), 2u);
    EXPECT_EQ(frequency.series[0].xValues, (SheetArea{"Sheet1", 2, 2, 1001, 2}));
    EXPECT_EQ(frequency.series[1].values, (SheetArea{"Sheet1", 2, 8, 1001, 8}));
    EXPECT_TRUE(frequency.categoryAxis.IsLogarithmic());

    ASSERT_EQ(log.Charts().size(), 2u);
    EXPECT_EQ(log.Charts()[0].series.at(0).values, (SheetArea{"Sheet2", 2, 4, 3, 4}));
    EXPECT_EQ(log.Charts()[1].series.at(0).values, (SheetArea{"Sheet2", 2, 5, 3, 5}));
    for (const engine::Chart& chart : log.Charts()) {
        EXPECT_TRUE(chart.categoryAxis.IsLogarithmic());
    }
}

TEST(XlsxRecalculation, ComputesStaleFormulasAndSavesSafely) {
    testing::TempFolder folder;
    // B2:B4 hold =A*2 with stale cached values 0; A2:A4 are 1, 2, 3.
    std::string sheet;
    for (const auto& [name, text] : testing::FixtureWorkbookParts()) {
        if (name == "xl/worksheets/sheet1.xml") {
            sheet = text;
        }
    }
    const std::vector<std::pair<std::string, std::string>> stale = {
        {"<v>2</v></c><c r=\"C2\">", "<v>0</v></c><c r=\"C2\">"},
        {"<v>4</v></c><c r=\"C3\">", "<v>0</v></c><c r=\"C3\">"}};
    for (const auto& [from, to] : stale) {
        const size_t at = sheet.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        sheet.replace(at, from.size(), to);
    }
    const std::filesystem::path input = folder / "in.xlsx";
    testing::WriteBytes(input,
                        testing::MakeZip(testing::WithPart(testing::FixtureWorkbookParts(),
                                                           "xl/worksheets/sheet1.xml", sheet)));
    const std::vector<uint8_t> inputBytes = testing::ReadBytes(input);

    const RecalculationSummary summary = RecalculateWorkbookFile(input, folder / "out.xlsx");
    EXPECT_EQ(summary.sheets, 2u);
    EXPECT_EQ(summary.formulas, 6u);
    EXPECT_EQ(testing::ReadBytes(input), inputBytes);
    auto result = ReadWorkbook(folder / "out.xlsx");
    EXPECT_EQ(result->SheetAt(0).CachedValue({2, 2}), Value::Number(2));
    EXPECT_EQ(result->SheetAt(0).CachedValue({3, 2}), Value::Number(4));

    struct Case {
        const char* name;
        std::filesystem::path input;
        std::filesystem::path output;
        const char* reason;
    };
    const Case failures[] = {
        {"missing input", folder / "missing.xlsx", folder / "never.xlsx",
         "No such file or directory"},
        {"output folder missing", input, folder / "no-folder" / "never.xlsx", "cannot save"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        try {
            RecalculateWorkbookFile(c.input, c.output);
            ADD_FAILURE() << "no failure";
        } catch (const XlsxError& error) {
            EXPECT_NE(error.Reason().find(c.reason), std::string::npos) << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(c.output));
        EXPECT_EQ(testing::ReadBytes(input), inputBytes);
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
