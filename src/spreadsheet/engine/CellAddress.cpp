#include "spreadsheet/engine/CellAddress.h"

#include <utility>

#include "spreadsheet/engine/ReferenceText.h"

namespace stimresp::spreadsheet::engine {

bool IsValidCell(CellAddress cell) {
    return cell.row >= 1 && cell.row <= kMaxRows && cell.column >= 1 && cell.column <= kMaxColumns;
}

bool IsValidRange(const RangeAddress& range) {
    return IsValidCell(range.first) && IsValidCell(range.last) &&
           range.first.row <= range.last.row && range.first.column <= range.last.column;
}

std::string ColumnName(int32_t column) {
    std::string name;
    AppendColumnName(name, column);
    return name;
}

std::optional<int32_t> ParseColumnName(std::string_view letters) {
    if (letters.empty() || letters.size() > 3) {
        return std::nullopt;
    }
    int32_t column = 0;
    for (char c : letters) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c < 'A' || c > 'Z') {
            return std::nullopt;
        }
        column = column * 26 + (c - 'A' + 1);
    }
    if (column > kMaxColumns) {
        return std::nullopt;
    }
    return column;
}

std::string FormatCellAddress(CellAddress cell, bool absolute) {
    std::string text;
    AppendCellReference(text, cell, absolute, absolute);
    return text;
}

std::string FormatRangeAddress(const RangeAddress& range, bool absolute) {
    if (range.first == range.last) {
        return FormatCellAddress(range.first, absolute);
    }
    return FormatCellAddress(range.first, absolute) + ":" + FormatCellAddress(range.last, absolute);
}

std::optional<RangeAddress> ParseRangeAddress(std::string_view text) {
    const size_t colon = text.find(':');
    const auto first = ParseCellReference(text.substr(0, colon));
    if (!first) {
        return std::nullopt;
    }
    if (colon == std::string_view::npos) {
        return RangeAddress{first->cell, first->cell};
    }
    const auto last = ParseCellReference(text.substr(colon + 1));
    if (!last) {
        return std::nullopt;
    }
    RangeAddress range{first->cell, last->cell};
    if (range.first.row > range.last.row) {
        std::swap(range.first.row, range.last.row);
    }
    if (range.first.column > range.last.column) {
        std::swap(range.first.column, range.last.column);
    }
    return range;
}

}  // namespace stimresp::spreadsheet::engine
