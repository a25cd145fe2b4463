// Files that are not OOXML workbooks, or that are hostile, are refused with a message
// that names the file and says why; reading never changes the file.

#include <gtest/gtest.h>

#include <random>

#include "WorkbookFixtures.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using testing::MakeZip;
using testing::MinimalWorkbookParts;
using testing::NamedTexts;
using testing::WithoutPart;
using testing::WithPart;

std::string SheetWith(const std::string& cells) {
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           cells + "</sheetData></worksheet>";
}

NamedTexts WithSheet(const std::string& cells) {
    return WithPart(MinimalWorkbookParts(), "xl/worksheets/sheet1.xml", SheetWith(cells));
}

std::vector<uint8_t> RandomBytes(size_t count) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    bytes[0] = 'X';
    return bytes;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes) {
    bytes.resize(bytes.size() * 2 / 3);
    return bytes;
}

// A zip whose declared sizes say the sheet is small while it inflates to much more.
std::vector<uint8_t> WithLyingSize(const NamedTexts& parts, const std::string& name) {
    std::vector<uint8_t> bytes = MakeZip(parts);
    auto patch = [&](size_t headerAt, size_t nameLengthAt, size_t nameAt, size_t sizeAt) {
        const size_t nameLength =
            bytes[headerAt + nameLengthAt] | (bytes[headerAt + nameLengthAt + 1] << 8);
        const std::string entryName(
            bytes.begin() + static_cast<std::ptrdiff_t>(headerAt + nameAt),
            bytes.begin() + static_cast<std::ptrdiff_t>(headerAt + nameAt + nameLength));
        if (entryName != name) {
            return;
        }
        for (int i = 0; i < 4; ++i) {
            bytes[headerAt + sizeAt + static_cast<size_t>(i)] = i == 0 ? 100 : 0;
        }
    };
    for (size_t i = 0; i + 46 < bytes.size(); ++i) {
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 3 && bytes[i + 3] == 4) {
            patch(i, 26, 30, 22);
        }
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2) {
            patch(i, 28, 46, 24);
        }
    }
    return bytes;
}

