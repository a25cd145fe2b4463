// The default layout workbook as a user meets it elsewhere: the heading rows frozen, the
// pages landscape, the analysis sheet's results and charts on a page of their own, the
// charts beside the result cells and at the top of the log, and all of it kept by an
// update's save.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "AnalysisTestSupport.h"
#include "spreadsheet/xlsx/Package.h"

namespace stimresp::spreadsheet {
namespace {

struct SheetParts {
    pugi::xml_document sheet;
    pugi::xml_document drawing;
};

// The worksheet part of sheet n (1 or 2) and its drawing, as written.
void ReadSheetParts(const std::filesystem::path& file, int n, SheetParts& parts) {
    xlsx::Package package = xlsx::Package::Open(file);
    const std::string sheetPart = "xl/worksheets/sheet" + std::to_string(n) + ".xml";
    ASSERT_TRUE(parts.sheet.load_string(package.ReadPart(sheetPart).c_str()));
    for (const xlsx::Relationship& r : package.Relationships(sheetPart)) {
        if (r.type.ends_with("/drawing")) {
            const std::string drawing = xlsx::Package::ResolveTarget(sheetPart, r.target);
            ASSERT_TRUE(parts.drawing.load_string(package.ReadPart(drawing).c_str()));
        }
    }
}

struct Anchor {
    int fromColumn;
    int fromRow;
    int toColumn;
    int toRow;
};

std::vector<Anchor> Anchors(const pugi::xml_document& drawing) {
    std::vector<Anchor> anchors;
    for (const pugi::xpath_node& node : drawing.select_nodes("//*[local-name()='twoCellAnchor']")) {
        auto cell = [&](const char* end, const char* what) {
            return node.node()
                .select_node(
                    (std::string("*[local-name()='") + end + "']/*[local-name()='" + what + "']")
                        .c_str())
                .node()
                .text()
                .as_int(-1);
        };
        anchors.push_back(
            {cell("from", "col"), cell("from", "row"), cell("to", "col"), cell("to", "row")});
    }
    return anchors;
}

void ExpectFrozenHeadingAndLandscape(const pugi::xml_document& sheet) {
    const pugi::xml_node pane = sheet.select_node("//*[local-name()='pane']").node();
    EXPECT_STREQ(pane.attribute("state").value(), "frozen");
    EXPECT_EQ(pane.attribute("ySplit").as_int(), 1);
    EXPECT_STREQ(pane.attribute("topLeftCell").value(), "A2");
    const pugi::xml_node setup = sheet.select_node("//*[local-name()='pageSetup']").node();
    EXPECT_STREQ(setup.attribute("orientation").value(), "landscape");
}

void ExpectLayout(const std::filesystem::path& file) {
    {
        SCOPED_TRACE("analysis sheet");
        SheetParts parts;
        ReadSheetParts(file, 1, parts);
        ExpectFrozenHeadingAndLandscape(parts.sheet);
        const pugi::xml_node setup =
            parts.sheet.select_node("//*[local-name()='pageSetup']").node();
        EXPECT_EQ(setup.attribute("scale").as_int(), 50);
        EXPECT_STREQ(setup.attribute("pageOrder").value(), "overThenDown");
        // A page begins at the result column N (0-based 13).
        const pugi::xml_node brk = parts.sheet.select_node("//*[local-name()='brk']").node();
        EXPECT_EQ(brk.attribute("id").as_int(), 13);
        EXPECT_TRUE(brk.attribute("man").as_bool());
        // Both charts right of the results and padding (from X, 0-based 23), one above
        // the other from row 2, neither in the frozen heading row.
        const std::vector<Anchor> anchors = Anchors(parts.drawing);
        ASSERT_EQ(anchors.size(), 2u);
        EXPECT_EQ(anchors[0].fromColumn, 23);
        EXPECT_EQ(anchors[0].fromRow, 1);
        EXPECT_EQ(anchors[1].fromColumn, 23);
        EXPECT_GE(anchors[1].fromRow, anchors[0].toRow);
        EXPECT_LE(anchors[1].toRow, 41);
    }
    {
        SCOPED_TRACE("frequency-response sheet");
        SheetParts parts;
        ReadSheetParts(file, 2, parts);
        ExpectFrozenHeadingAndLandscape(parts.sheet);
        EXPECT_TRUE(parts.sheet.select_node("//*[local-name()='pageSetUpPr']")
                        .node()
                        .attribute("fitToPage")
                        .as_bool());
        const pugi::xml_node setup =
            parts.sheet.select_node("//*[local-name()='pageSetup']").node();
        EXPECT_EQ(setup.attribute("fitToWidth").as_int(), 1);
        EXPECT_EQ(setup.attribute("fitToHeight").as_int(-1), 0);
        // At the top, beside the five log columns.
        const std::vector<Anchor> anchors = Anchors(parts.drawing);
        ASSERT_EQ(anchors.size(), 2u);
        EXPECT_EQ(anchors[0].fromColumn, 6);
        EXPECT_EQ(anchors[0].fromRow, 1);
        EXPECT_EQ(anchors[1].fromColumn, 6);
    }
}

TEST(LayoutWorkbook, ReadsAsTheAnalysisAndKeepsItThroughAnUpdate) {
    testing::TempFolder folder;
    const std::filesystem::path file = folder / "layout.xlsx";
    xlsx::WriteLayoutWorkbook(file);
    ExpectLayout(file);
    testing::Update(file, testing::MakeMeasurement(1000, 5));
    testing::Update(file, testing::MakeMeasurement(1000, 10));
    ExpectLayout(file);
}

}  // namespace
}  // namespace stimresp::spreadsheet
