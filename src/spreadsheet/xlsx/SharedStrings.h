#pragma once
// The workbook's shared strings while a save writes its cell tables: the index of each
// text a written cell refers to, and afterwards the shared-strings part that holds them.
// Internal to the file layer.
//
// Sheets saved as they are keep their cells' indices, so the items they refer to stay
// where they are ("kept"). Every other item is free once the save rewrites cell tables:
// a written text takes the item that holds it already (so a rich-text item keeps its
// runs; see Reserve), else the first free item, else a new one at the end, and a free
// item that no text takes is written empty. So the part holds what the cells use, not every text
// that was ever written (the analysis writes 32768 new transform texts per update).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/xlsx/XlsxSource.h"

namespace stimresp::spreadsheet::xlsx::detail {

// Texts and an index for each, by open addressing: no allocation per text (a save of the
// analysis meets 32768 new ones), and each slot holds its text's hash, so a probe reads
// an entry only when the hashes agree. The texts are views that must outlive the index.
class TextIndex {
public:
    // A text with its hash, computed once for every lookup of it.
    struct Keyed {
        std::string_view text;
        uint32_t hash;
    };
    static Keyed Key(std::string_view text) { return {text, Hash(text)}; }

    void Reserve(size_t count);
    // The index stored for text, or nullptr.
    const uint32_t* Find(const Keyed& text) const;
    const uint32_t* Find(std::string_view text) const { return Find(Key(text)); }
    // Stores index for text unless the text has one already; returns the text's index.
    uint32_t Insert(const Keyed& text, uint32_t index);
    uint32_t Insert(std::string_view text, uint32_t index) { return Insert(Key(text), index); }
    size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string_view text;
        uint32_t index;
    };
    void Rehash(size_t slots);
    static uint32_t Hash(std::string_view text);

    // The hash in the upper half, entry number + 1 in the lower; 0 for none. A power of
    // two of them.
    std::vector<uint64_t> m_slots;
    std::vector<Entry> m_entries;
};

class SharedStringTable {
public:
    // kept: the indices that the cells of sheets saved as they are refer to, sorted.
    SharedStringTable(XlsxSource& source, const std::vector<uint32_t>& kept);

    // Before any IndexOf: text will be written, and takes the item that holds it already,
    // if that one is free. So the old items of the texts still in use stay in place
    // whatever order the cells come in, and new texts fill only the items no cell uses.
    void Reserve(const TextIndex::Keyed& text);
    // Room for this many more texts.
    void Expect(size_t texts) {
        m_index.Reserve(m_index.Size() + texts);
        m_from.reserve(m_from.size() + texts);
        m_texts.reserve(m_texts.size() + texts);
    }

    // The index of text's item. text must stay valid until WritePart (it is a cell's
    // value, which the save does not change).
    uint32_t IndexOf(const TextIndex::Keyed& text);

    // Writes the part when a cell table was written (making one when the workbook has
    // none and a cell needs it) and its items or its counts changed: count (the cells that
    // refer to an item, the sheets' references summed) where the part gives it, and
    // uniqueCount (the items) always. Leaves the part alone otherwise.
    void WritePart(bool cellTablesWritten);

private:
    static constexpr int64_t kFree = -1;
    static constexpr int64_t kNewText = -2;

    // Item index holds text, copied from old item from, or kNewText; Place also indexes it.
    void Take(size_t index, int64_t from, std::string_view text);
    void Place(size_t index, int64_t from, const TextIndex::Keyed& text);

    XlsxSource& m_source;
    // The items of the part to write: the old item each one copies, or kFree, or
    // kNewText with its text in m_texts.
    std::vector<int64_t> m_from;
    std::vector<std::string_view> m_texts;
    TextIndex m_index;     // text -> its item
    TextIndex m_oldIndex;  // old text -> its first item
    bool m_oldIndexBuilt = false;
    size_t m_firstFree = 0;
    bool m_changed = false;
};

}  // namespace stimresp::spreadsheet::xlsx::detail
