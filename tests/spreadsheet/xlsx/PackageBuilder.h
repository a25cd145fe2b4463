#pragma once
// A small builder of OOXML workbook packages for tests: sheets, workbook parts and other
// parts are added with their texts, and the package's bookkeeping (the content types,
// the package and workbook relationships, the workbook's <sheets>, the relationships of
// any other part) is written from them, so that a fixture states only what it is about.
//
// Parts come out in a fixed order: [Content_Types].xml, _rels/.rels, xl/workbook.xml,
// xl/_rels/workbook.xml.rels, then every added part in the order added, each followed by
// its own relationships part when it has any. Sheets take the relationship ids rId1, rId2,
// ... in tab order, workbook parts the ids after them; a part's own relationships count
// from rId1.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/xlsx/ZipArchive.h"

namespace stimresp::spreadsheet::xlsx::testing {

// Text made safe inside an XML element or a double-quoted attribute.
inline std::string XmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

using NamedTexts = std::vector<std::pair<std::string, std::string>>;

// A zip archive of the texts under their names, deflated at level (0: stored).
inline std::vector<uint8_t> MakeZip(const NamedTexts& entries, int level = 6) {
    std::vector<ZipWrite> writes;
    for (const auto& [name, text] : entries) {
        writes.push_back({name, &text});
    }
    return WriteZip(nullptr, writes, {}, level, "test");
}

inline constexpr const char* kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
inline constexpr const char* kRelTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr const char* kContentTypes = "application/vnd.openxmlformats-officedocument.";

// A worksheet part around the given <sheetData> content.
inline std::string WorksheetXml(const std::string& sheetData) {
    return std::string(kXmlDeclaration) +
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           (sheetData.empty() ? "<sheetData/>" : "<sheetData>" + sheetData + "</sheetData>") +
           "</worksheet>";
}

class PackageBuilder {
public:
    // Children of <workbook> before <sheets> (workbookPr, bookViews) and after it
    // (definedNames, calcPr).
    PackageBuilder& WorkbookHead(std::string xml) {
        m_workbookHead = std::move(xml);
        return *this;
    }
    PackageBuilder& WorkbookTail(std::string xml) {
        m_workbookTail = std::move(xml);
        return *this;
    }

    // A worksheet in tab order, at xl/worksheets/sheetN.xml (N counting worksheets).
    // attributes go into its <sheet> element (state="hidden"); target, when given, is the
    // relationship's target instead of the relative one ("/xl/worksheets/sheet2.xml").
    PackageBuilder& AddWorksheet(const std::string& name, std::string xml,
                                 const std::string& attributes = "",
                                 const std::string& target = "") {
        const std::string file = "sheet" + std::to_string(++m_worksheets) + ".xml";
        return AddSheet(name, "worksheets/" + file, std::move(xml), "worksheet",
                        "spreadsheetml.worksheet+xml", attributes, target);
    }
    // A chart sheet in tab order, at xl/chartsheets/sheetN.xml.
    PackageBuilder& AddChartsheet(const std::string& name, std::string xml) {
        const std::string file = "sheet" + std::to_string(++m_chartsheets) + ".xml";
        return AddSheet(name, "chartsheets/" + file, std::move(xml), "chartsheet",
                        "spreadsheetml.chartsheet+xml", "", "");
    }
    // A part the workbook refers to, at xl/FILE: sharedStrings, styles, calcChain (the
    // relationship type's last word; the content type is spreadsheetml.TYPE+xml).
    PackageBuilder& AddWorkbookPart(const std::string& type, const std::string& file,
                                    std::string xml) {
        m_workbookParts.push_back({type, file});
        return AddPart("xl/" + file, std::move(xml),
                       kContentTypes + std::string("spreadsheetml.") + type + "+xml");
    }
    // Any other part; listed in the content types when contentType is given.
    PackageBuilder& AddPart(const std::string& path, std::string xml,
                            const std::string& contentType = "") {
        m_parts.push_back({path, std::move(xml), contentType, {}});
        return *this;
    }
    // A relationship of the part at from (added before) of the type's last word (drawing,
    // chart), to target as written (relative to from's folder).
    PackageBuilder& AddRelationship(const std::string& from, const std::string& type,
                                    const std::string& target) {
        for (Part& part : m_parts) {
            if (part.path == from) {
                part.relationships.emplace_back(type, target);
            }
        }
        return *this;
    }

