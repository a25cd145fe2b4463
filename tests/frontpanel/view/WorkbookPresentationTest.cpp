// What a workbook file shows beyond the model: the number format, font and alignment of
// each cell style, and the presentation of each chart, as the view reads them.

#include "spreadsheet/xlsx/WorkbookPresentation.h"

#include <gtest/gtest.h>

#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxTestSupport.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

namespace engine = spreadsheet::engine;
using testing::MinimalWorkbookParts;
using testing::WithPart;

const char* const kStyles =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<x:styleSheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<x:numFmts count="2"><x:numFmt numFmtId="164" formatCode="0.0&quot; Hz&quot;"/>)"
    R"(<x:numFmt numFmtId="165" formatCode="0.000E+00"/></x:numFmts>)"
    R"(<x:fonts count="3"><x:font/><x:font><x:b/></x:font><x:font><x:i/><x:b val="0"/></x:font></x:fonts>)"
    R"(<x:cellXfs count="6">)"
    R"(<x:xf numFmtId="0" fontId="0"/>)"
    R"(<x:xf numFmtId="164" fontId="1"/>)"
    R"(<x:xf numFmtId="165" fontId="2"><x:alignment horizontal="right"/></x:xf>)"
    R"(<x:xf numFmtId="10" fontId="7"><x:alignment horizontal="centerContinuous"/></x:xf>)"
    R"(<x:xf numFmtId="49"><x:alignment horizontal="left"/></x:xf>)"
    R"(<x:xf numFmtId="300"/>)"
    R"(</x:cellXfs></x:styleSheet>)";

// The smallest workbook with that style sheet as its styles part.
std::unique_ptr<engine::Workbook> WorkbookWithStyles(const std::string& styles) {
    testing::NamedTexts parts = MinimalWorkbookParts();
    parts = WithPart(
        parts, "xl/_rels/workbook.xml.rels",
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        R"(</Relationships>)");
    parts = WithPart(parts, "xl/styles.xml", styles);
    return ReadWorkbookFromBytes(testing::MakeZip(parts), "styles.xlsx");
}

TEST(WorkbookPresentation, CellStylesOfTheFile) {
    const WorkbookPresentation presentation =
        WorkbookPresentation::Read(*WorkbookWithStyles(kStyles));
    const struct {
        uint32_t index;
        const char* format;
        bool bold;
        bool italic;
        HorizontalAlignment alignment;
    } cases[] = {
        {0, "General", false, false, HorizontalAlignment::General},
        {1, "0.0\" Hz\"", true, false, HorizontalAlignment::General},
        {2, "0.000E+00", false, true, HorizontalAlignment::Right},
        // A built-in format by its id; a font the file lacks is the plain one.
        {3, "0.00%", false, false, HorizontalAlignment::Center},
        {4, "@", false, false, HorizontalAlignment::Left},
        // An id with no code and no built-in one is General.
        {5, "General", false, false, HorizontalAlignment::General},
        // A style index beyond the file's styles is the default style.
        {6, "General", false, false, HorizontalAlignment::General},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const CellStyle& style = presentation.Style(c.index);
        EXPECT_EQ(style.numberFormat, c.format);
        EXPECT_EQ(style.bold, c.bold);
        EXPECT_EQ(style.italic, c.italic);
        EXPECT_EQ(style.alignment, c.alignment);
    }
    EXPECT_EQ(presentation.Chart(0, 0), nullptr);
}

TEST(WorkbookPresentation, BrokenOrMissingStylesLeaveTheDefaults) {
    for (const std::string& styles : {std::string("<styleSheet><cellXfs><xf numFmtId=\"2\""),
                                      std::string("<other xmlns=\"urn:x\"/>")}) {
        SCOPED_TRACE(styles);
        const WorkbookPresentation presentation =
            WorkbookPresentation::Read(*WorkbookWithStyles(styles));
        EXPECT_EQ(presentation.Style(0).numberFormat, "General");
        EXPECT_EQ(presentation.Style(1).numberFormat, "General");
    }
    // A workbook that has no file yet has the writer's template styles.
    const WorkbookPresentation fresh = WorkbookPresentation::Read(*NewWorkbook());
    EXPECT_EQ(fresh.Style(kStyleInteger).numberFormat, "0");
    EXPECT_EQ(fresh.Style(kStyleFixed).numberFormat, "0.000");
    EXPECT_EQ(fresh.Style(kStyleScientific).numberFormat, "0.000E+00");
    EXPECT_TRUE(fresh.Style(kStyleHeading).bold);
    EXPECT_EQ(fresh.Style(kStyleLabel).alignment, HorizontalAlignment::Right);
}

TEST(WorkbookPresentation, ChartsOfTheLayoutWorkbook) {
    const std::vector<uint8_t> bytes = [] {
        WriteOptions options;
        auto layout = MakeLayoutWorkbook(options);
        return WriteWorkbookToBytes(*layout, options);
    }();
    auto workbook = ReadWorkbookFromBytes(bytes, "layout.xlsx");
    const WorkbookPresentation presentation = WorkbookPresentation::Read(*workbook);
    EXPECT_EQ(presentation.Style(kStyleFixed).numberFormat, "0.000");
    EXPECT_TRUE(presentation.Style(kStyleHeading).bold);

    const struct {
        size_t sheet;
        size_t chart;
        const char* xTitle;
        const char* yTitle;
        const char* yFormat;
        size_t series;
    } cases[] = {
        {0, 0, "Sample number", "Volts", "0.00", 2},
        {0, 1, "Frequency (Hz)", "Magnitude (dB)", "0", 2},
        {1, 0, "Frequency (Hz)", "Gain (dB)", "0.0", 1},
        {1, 1, "Frequency (Hz)", "Phase (deg)", "0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yTitle);
        const ChartPresentation* chart = presentation.Chart(c.sheet, c.chart);
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->categoryAxis.title, c.xTitle);
        EXPECT_EQ(chart->valueAxis.title, c.yTitle);
        EXPECT_EQ(chart->valueAxis.numberFormat, c.yFormat);
        EXPECT_FALSE(chart->categoryAxis.majorGridlines);
        EXPECT_TRUE(chart->valueAxis.majorGridlines);
        EXPECT_FALSE(chart->valueAxis.deleted);
        EXPECT_EQ(chart->legend, LegendPosition::Bottom);
        ASSERT_EQ(chart->series.size(), c.series);
        EXPECT_EQ(chart->series[0].lineColour, 0x1F77B4u);
        EXPECT_DOUBLE_EQ(chart->series[0].lineWidthPoints, 1.25);
        EXPECT_TRUE(chart->series[0].line);
        EXPECT_FALSE(chart->series[0].markers);
    }
    EXPECT_EQ(presentation.Chart(0, 1)->series[1].lineColour, 0xD62728u);
    EXPECT_EQ(presentation.Chart(1, 2), nullptr);
    EXPECT_EQ(presentation.Chart(2, 0), nullptr);
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
