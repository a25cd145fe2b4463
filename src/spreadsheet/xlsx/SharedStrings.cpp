#include "spreadsheet/xlsx/SharedStrings.h"

#include <algorithm>
#include <cstring>

#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/TextBuffer.h"
#include "spreadsheet/xlsx/XmlEditing.h"
#include "spreadsheet/xlsx/XmlNames.h"
#include "spreadsheet/xlsx/XmlPart.h"
#include "spreadsheet/xlsx/XmlText.h"
#include "spreadsheet/xlsx/XstringEscapes.h"

namespace stimresp::spreadsheet::xlsx::detail {

void TextIndex::Reserve(size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) {
        slots *= 2;
    }
    if (slots > m_slots.size()) {
        Rehash(slots);
    }
    m_entries.reserve(count);
}

void TextIndex::Rehash(size_t slots) {
    std::vector<uint64_t> old = std::move(m_slots);
    m_slots.assign(slots, 0);
    const size_t mask = slots - 1;
    for (const uint64_t slot : old) {
        if (slot == 0) {
            continue;
        }
        size_t i = (slot >> 32) & mask;
        while (m_slots[i] != 0) {
            i = (i + 1) & mask;
        }
        m_slots[i] = slot;
    }
}

// Eight bytes at a time: the texts are short, and std::hash takes a byte at a time.
uint32_t TextIndex::Hash(std::string_view text) {
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        hash = (hash ^ chunk) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    }
    uint64_t rest = 0;
    std::memcpy(&rest, text.data() + i, text.size() - i);
    hash = (hash ^ rest) * 0x94D049BB133111EBull;
    hash ^= hash >> 29;
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

const uint32_t* TextIndex::Find(const Keyed& text) const {
    if (m_slots.empty()) {
        return nullptr;
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t i = text.hash & mask; m_slots[i] != 0; i = (i + 1) & mask) {
        const uint64_t slot = m_slots[i];
        if (static_cast<uint32_t>(slot >> 32) != text.hash) {
            continue;
        }
        const Entry& entry = m_entries[static_cast<uint32_t>(slot) - 1];
        if (entry.text == text.text) {
            return &entry.index;
        }
    }
    return nullptr;
}

