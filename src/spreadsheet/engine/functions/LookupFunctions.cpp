// Lookup and reference functions: the position and extent of references (ROW, COLUMN,
// ROWS, COLUMNS), references made from text and offsets (INDIRECT, OFFSET), choosing
// (CHOOSE, INDEX) and the lookups (MATCH, VLOOKUP, HLOOKUP, LOOKUP).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/ReferenceText.h"
#include "spreadsheet/engine/detail/SheetStore.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

// The extent of a reference or array argument.
struct Extent {
    int32_t rows = 1;
    int32_t columns = 1;
};

Extent ExtentOf(const Args& args, size_t i) {
    if (args.IsReference(i)) {
        const RangeAddress& area = args.Reference(i).area;
        return {area.RowCount(), area.ColumnCount()};
    }
    return {args.Array(i).rows, args.Array(i).columns};
}

// The value an argument given as a reference or array stands for where one value is
// wanted: its top-left element (an empty cell 0 ... left to the caller).
Value GiveElementOrReference(const Args& args, size_t i) {
    if (args.IsReference(i)) {
        args.Context().GiveReference(args.Reference(i));
        return Value();
    }
    return args.Array(i).At(0, 0);
}

// ---- ROW, COLUMN, ROWS, COLUMNS

Value Row(const Args& args) {
    if (args.Count() == 0 || args.Missing(0)) {
        return Value::Number(args.Context().FormulaCell().row);
    }
    if (!args.IsReference(0)) {
        return Value::Error(ErrorCode::Value);
    }
    return Value::Number(args.Reference(0).area.first.row);
}

Value Column(const Args& args) {
    if (args.Count() == 0 || args.Missing(0)) {
        return Value::Number(args.Context().FormulaCell().column);
    }
    if (!args.IsReference(0)) {
        return Value::Error(ErrorCode::Value);
    }
    return Value::Number(args.Reference(0).area.first.column);
}

Value Rows(const Args& args) {
    return Value::Number(ExtentOf(args, 0).rows);
}

Value Columns(const Args& args) {
    return Value::Number(ExtentOf(args, 0).columns);
}

// ---- INDIRECT

// A whole number written in the text at pos (an optional sign when signed), moved past.
std::optional<int64_t> ReadInteger(std::string_view text, size_t& pos, bool signedNumber) {
    const size_t begin = pos;
    if (signedNumber && pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        ++pos;
    }
    const size_t digits = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - digits < 9) {
        ++pos;
    }
    if (pos == digits) {
        pos = begin;
        return std::nullopt;
    }
    int64_t value = 0;
    std::from_chars(text.data() + digits, text.data() + pos, value);
    return text[begin] == '-' ? -value : value;
}

// One part of an R1C1 reference after its letter: "5" (absolute), "[-2]" (relative to
// the formula's cell), or nothing (the formula's own row or column).
std::optional<int64_t> ReadR1C1Part(std::string_view text, size_t& pos, int32_t own) {
    if (pos < text.size() && text[pos] == '[') {
        ++pos;
        const auto offset = ReadInteger(text, pos, true);
        if (!offset || pos >= text.size() || text[pos] != ']') {
            return std::nullopt;
        }
        ++pos;
        return own + *offset;
    }
    if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        return ReadInteger(text, pos, false);
    }
    return own;
}

// "R1C1", "R[-1]C", "R2" (a whole row), "C[1]" (a whole column), as seen from cell; the
// area it covers.
std::optional<RangeAddress> ParseR1C1Corner(std::string_view text, CellAddress cell) {
    size_t pos = 0;
    std::optional<int64_t> row;
    std::optional<int64_t> column;
    if (pos < text.size() && (text[pos] == 'R' || text[pos] == 'r')) {
        ++pos;
        row = ReadR1C1Part(text, pos, cell.row);
        if (!row) {
            return std::nullopt;
        }
    }
    if (pos < text.size() && (text[pos] == 'C' || text[pos] == 'c')) {
        ++pos;
        column = ReadR1C1Part(text, pos, cell.column);
        if (!column) {
            return std::nullopt;
        }
    }
    if (pos != text.size() || (!row && !column)) {
        return std::nullopt;
    }
    const int64_t rowFirst = row.value_or(1);
    const int64_t rowLast = row.value_or(kMaxRows);
    const int64_t columnFirst = column.value_or(1);
    const int64_t columnLast = column.value_or(kMaxColumns);
    if (rowFirst < 1 || rowLast > kMaxRows || columnFirst < 1 || columnLast > kMaxColumns) {
        return std::nullopt;
    }
    return RangeAddress{{static_cast<int32_t>(rowFirst), static_cast<int32_t>(columnFirst)},
                        {static_cast<int32_t>(rowLast), static_cast<int32_t>(columnLast)}};
}

