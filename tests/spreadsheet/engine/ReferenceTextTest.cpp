#include "spreadsheet/engine/ReferenceText.h"

#include <gtest/gtest.h>

#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"

namespace stimresp::spreadsheet::engine {
namespace {

TEST(ReferenceTextTest, CellReferencesKeepTheirAbsoluteMarkers) {
    const struct {
        const char* text;
        CellAddress cell;
        bool columnAbsolute;
        bool rowAbsolute;
        const char* written;
    } cases[] = {
        {"B7", {7, 2}, false, false, "B7"},
        {"$B$7", {7, 2}, true, true, "$B$7"},
        {"b$7", {7, 2}, false, true, "B$7"},
        {"$xfd1048576", {1048576, 16384}, true, false, "$XFD1048576"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto reference = ParseCellReference(c.text);
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(reference->cell, c.cell);
        EXPECT_EQ(reference->columnAbsolute, c.columnAbsolute);
        EXPECT_EQ(reference->rowAbsolute, c.rowAbsolute);
        std::string written;
        AppendCellReference(written, reference->cell, reference->columnAbsolute,
                            reference->rowAbsolute);
        EXPECT_EQ(written, c.written);
    }
    for (const char* text : {"", "B", "7", "B0", "B07", "XFE1", "A1048577", "$$B7", "B$$7", "B7 ",
                             "B7:C8", "Sheet1!B7"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseCellReference(text).has_value());
    }
}

TEST(ReferenceTextTest, WholeColumnAndRowSides) {
    EXPECT_EQ(ParseColumnReference("$c")->position, 3);
    EXPECT_TRUE(ParseColumnReference("$c")->absolute);
    EXPECT_EQ(ParseColumnReference("XFD")->position, 16384);
    EXPECT_FALSE(ParseColumnReference("XFE").has_value());
    EXPECT_EQ(ParseRowReference("1048576")->position, 1048576);
    EXPECT_TRUE(ParseRowReference("$7")->absolute);
    for (const char* text : {"", "$", "0", "07", "1048577", "12345678", "1a"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseRowReference(text).has_value());
    }
}

TEST(ReferenceTextTest, CornersResolveAgainstTheFormulasCell) {
    auto resolve = [](const RefCorner& corner, CellAddress anchor) {
        CellAddress cell{0, 0};
        return ResolveCorner(corner, anchor, cell) ? std::optional(cell) : std::nullopt;
    };
    // B3 written in D5 is two columns left and two rows up; $B$3 stays where it is.
    const RefCorner relative = CornerOf(*ParseCellReference("B3"), {5, 4});
    EXPECT_EQ(resolve(relative, {5, 4}), (CellAddress{3, 2}));
    EXPECT_EQ(resolve(relative, {10, 4}), (CellAddress{8, 2}));
    EXPECT_EQ(resolve(relative, {2, 4}), std::nullopt);  // row 0
    EXPECT_EQ(resolve(relative, {5, 1}), std::nullopt);  // column -1
    const RefCorner absolute = CornerOf(*ParseCellReference("$B$3"), {5, 4});
    EXPECT_EQ(resolve(absolute, {1048576, 16384}), (CellAddress{3, 2}));
    const RefCorner mixed = CornerOf(*ParseCellReference("F$3"), {5, 4});
    EXPECT_EQ(resolve(mixed, {1, 16382}), (CellAddress{3, 16384}));
    EXPECT_EQ(resolve(mixed, {1, 16384}), std::nullopt);  // column 16386
}

TEST(ReferenceTextTest, SheetNamesAreQuotedWhereAReferenceNeedsIt) {
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"Sheet1", "Sheet1"},
        {"_data", "_data"},
        {"v1.2", "v1.2"},
        {"XFE1", "XFE1"},        // beyond the last column: no cell
        {"Results", "Results"},  // R, then a letter other than C
        {"Cost", "Cost"},
        {"", "''"},
        {"My data", "'My data'"},
        {"it's", "'it''s'"},
        {"1st", "'1st'"},
        {".hidden", "'.hidden'"},
        {"P&L", "'P&L'"},
        {"A1", "'A1'"},
        {"xfd1048576", "'xfd1048576'"},
        {"TRUE", "'TRUE'"},
        {"false", "'false'"},
        {"R", "'R'"},
        {"c", "'c'"},
        {"RC", "'RC'"},
        {"R1C1", "'R1C1'"},
        {"C3PO", "'C3PO'"},
        {"rc2data", "'rc2data'"},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         "'Gr\xC3\xB6\xC3\x9F"
         "e'"},
        {"Preis\xE2\x82\xAC", "'Preis\xE2\x82\xAC'"},
        {"Hz\xE2\x80\x93"
         "dB",
         "'Hz\xE2\x80\x93"
         "dB'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuotedSheetName(c.name), c.written);
    }
}

TEST(ReferenceTextTest, FormulasWriteSheetNamesAsTheyNeedToBeRead) {
    // Every name, quoted or bare, reads back as the same sheet when the formula is typed
    // again as it is shown.
    Workbook book;
    Sheet& sheet = book.AddSheet("Main");
    int32_t row = 1;
    for (const char* name : {"Plain", "My data", "R1C1", "RC", "C3PO", "TRUE", "A1",
                             "Gr\xC3\xB6\xC3\x9F"
                             "e",
                             "Preis\xE2\x82\xAC"}) {
        SCOPED_TRACE(name);
        book.AddSheet(name).SetValue({2, 2}, Value::Number(row));
        ASSERT_FALSE(sheet.SetFormula({row, 1}, "='" + std::string(name) + "'!B2*1").has_value());
        const std::string text = sheet.FormulaText({row, 1});
        EXPECT_EQ(text, "=" + QuotedSheetName(name) + "!B2*1");
        ASSERT_FALSE(sheet.SetFormula({row, 2}, text).has_value());
        EXPECT_EQ(sheet.GetValue({row, 2}), Value::Number(row));
        ++row;
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