TEST(XlsxRefusedFiles, EachGivesItsReasonAndLeavesTheFile) {
    ReadLimits small;
    small.maxPartBytes = 1 << 20;
    small.maxTotalBytes = 3 << 20;
    small.maxCells = 100;
    const std::string zeros(2 << 20, '0');
    const std::string deep = [] {
        std::string text;
        for (int i = 0; i < 1000; ++i) {
            text += "<a>";
        }
        for (int i = 0; i < 1000; ++i) {
            text += "</a>";
        }
        return text;
    }();
    std::string manyCells;
    for (int i = 1; i <= 101; ++i) {
        manyCells += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
    }
    // Four sheets of 900 KB each: every one within the part limit, together above 3 MB.
    std::string sheets;
    std::string sheetRelationships;
    std::string sheetTypes;
    NamedTexts fourBigSheets;
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        sheetRelationships += "<Relationship Id=\"rId" + n +
                              "\" "
                              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                              "relationships/worksheet\" "
                              "Target=\"worksheets/sheet" +
                              n + ".xml\"/>";
        fourBigSheets.emplace_back("xl/worksheets/sheet" + n + ".xml",
                                   SheetWith(std::string(900 << 10, ' ')));
    }
    fourBigSheets.emplace_back(
        "xl/workbook.xml",
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
            sheets + "</sheets></workbook>");
    fourBigSheets.emplace_back(
        "xl/_rels/workbook.xml.rels",
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
            sheetRelationships + "</Relationships>");
    for (const auto& part : MinimalWorkbookParts()) {
        if (part.first == "[Content_Types].xml" || part.first == "_rels/.rels") {
            fourBigSheets.push_back(part);
        }
    }
    const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(600, '\0');

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, "the file is empty"},
        {"Excel 97 workbook", std::vector<uint8_t>(ole.begin(), ole.end()),
         "OLE compound file (an Excel 97-2003 .xls"},
        {"random bytes", RandomBytes(4096), "not a zip archive"},
        {"text file", {'a', ',', 'b', '\n'}, "not a zip archive"},
        {"truncated workbook", Truncated(MakeZip(testing::FixtureWorkbookParts())),
         "damaged or truncated"},
        {"zip without content types", MakeZip({{"readme.txt", "hello"}}),
         "has no [Content_Types].xml"},
        {"zip without workbook", MakeZip(WithoutPart(MinimalWorkbookParts(), "_rels/.rels")),
         "has no workbook part"},
        {"workbook part missing", MakeZip(WithoutPart(MinimalWorkbookParts(), "xl/workbook.xml")),
         "main part xl/workbook.xml is missing"},
        {"word-processing document",
         MakeZip(WithPart(
             MinimalWorkbookParts(), "[Content_Types].xml",
             R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)")),
         "main part is of type application/vnd.openxmlformats-officedocument.wordprocessingml"},
        {"zip bomb: one part",
         MakeZip(WithPart(MinimalWorkbookParts(), "xl/worksheets/sheet1.xml", zeros)),
         "xl/worksheets/sheet1.xml unpacks to more than 1048576 bytes"},
        {"zip bomb: declared size lies",
         WithLyingSize(WithPart(MinimalWorkbookParts(), "xl/worksheets/sheet1.xml", zeros),
                       "xl/worksheets/sheet1.xml"),
         "xl/worksheets/sheet1.xml"},
        {"zip bomb: all parts", MakeZip(fourBigSheets), "unpack to more than 3 MB in all"},
        {"deep XML", MakeZip(WithPart(MinimalWorkbookParts(), "xl/worksheets/sheet1.xml", deep)),
         "nests XML elements deeper than 256 levels"},
        {"malformed XML",
         MakeZip(WithPart(MinimalWorkbookParts(), "xl/workbook.xml", "<workbook><sheets>")),
         "xl/workbook.xml is not well-formed XML"},
        {"cell beyond the last column",
         MakeZip(WithSheet(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)")),
         "the cell reference XFE1 on sheet Sheet1 is not a cell of a sheet"},
        {"cell beyond the last row",
         MakeZip(WithSheet(R"(<row r="1"><c r="A1048577"><v>1</v></c></row>)")),
         "the cell reference A1048577"},
        {"row beyond the last row", MakeZip(WithSheet(R"(<row r="1048577"><c><v>1</v></c></row>)")),
         "the row 1048577 of sheet Sheet1 lies beyond"},
        {"too many cells", MakeZip(WithSheet(manyCells)), "more than 100 cells"},
        {"bad number", MakeZip(WithSheet(R"(<row r="1"><c r="A1"><v>1.5.2</v></c></row>)")),
         "the cell Sheet1!A1 holds \"1.5.2\", which is not a number"},
        {"missing shared string",
         MakeZip(WithSheet(R"(<row r="1"><c r="A1" t="s"><v>3</v></c></row>)")),
         "refers to shared string 3"},
        {"workbook without sheets",
         MakeZip(WithPart(
             MinimalWorkbookParts(), "xl/workbook.xml",
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>)")),
         "the workbook has no worksheet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        const std::filesystem::path path = folder / "layout.xlsx";
        testing::WriteBytes(path, c.bytes);
        try {
            ReadWorkbook(path, small);
            ADD_FAILURE() << "the file was read";
        } catch (const XlsxError& error) {
            EXPECT_EQ(error.File(), path.string());
            EXPECT_TRUE(std::string(error.what()).starts_with(path.string() + ": "))
                << error.what();
            EXPECT_NE(error.Reason().find(c.reason), std::string::npos) << error.what();
        }
        EXPECT_EQ(testing::ReadBytes(path), c.bytes);
    }
}

TEST(XlsxRefusedFiles, MissingFileAndFolder) {
    testing::TempFolder folder;
    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* reason;
    };
    const Case cases[] = {
        {"missing file", folder / "nothing.xlsx", "cannot open: No such file or directory"},
        {"folder", folder.Path(), "cannot open: it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadWorkbook(c.path);
            ADD_FAILURE() << "the file was read";
        } catch (const XlsxError& error) {
            EXPECT_EQ(error.Reason(), c.reason) << error.what();
        }
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
