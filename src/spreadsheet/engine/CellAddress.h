#pragma once
// Cell and range addresses. Rows and columns are 1-based: (1, 1) is A1, the last cell of
// a sheet is (1048576, 16384), XFD1048576, as in the file formats.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stimresp::spreadsheet::engine {

inline constexpr int32_t kMaxRows = 1048576;
inline constexpr int32_t kMaxColumns = 16384;
// A sheet stores its cells a column block of this many rows at a time, each block taken
// when a cell of it is first written: a reader that stores cells in runs keeps to these
// blocks to take them in the order the rows come.
inline constexpr int32_t kStoreBlockRows = 256;

struct CellAddress {
    int32_t row = 1;
    int32_t column = 1;

    friend bool operator==(const CellAddress&, const CellAddress&) = default;
};

bool IsValidCell(CellAddress cell);

// An inclusive rectangle, first the top-left and last the bottom-right cell.
struct RangeAddress {
    CellAddress first;
    CellAddress last;

    int32_t RowCount() const { return last.row - first.row + 1; }
    int32_t ColumnCount() const { return last.column - first.column + 1; }
    bool Contains(CellAddress cell) const {
        return cell.row >= first.row && cell.row <= last.row && cell.column >= first.column &&
               cell.column <= last.column;
    }

    friend bool operator==(const RangeAddress&, const RangeAddress&) = default;
};

// A single-cell range.
inline RangeAddress CellRange(CellAddress cell) {
    return {cell, cell};
}
// Both corners on the sheet and first not after last.
bool IsValidRange(const RangeAddress& range);

// 1 -> "A", 26 -> "Z", 27 -> "AA", 16384 -> "XFD".
std::string ColumnName(int32_t column);
// "A" -> 1, "xfd" -> 16384 (either case); nothing beyond XFD or for non-letters.
std::optional<int32_t> ParseColumnName(std::string_view letters);

// "B7", or "$B$7" with absolute markers.
std::string FormatCellAddress(CellAddress cell, bool absolute = false);
// "A1" for one cell, otherwise "A1:B3" (or "$A$1:$B$3").
std::string FormatRangeAddress(const RangeAddress& range, bool absolute = false);

// Reads "A1", "$A$2:$B$1025", "e2", "B3:A1" (corners put in order). "$" may stand before
// the column and before the row of each corner. No sheet names, no blanks, no whole
// columns or rows. Nothing for a malformed or off-sheet address.
std::optional<RangeAddress> ParseRangeAddress(std::string_view text);

}  // namespace stimresp::spreadsheet::engine
