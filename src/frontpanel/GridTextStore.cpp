#include "frontpanel/GridTextStore.h"

#include <stdexcept>

namespace stimresp::frontpanel {

GridTextStore::GridTextStore()
    : m_cells(static_cast<size_t>(kColumns)), m_widths(static_cast<size_t>(kColumns), 0) {}

void GridTextStore::SetRows(int32_t rows) {
    if (rows < 1 || rows > kMaxRows) {
        throw std::invalid_argument("grid row count outside 1 to 32767");
    }
    m_rows = rows;
    m_cells.resize(static_cast<size_t>(rows) * static_cast<size_t>(kColumns));
}

void GridTextStore::SetColumnWidthTwips(int16_t column, int twips) {
    m_widths.at(static_cast<size_t>(column)) = twips;
}

int32_t GridCellIndex(const GridTextStore& grid, int16_t row, int16_t column) {
    return static_cast<int32_t>(row) * static_cast<int32_t>(grid.Columns()) +
           static_cast<int32_t>(column);
}

}  // namespace stimresp::frontpanel
