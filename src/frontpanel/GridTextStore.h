#pragma once
// The text store of the grid MSFlexGrid1: one text per cell, addressed by the linear index of
// GridCellIndex (row x number of columns + column, from 0 at the top-left cell). Row 0 holds
// the headings and column 0 the sample numbers; a view shows them as its fixed heading row
// and column. Three columns; up to 32767 rows (the headings and 32766 samples).
//
// Owner's thread only: the front panel writes it, the window's view reads it when told that it
// changed (Panel::GridChanged).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stimresp::frontpanel {

class GridTextStore {
public:
    static constexpr int16_t kColumns = 3;
    static constexpr int32_t kMaxRows = 32767;

    GridTextStore();

    int32_t Rows() const { return m_rows; }
    int16_t Columns() const { return kColumns; }

    // Sets the row count (1 to kMaxRows). The rows that stay keep their texts; added rows are
    // empty.
    void SetRows(int32_t rows);

    // index must lie within Rows() x Columns().
    const std::string& Text(int32_t index) const { return m_cells[static_cast<size_t>(index)]; }
    void SetText(int32_t index, std::string_view text) {
        m_cells[static_cast<size_t>(index)].assign(text);
    }

    // Column widths in twips; 0 until set (the view's own default).
    int ColumnWidthTwips(int16_t column) const { return m_widths[static_cast<size_t>(column)]; }
    void SetColumnWidthTwips(int16_t column, int twips);

private:
    int32_t m_rows = 1;
    std::vector<std::string> m_cells;
    std::vector<int> m_widths;
};

// row x (the grid's current number of columns) + column, in 32-bit arithmetic.
int32_t GridCellIndex(const GridTextStore& grid, int16_t row, int16_t column);

}  // namespace stimresp::frontpanel
