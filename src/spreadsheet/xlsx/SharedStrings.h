#pragma once
// The workbook's shared strings while a save writes its cell tables: the index of each
// text a cell refers to (a new text appended), and afterwards the shared-strings part
// brought up to date. Internal to the file layer.

#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/xlsx/XlsxSource.h"

namespace stimresp::spreadsheet::xlsx::detail {

class SharedStringTable {
public:
    explicit SharedStringTable(XlsxSource& source) : m_source(source) {}

    // The index of text's first item, appending an item when the table has none.
    uint32_t IndexOf(const std::string& text);

    // Appends the items added since the last call to the part (made when the workbook has
    // none), keeps count (the cells that refer to an item: the sheets' references summed)
    // right where the part gives it and uniqueCount (the items) always. Leaves the part
    // alone when nothing was added and the count stayed.
    void WritePart();

private:
    XlsxSource& m_source;
    std::vector<uint32_t> m_added;
};

}  // namespace stimresp::spreadsheet::xlsx::detail
