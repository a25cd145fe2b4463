// The date system a workbook file states (workbookPr date1904) is the one its formulas
// count dates in, and a file written again keeps it.
#include <gtest/gtest.h>

#include "PackageBuilder.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using engine::DateSystem;
using engine::Value;

struct DateSystemCase {
    const char* name;
    const char* workbookPr;  // the element before <sheets>, or ""
    DateSystem expected;
};

const DateSystemCase kCases[] = {
    {"Absent", "", DateSystem::Days1900},
    {"NoAttribute", "<workbookPr/>", DateSystem::Days1900},
    {"One", R"(<workbookPr date1904="1"/>)", DateSystem::Days1904},
    {"True", R"(<workbookPr date1904="true"/>)", DateSystem::Days1904},
    {"Zero", R"(<workbookPr date1904="0"/>)", DateSystem::Days1900},
    {"False", R"(<workbookPr date1904="false"/>)", DateSystem::Days1900},
};

TEST(XlsxDateSystem, ReadFromTheWorkbookAndKeptOnWriting) {
    for (const DateSystemCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto bytes = testing::MakeZip(
            testing::PackageBuilder()
                .WorkbookHead(c.workbookPr)
                .AddWorksheet("Sheet1",
                              testing::WorksheetXml(
                                  R"(<row r="1"><c r="A1"><f>"2024-01-15"+0</f></c></row>)"))
                .Parts());
        auto workbook = ReadWorkbookFromBytes(bytes, "dates.xlsx");
        EXPECT_EQ(workbook->Dates(), c.expected);
        workbook->Calculate();
        // 15 January 2024 is 45306 in the 1900 system, 1462 days fewer in the 1904 one.
        const double serial = c.expected == DateSystem::Days1904 ? 45306 - 1462 : 45306;
        EXPECT_EQ(workbook->SheetAt(0).CachedValue({1, 1}), Value::Number(serial));

        auto again = ReadWorkbookFromBytes(WriteWorkbookToBytes(*workbook), "again.xlsx");
        EXPECT_EQ(again->Dates(), c.expected);
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
