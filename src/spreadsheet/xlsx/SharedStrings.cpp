#include "spreadsheet/xlsx/SharedStrings.h"

#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/XmlEditing.h"
#include "spreadsheet/xlsx/XmlNames.h"
#include "spreadsheet/xlsx/XmlPart.h"
#include "spreadsheet/xlsx/XmlText.h"
#include "spreadsheet/xlsx/XstringEscapes.h"

namespace stimresp::spreadsheet::xlsx::detail {

SharedStringTable::SharedStringTable(XlsxSource& source, const std::vector<uint32_t>& kept)
    : m_source(source) {
    for (const uint32_t index : kept) {
        if (index < m_source.sharedStrings.size()) {
            Place(index, index, m_source.sharedStrings[index]);
        }
    }
}

uint32_t SharedStringTable::Place(size_t index, int64_t from, std::string_view text) {
    if (index >= m_from.size()) {
        m_from.resize(index + 1, kFree);
        m_texts.resize(index + 1);
    }
    m_from[index] = from;
    m_texts[index] = text;
    m_index.emplace(text, static_cast<uint32_t>(index));
    return static_cast<uint32_t>(index);
}

void SharedStringTable::Reserve(std::string_view text) {
    if (!m_oldIndexBuilt) {
        // The first index of each old text, needed only by a save that writes cells.
        m_oldIndex.reserve(m_source.sharedStrings.size());
        for (size_t i = 0; i < m_source.sharedStrings.size(); ++i) {
            m_oldIndex.emplace(m_source.sharedStrings[i], static_cast<uint32_t>(i));
        }
        m_oldIndexBuilt = true;
    }
    if (auto old = m_oldIndex.find(text); old != m_oldIndex.end()) {
        const uint32_t index = old->second;
        if (index >= m_from.size() || m_from[index] == kFree) {
            Place(index, index, m_source.sharedStrings[index]);
        }
    }
}

uint32_t SharedStringTable::IndexOf(std::string_view text) {
    if (auto found = m_index.find(text); found != m_index.end()) {
        return found->second;
    }
    while (m_firstFree < m_from.size() && m_from[m_firstFree] != kFree) {
        ++m_firstFree;
    }
    m_changed = true;
    return Place(m_firstFree, kNewText, text);
}

void SharedStringTable::WritePart(bool cellTablesWritten) {
    uint64_t references = 0;
    for (const SheetSource& sheetSource : m_source.sheets) {
        references += sheetSource.sharedStringReferences;
    }
    const bool referencesChanged = references != m_source.sharedStringReferences;
    m_source.sharedStringReferences = references;
    if (!cellTablesWritten) {
        return;
    }
    // An item dropped or moved, or the table shorter, is a change too.
    m_changed = m_changed || m_from.size() != m_source.sharedStrings.size();
    for (size_t i = 0; i < m_from.size() && !m_changed; ++i) {
        m_changed = m_from[i] != static_cast<int64_t>(i);
    }
    if (!m_changed && (!referencesChanged || m_source.sharedStringsPart.empty())) {
        return;
    }
    Package& package = m_source.package;
    if (m_source.sharedStringsPart.empty()) {
        if (m_from.empty()) {
            return;
        }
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
    if (pugi::xml_attribute count = root.attribute("count")) {
        count.set_value(static_cast<unsigned long long>(references));
    }
    AttributeOf(root, "uniqueCount").set_value(static_cast<unsigned long long>(m_from.size()));
    const std::string itemName = ns("si");
    std::vector<pugi::xml_node> oldItems;
    oldItems.reserve(m_source.sharedStrings.size());
    for (pugi::xml_node item : root.children(itemName.c_str())) {
        oldItems.push_back(item);
    }
    const std::string itemOpen = "<" + itemName + ">";
    const std::string itemClose = "</" + itemName + ">";
    const std::string textOpen = "<" + ns("t") + ">";
    const std::string textOpenPreserved = "<" + ns("t") + " xml:space=\"preserve\">";
    const std::string textClose = "</" + ns("t") + ">";
    const std::string emptyItem = itemOpen + "<" + ns("t") + "/>" + itemClose;
    std::string text = SerializeXmlPartReplacingChildren(document, itemName, [&](std::string& out) {
        for (size_t i = 0; i < m_from.size(); ++i) {
            const int64_t from = m_from[i];
            if (from >= 0 && static_cast<size_t>(from) < oldItems.size()) {
                AppendXmlNode(out, oldItems[static_cast<size_t>(from)]);
                continue;
            }
            if (from == kFree) {
                out += emptyItem;
                continue;
            }
            const std::string_view item = m_texts[i];
            out += itemOpen;
            const bool preserve = !item.empty() && (item.front() == ' ' || item.back() == ' ' ||
                                                    item.find('\n') != std::string_view::npos);
            out += preserve ? textOpenPreserved : textOpen;
            if (NeedsXstringEscapes(item)) {
                std::string escaped;
                AppendXstring(escaped, item);
                AppendXmlEscaped(out, escaped);
            } else {
                AppendXmlEscaped(out, item);
            }
            out += textClose;
            out += itemClose;
        }
    });
    package.WritePart(m_source.sharedStringsPart, std::move(text));

    // The part as written is the table the next save starts from.
    std::vector<std::string> texts(m_from.size());
    for (size_t i = 0; i < m_from.size(); ++i) {
        texts[i] = std::string(m_texts[i]);
    }
    m_source.sharedStrings = std::move(texts);
    m_from.clear();
    m_texts.clear();
    m_index.clear();
}

}  // namespace stimresp::spreadsheet::xlsx::detail
