#include "spreadsheet/xlsx/WorkbookTemplate.h"

#include <string>

#include "spreadsheet/xlsx/OoxmlNames.h"

namespace stimresp::spreadsheet::xlsx::detail {

namespace {

// Cell styles in the order of WorkbookFile.h's kStyle* indices.
constexpr const char* kStylesTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.000E+00\"/></numFmts>"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
    "borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"6\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"1\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
    "applyAlignment=\"1\">"
    "<alignment horizontal=\"right\"/></xf></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

}  // namespace

std::shared_ptr<XlsxSource> TemplateSource() {
    Package package = Package::Create();
    package.WritePart(
        "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            std::string(names::kRelOfficeDocument) +
            "\" Target=\"xl/workbook.xml\"/></Relationships>");
    package.WritePart("xl/workbook.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<workbook xmlns=\"" +
                          std::string(names::kNsSpreadsheet) + "\" xmlns:r=\"" +
                          std::string(names::kNsRelationships) +
                          "\"><bookViews><workbookView "
                          "activeTab=\"0\"/></bookViews><sheets/><calcPr/></workbook>",
                      names::kTypeWorkbook);
    package.WritePart("xl/styles.xml", kStylesTemplate, names::kTypeStyles);
    package.AddRelationship("xl/workbook.xml", names::kRelStyles, "xl/styles.xml");
    auto source = std::make_shared<XlsxSource>(std::move(package));
    source->workbookPart = "xl/workbook.xml";
    return source;
}

}  // namespace stimresp::spreadsheet::xlsx::detail
