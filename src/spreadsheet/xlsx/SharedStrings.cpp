#include "spreadsheet/xlsx/SharedStrings.h"

#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/XmlEditing.h"
#include "spreadsheet/xlsx/XmlNames.h"
#include "spreadsheet/xlsx/XstringEscapes.h"

namespace stimresp::spreadsheet::xlsx::detail {

uint32_t SharedStringTable::IndexOf(const std::string& text) {
    if (auto found = m_source.stringIndex.find(text); found != m_source.stringIndex.end()) {
        return found->second;
    }
    const auto index = static_cast<uint32_t>(m_source.sharedStrings.size());
    m_source.sharedStrings.push_back(text);
    m_source.stringIndex.emplace(text, index);
    m_added.push_back(index);
    return index;
}

void SharedStringTable::WritePart() {
    uint64_t references = 0;
    for (const SheetSource& sheetSource : m_source.sheets) {
        references += sheetSource.sharedStringReferences;
    }
    const bool referencesChanged = references != m_source.sharedStringReferences;
    m_source.sharedStringReferences = references;
    if (m_added.empty() && (!referencesChanged || m_source.sharedStringsPart.empty())) {
        return;
    }
    Package& package = m_source.package;
    if (m_source.sharedStringsPart.empty()) {
        const std::string part = "xl/sharedStrings.xml";
        package.WritePart(
            part,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" +
                std::string(names::kNsSpreadsheet) + "\" count=\"0\" uniqueCount=\"0\"/>",
            names::kTypeSharedStrings);
        package.AddRelationship(m_source.workbookPart, names::kRelSharedStrings, part);
        m_source.sharedStringsPart = part;
    }
    pugi::xml_document& document = package.Xml(m_source.sharedStringsPart);
    pugi::xml_node root = document.first_child();
    const Names ns(PrefixFor(root, names::kNsSpreadsheet, ""));
    for (const uint32_t index : m_added) {
        const std::string& text = m_source.sharedStrings[index];
        pugi::xml_node t = root.append_child(ns("si").c_str()).append_child(ns("t").c_str());
        if (!text.empty() &&
            (text.front() == ' ' || text.back() == ' ' || text.find('\n') != std::string::npos)) {
            t.append_attribute("xml:space").set_value("preserve");
        }
        if (NeedsXstringEscapes(text)) {
            std::string escaped;
            AppendXstring(escaped, text);
            t.text().set(escaped.c_str());
        } else {
            t.text().set(text.c_str());
        }
    }
    if (pugi::xml_attribute count = root.attribute("count")) {
        count.set_value(static_cast<unsigned long long>(references));
    }
    AttributeOf(root, "uniqueCount")
        .set_value(static_cast<unsigned long long>(m_source.sharedStrings.size()));
    package.MarkChanged(m_source.sharedStringsPart);
    m_added.clear();
}

}  // namespace stimresp::spreadsheet::xlsx::detail