// "B7", "$B$7", "B:B" or "7:7" in A1 notation: the area.
std::optional<RangeAddress> ParseA1Side(std::string_view first, std::string_view second) {
    if (const auto a = ParseCellReference(first)) {
        const auto b = ParseCellReference(second.empty() ? first : second);
        if (!b) {
            return std::nullopt;
        }
        return RangeAddress{a->cell, b->cell};
    }
    if (second.empty()) {
        return std::nullopt;
    }
    const auto firstColumn = ParseColumnReference(first);
    const auto secondColumn = ParseColumnReference(second);
    if (firstColumn && secondColumn) {
        return RangeAddress{{1, firstColumn->position}, {kMaxRows, secondColumn->position}};
    }
    const auto firstRow = ParseRowReference(first);
    const auto secondRow = ParseRowReference(second);
    if (firstRow && secondRow) {
        return RangeAddress{{firstRow->position, 1}, {secondRow->position, kMaxColumns}};
    }
    return std::nullopt;
}

RangeAddress Ordered(const RangeAddress& a, const RangeAddress& b) {
    return {{std::min(a.first.row, b.first.row), std::min(a.first.column, b.first.column)},
            {std::max(a.last.row, b.last.row), std::max(a.last.column, b.last.column)}};
}

// INDIRECT(text, [a1]): the reference a text names, "Data!B2:C3" or "'My data'!R2C2" (a1
// FALSE), on the formula's sheet unless it names one; #REF! for anything else.
Value Indirect(const Args& args) {
    const bool a1 = args.Count() < 2 || args.Missing(1) || args.Logical(1);
    std::string_view text = args.Text(0);
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    const CallContext& context = args.Context();
    SheetStore* sheet = &context.FormulaSheet();
    const size_t bang = text.rfind('!');
    if (bang != std::string_view::npos) {
        std::string_view name = text.substr(0, bang);
        std::string unquoted;
        if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
            for (size_t i = 1; i + 1 < name.size(); ++i) {
                unquoted += name[i];
                if (name[i] == '\'' && i + 2 < name.size() && name[i + 1] == '\'') {
                    ++i;
                }
            }
            name = unquoted;
        }
        sheet = context.SheetNamed(name);
        if (!sheet) {
            return Value::Error(ErrorCode::Ref);
        }
        text = text.substr(bang + 1);
    }
    const size_t colon = text.find(':');
    const std::string_view first = text.substr(0, colon);
    const std::string_view second =
        colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (colon != std::string_view::npos && second.empty()) {
        return Value::Error(ErrorCode::Ref);
    }
    std::optional<RangeAddress> area;
    if (a1) {
        area = ParseA1Side(first, second);
    } else {
        const CellAddress cell = context.FormulaCell();
        area = ParseR1C1Corner(first, cell);
        if (area && !second.empty()) {
            const auto other = ParseR1C1Corner(second, cell);
            area = other ? std::optional(Ordered(*area, *other)) : std::nullopt;
        }
    }
    if (!area) {
        return Value::Error(ErrorCode::Ref);
    }
    context.GiveReference({sheet, Ordered(*area, *area)});
    return Value();
}

// ---- CHOOSE

// CHOOSE(index, value1, ...): the index-th value, or the reference given there.
Value Choose(const Args& args) {
    const double index = std::trunc(args.Number(0));
    if (index < 1 || index >= static_cast<double>(args.Count())) {
        return Value::Error(ErrorCode::Value);
    }
    const auto i = static_cast<size_t>(index);
    if (args.Missing(i)) {
        return Value::Number(0.0);
    }
    return GiveElementOrReference(args, i);
}

constexpr FunctionDeclaration kFunctions[] = {
    {"ROW", 0, 1, "r", Row},
    {"COLUMN", 0, 1, "r", Column},
    {"ROWS", 1, 1, "r", Rows},
    {"COLUMNS", 1, 1, "r", Columns},
    {"INDIRECT", 1, 2, "tb", Indirect, FunctionForm::Plain, kVolatile},
    {"CHOOSE", 2, kVariadic, "nr", Choose},
};

}  // namespace

std::span<const FunctionDeclaration> LookupFunctions() {
    return kFunctions;
}

}  // namespace stimresp::spreadsheet::engine::detail