uint32_t TextIndex::Insert(const Keyed& text, uint32_t index) {
    if (2 * (m_entries.size() + 1) > m_slots.size()) {
        Rehash(std::max<size_t>(16, 2 * m_slots.size()));
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = text.hash & mask;
    for (; m_slots[i] != 0; i = (i + 1) & mask) {
        const uint64_t slot = m_slots[i];
        if (static_cast<uint32_t>(slot >> 32) != text.hash) {
            continue;
        }
        const Entry& entry = m_entries[static_cast<uint32_t>(slot) - 1];
        if (entry.text == text.text) {
            return entry.index;
        }
    }
    m_entries.push_back({text.text, index});
    m_slots[i] = (static_cast<uint64_t>(text.hash) << 32) | m_entries.size();
    return index;
}

SharedStringTable::SharedStringTable(XlsxSource& source, const std::vector<uint32_t>& kept)
    : m_source(source) {
    for (const uint32_t index : kept) {
        if (index < m_source.sharedStrings.size()) {
            Place(index, index, TextIndex::Key(m_source.sharedStrings[index]));
        }
    }
}

void SharedStringTable::Take(size_t index, int64_t from, std::string_view text) {
    if (index == m_from.size()) {
        m_from.push_back(from);
        m_texts.push_back(text);
        return;
    }
    if (index > m_from.size()) {
        m_from.resize(index + 1, kFree);
        m_texts.resize(index + 1);
    }
    m_from[index] = from;
    m_texts[index] = text;
}

void SharedStringTable::Place(size_t index, int64_t from, const TextIndex::Keyed& text) {
    Take(index, from, text.text);
    m_index.Insert(text, static_cast<uint32_t>(index));
}

void SharedStringTable::Reserve(const TextIndex::Keyed& text) {
    if (m_source.sharedStrings.empty()) {
        return;
    }
    if (!m_oldIndexBuilt) {
        // The first index of each old text, needed only by a save that writes cells.
        m_oldIndex.Reserve(m_source.sharedStrings.size());
        // The old texts the cells still use are placed below: room for all of them at
        // once, instead of the index growing twice its size again and again.
        m_index.Reserve(m_source.sharedStrings.size());
        for (size_t i = 0; i < m_source.sharedStrings.size(); ++i) {
            m_oldIndex.Insert(m_source.sharedStrings[i], static_cast<uint32_t>(i));
        }
        m_oldIndexBuilt = true;
    }
    if (const uint32_t* old = m_oldIndex.Find(text)) {
        const uint32_t index = *old;
        if (index >= m_from.size() || m_from[index] == kFree) {
            Place(index, index, {m_source.sharedStrings[index], text.hash});
        }
    }
}

uint32_t SharedStringTable::IndexOf(const TextIndex::Keyed& text) {
    while (m_firstFree < m_from.size() && m_from[m_firstFree] != kFree) {
        ++m_firstFree;
    }
    // The free item the text takes if it has none yet.
    const uint32_t index = m_index.Insert(text, static_cast<uint32_t>(m_firstFree));
    if (index == m_firstFree) {
        m_changed = true;
        Take(m_firstFree, kNewText, text.text);
    }
    return index;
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
    auto preserved = [](std::string_view item) {
        return !item.empty() && (item.front() == ' ' || item.back() == ' ' ||
                                 item.find('\n') != std::string_view::npos);
    };
    // The items' length as written when no text needs escapes, and an old item's as its
    // text (its runs and escapes may take more): the buffer is filled from its start, so
    // room for much more than the part would be touched for nothing, and too little
    // moves it all once more.
    size_t expected = 0;
    for (size_t i = 0; i < m_from.size(); ++i) {
        const std::string_view item = m_texts[i];
        expected += m_from[i] == kFree
                        ? emptyItem.size()
                        : itemOpen.size() + itemClose.size() + textClose.size() +
                              (preserved(item) ? textOpenPreserved.size() : textOpen.size()) +
                              item.size();
    }
    std::string text = SerializeXmlPartReplacingChildren(document, itemName, [&](std::string& out) {
        TextBuffer buffer(out, expected + expected / 64);
        const size_t room = itemOpen.size() + itemClose.size() + textOpenPreserved.size() +
                            textClose.size() + emptyItem.size();
        std::string escaped;
        std::string oldItem;  // serialised on its own: handing out back to it costs more
        for (size_t i = 0; i < m_from.size(); ++i) {
            const int64_t from = m_from[i];
            if (from >= 0 && static_cast<size_t>(from) < oldItems.size()) {
                oldItem.clear();
                AppendXmlNode(oldItem, oldItems[static_cast<size_t>(from)]);
                buffer.Append(oldItem);
                continue;
            }
            buffer.Ensure(room);
            if (from == kFree) {
                buffer.Put(emptyItem);
                continue;
            }
            const std::string_view item = m_texts[i];
            buffer.Put(itemOpen);
            buffer.Put(preserved(item) ? textOpenPreserved : textOpen);
            if (IsPlainElementText(item)) {
                buffer.Append(item);
            } else if (NeedsXstringEscapes(item)) {
                escaped.clear();
                AppendXstring(escaped, item);
                buffer.AppendEscaped(escaped);
            } else {
                buffer.AppendEscaped(item);
            }
            buffer.Append(textClose);
            buffer.Append(itemClose);
        }
    });
    package.WritePart(m_source.sharedStringsPart, std::move(text));

    // The part as written is the table the next save starts from.
    size_t characters = 0;
    for (const std::string_view item : m_texts) {
        characters += item.size();
    }
    TextTable texts;
    texts.reserve(m_texts.size(), characters);
    for (const std::string_view item : m_texts) {
        texts.push_back(item);
    }
    m_source.sharedStrings = std::move(texts);
    m_from.clear();
    m_texts.clear();
    m_index = {};
}

}  // namespace stimresp::spreadsheet::xlsx::detail