    NamedTexts Parts() const {
        NamedTexts parts;
        std::string types =
            std::string(kXmlDeclaration) +
            R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
            R"(<Default Extension="xml" ContentType="application/xml"/>)"
            R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
        for (const Part& part : m_parts) {
            if (!part.contentType.empty()) {
                types += "<Override PartName=\"/" + part.path + "\" ContentType=\"" +
                         part.contentType + "\"/>";
            }
        }
        parts.emplace_back("[Content_Types].xml", types + "</Types>");
        parts.emplace_back("_rels/.rels", Relationships({{"officeDocument", "xl/workbook.xml"}}));

        std::string sheets;
        std::vector<std::pair<std::string, std::string>> workbookRelationships;
        for (size_t i = 0; i < m_sheets.size(); ++i) {
            const Sheet& sheet = m_sheets[i];
            const std::string id = std::to_string(i + 1);
            sheets += "<sheet name=\"" + Escaped(sheet.name) + "\" sheetId=\"" + id + "\"" +
                      (sheet.attributes.empty() ? "" : " " + sheet.attributes) + " r:id=\"rId" +
                      id + "\"/>";
            workbookRelationships.emplace_back(sheet.type, sheet.target);
        }
        for (const auto& [type, file] : m_workbookParts) {
            workbookRelationships.emplace_back(type, file);
        }
        parts.emplace_back(
            "xl/workbook.xml",
            std::string(kXmlDeclaration) +
                R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
                m_workbookHead + "<sheets>" + sheets + "</sheets>" + m_workbookTail +
                "</workbook>");
        parts.emplace_back("xl/_rels/workbook.xml.rels", Relationships(workbookRelationships));
        for (const Part& part : m_parts) {
            parts.emplace_back(part.path, part.xml);
            if (!part.relationships.empty()) {
                const size_t slash = part.path.rfind('/');
                const std::string folder =
                    slash == std::string::npos ? "" : part.path.substr(0, slash + 1);
                const std::string file =
                    slash == std::string::npos ? part.path : part.path.substr(slash + 1);
                parts.emplace_back(folder + "_rels/" + file + ".rels",
                                   Relationships(part.relationships));
            }
        }
        return parts;
    }

    std::vector<uint8_t> Zip(int level = 6) const { return MakeZip(Parts(), level); }

private:
    struct Sheet {
        std::string name;
        std::string type;
        std::string target;
        std::string attributes;
    };
    struct Part {
        std::string path;
        std::string xml;
        std::string contentType;
        std::vector<std::pair<std::string, std::string>> relationships;  // type, target
    };

    PackageBuilder& AddSheet(const std::string& name, const std::string& path, std::string xml,
                             const std::string& type, const std::string& contentType,
                             const std::string& attributes, const std::string& target) {
        m_sheets.push_back({name, type, target.empty() ? path : target, attributes});
        return AddPart("xl/" + path, std::move(xml), kContentTypes + contentType);
    }

    static std::string Relationships(
        const std::vector<std::pair<std::string, std::string>>& relationships) {
        std::string text =
            std::string(kXmlDeclaration) +
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
        for (size_t i = 0; i < relationships.size(); ++i) {
            text += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + kRelTypes +
                    relationships[i].first + "\" Target=\"" + relationships[i].second + "\"/>";
        }
        return text + "</Relationships>";
    }

    static std::string Escaped(const std::string& text) { return XmlEscaped(text); }

    std::string m_workbookHead;
    std::string m_workbookTail;
    int m_worksheets = 0;
    int m_chartsheets = 0;
    std::vector<Sheet> m_sheets;
    std::vector<std::pair<std::string, std::string>> m_workbookParts;  // type, file
    std::vector<Part> m_parts;
};

}  // namespace stimresp::spreadsheet::xlsx::testing
