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
#include "spreadsheet/engine/functions/LookupSupport.h"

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

// Element (row, column), 0-based, of a reference or array argument.
const Value& ElementOf(const Args& args, size_t i, int32_t row, int32_t column) {
    if (args.IsReference(i)) {
        const AreaReference& reference = args.Reference(i);
        return args.Context().Cell(*reference.sheet, reference.area.first.row + row,
                                   reference.area.first.column + column);
    }
    return args.Array(i).At(row, column);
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

// ---- the lookups

// Which line of a reference or array a lookup searches or reads.
enum class Line : uint8_t { Whole, FirstColumn, FirstRow, LastColumn, LastRow };

// The values of that line of argument i, indexed.
std::shared_ptr<const LookupIndex> LineIndex(const Args& args, size_t i, Line line) {
    const Extent extent = ExtentOf(args, i);
    RangeAddress part{{0, 0}, {extent.rows - 1, extent.columns - 1}};  // 0-based
    switch (line) {
        case Line::Whole:
            break;
        case Line::FirstColumn:
            part.last.column = 0;
            break;
        case Line::FirstRow:
            part.last.row = 0;
            break;
        case Line::LastColumn:
            part.first.column = part.last.column;
            break;
        case Line::LastRow:
            part.first.row = part.last.row;
            break;
    }
    if (args.IsReference(i)) {
        const AreaReference& reference = args.Reference(i);
        const CellAddress origin = reference.area.first;
        const AreaReference sub{reference.sheet,
                                {{origin.row + part.first.row, origin.column + part.first.column},
                                 {origin.row + part.last.row, origin.column + part.last.column}}};
        return IndexOf(args.Context(), sub, false);
    }
    auto index = std::make_shared<LookupIndex>();
    const ArrayValue& array = args.Array(i);
    int32_t position = 0;
    for (int32_t r = part.first.row; r <= part.last.row; ++r) {
        for (int32_t c = part.first.column; c <= part.last.column; ++c, ++position) {
            const Value& value = array.At(r, c);
            index->values.push_back(value);
            if (value.IsNumber()) {
                index->numbers.push_back(position);
            } else if (value.IsText()) {
                index->texts.push_back(position);
            } else if (value.IsBoolean()) {
                index->booleans.push_back(position);
            }
            index->firstPosition.try_emplace(LookupIndex::KeyOf(value), position);
        }
    }
    return index;
}

// The position of lookup in the indexed line: type 0 the first equal value (a text with
// wildcards as a pattern); type 1 the last value not above it and type -1 the last not
// below it, among the values of its kind, which the line holds in ascending (descending)
// order; -1 when there is none.
int32_t MatchPosition(const LookupIndex& index, const Value& lookup, int type) {
    if (type == 0) {
        if (lookup.IsText() && HasWildcards(lookup.AsText())) {
            for (const int32_t position : index.texts) {
                if (WildcardMatch(lookup.AsText(), index.values[position].AsText())) {
                    return position;
                }
            }
            return -1;
        }
        return index.Find(lookup);
    }
    const std::vector<int32_t>* positions = nullptr;
    if (lookup.IsNumber()) {
        positions = &index.numbers;
    } else if (lookup.IsText()) {
        positions = &index.texts;
    } else if (lookup.IsBoolean()) {
        positions = &index.booleans;
    } else {
        return -1;
    }
    const auto end = std::partition_point(positions->begin(), positions->end(), [&](int32_t p) {
        const int order = CompareSameKind(index.values[p], lookup);
        return type > 0 ? order <= 0 : order >= 0;
    });
    return end == positions->begin() ? -1 : *(end - 1);
}

// The lookup value: one value; an empty cell finds nothing.
bool UsableLookup(const Value& lookup) {
    return !lookup.IsEmpty();
}

// MATCH(value, line, [type]): the 1-based position.
Value Match(const Args& args) {
    const Value& lookup = args.Scalar(0);
    const Extent extent = ExtentOf(args, 1);
    if ((extent.rows > 1 && extent.columns > 1) || !UsableLookup(lookup)) {
        return Value::Error(ErrorCode::NA);
    }
    const double type = args.Count() > 2 && !args.Missing(2) ? args.Number(2) : 1.0;
    const auto index = LineIndex(args, 1, Line::Whole);
    const int32_t position = MatchPosition(*index, lookup, type > 0 ? 1 : (type < 0 ? -1 : 0));
    return position < 0 ? Value::Error(ErrorCode::NA) : Value::Number(position + 1);
}

// VLOOKUP and HLOOKUP: the value in line `which` (1-based) of the table, at the position
// of the lookup in its first column (row).
Value TableLookup(const Args& args, bool vertical) {
    const Value& lookup = args.Scalar(0);
    const Extent extent = ExtentOf(args, 1);
    const double which = std::trunc(args.Number(2));
    if (which < 1) {
        return Value::Error(ErrorCode::Value);
    }
    if (which > (vertical ? extent.columns : extent.rows)) {
        return Value::Error(ErrorCode::Ref);
    }
    if (!UsableLookup(lookup)) {
        return Value::Error(ErrorCode::NA);
    }
    const bool sorted = args.Count() < 4 || args.Missing(3) || args.Logical(3);
    const auto index = LineIndex(args, 1, vertical ? Line::FirstColumn : Line::FirstRow);
    const int32_t position = MatchPosition(*index, lookup, sorted ? 1 : 0);
    if (position < 0) {
        return Value::Error(ErrorCode::NA);
    }
    const auto other = static_cast<int32_t>(which) - 1;
    return vertical ? ElementOf(args, 1, position, other) : ElementOf(args, 1, other, position);
}

Value Vlookup(const Args& args) {
    return TableLookup(args, true);
}

Value Hlookup(const Args& args) {
    return TableLookup(args, false);
}

// LOOKUP(value, line, [result]): the sorted lookup; without a result line, a table's
// first row (when it is wider than tall) or first column is searched and its last row
// or column read.
Value Lookup(const Args& args) {
    const Value& lookup = args.Scalar(0);
    if (!UsableLookup(lookup)) {
        return Value::Error(ErrorCode::NA);
    }
    const Extent extent = ExtentOf(args, 1);
    const bool withResult = args.Count() > 2 && !args.Missing(2);
    const bool wide = extent.columns > extent.rows;
    const Line searched = withResult ? Line::Whole : (wide ? Line::FirstRow : Line::FirstColumn);
    if (withResult && extent.rows > 1 && extent.columns > 1) {
        return Value::Error(ErrorCode::NA);
    }
    const auto index = LineIndex(args, 1, searched);
    const int32_t position = MatchPosition(*index, lookup, 1);
    if (position < 0) {
        return Value::Error(ErrorCode::NA);
    }
    if (!withResult) {
        return wide ? ElementOf(args, 1, extent.rows - 1, position)
                    : ElementOf(args, 1, position, extent.columns - 1);
    }
    const Extent result = ExtentOf(args, 2);
    if (result.rows > 1 && result.columns > 1) {
        return Value::Error(ErrorCode::NA);
    }
    const int32_t length = std::max(result.rows, result.columns);
    if (position >= length) {
        return Value::Error(ErrorCode::NA);
    }
    return result.rows > 1 ? ElementOf(args, 2, position, 0) : ElementOf(args, 2, 0, position);
}

// INDEX(table, row, [column], [area]): the cell at (row, column), 1-based; 0 stands for
// the whole column (row) of a reference. Of a single row or column one number picks an
// element.
Value Index(const Args& args) {
    const Extent extent = ExtentOf(args, 0);
    if (args.Count() > 3 && !args.Missing(3) && std::trunc(args.Number(3)) != 1) {
        return Value::Error(ErrorCode::Ref);
    }
    double row = args.Missing(1) ? 0.0 : std::trunc(args.Number(1));
    const bool columnGiven = args.Count() > 2 && !args.Missing(2);
    double column = columnGiven ? std::trunc(args.Number(2)) : 0.0;
    if (!columnGiven && extent.rows == 1 && extent.columns > 1) {
        column = row;
        row = 1;
    } else if (!columnGiven && extent.columns == 1) {
        column = 1;
    }
    if (row < 0 || column < 0) {
        return Value::Error(ErrorCode::Value);
    }
    if (row > extent.rows || column > extent.columns) {
        return Value::Error(ErrorCode::Ref);
    }
    const auto r = static_cast<int32_t>(row);
    const auto c = static_cast<int32_t>(column);
    if (args.IsReference(0)) {
        const AreaReference& reference = args.Reference(0);
        const CellAddress origin = reference.area.first;
        RangeAddress area = reference.area;
        if (r > 0) {
            area.first.row = area.last.row = origin.row + r - 1;
        }
        if (c > 0) {
            area.first.column = area.last.column = origin.column + c - 1;
        }
        args.Context().GiveReference({reference.sheet, area});
        return Value();
    }
    if (r == 0 && extent.rows > 1) {
        return Value::Error(ErrorCode::Value);
    }
    if (c == 0 && extent.columns > 1) {
        return Value::Error(ErrorCode::Value);
    }
    return args.Array(0).At(std::max(r, 1) - 1, std::max(c, 1) - 1);
}

// OFFSET(reference, rows, columns, [height], [width]): the reference moved, and resized;
// #REF! off the sheet.
Value Offset(const Args& args) {
    if (!args.IsReference(0)) {
        return Value::Error(ErrorCode::Value);
    }
    const AreaReference& reference = args.Reference(0);
    const RangeAddress& area = reference.area;
    const double height =
        args.Count() > 3 && !args.Missing(3) ? std::trunc(args.Number(3)) : area.RowCount();
    const double width =
        args.Count() > 4 && !args.Missing(4) ? std::trunc(args.Number(4)) : area.ColumnCount();
    const double top = area.first.row + std::trunc(args.Number(1));
    const double left = area.first.column + std::trunc(args.Number(2));
    if (height < 1 || width < 1 || top < 1 || left < 1 || top + height - 1 > kMaxRows ||
        left + width - 1 > kMaxColumns) {
        return Value::Error(ErrorCode::Ref);
    }
    const RangeAddress moved{
        {static_cast<int32_t>(top), static_cast<int32_t>(left)},
        {static_cast<int32_t>(top + height - 1), static_cast<int32_t>(left + width - 1)}};
    args.Context().GiveReference({reference.sheet, moved});
    return Value();
}

constexpr FunctionDeclaration kFunctions[] = {
    {"ROW", 0, 1, "r", Row},
    {"COLUMN", 0, 1, "r", Column},
    {"ROWS", 1, 1, "r", Rows},
    {"COLUMNS", 1, 1, "r", Columns},
    {"INDIRECT", 1, 2, "tb", Indirect, FunctionForm::Plain, kVolatile},
    {"CHOOSE", 2, kVariadic, "nr", Choose},
    {"MATCH", 2, 3, "srn", Match},
    {"VLOOKUP", 3, 4, "srnb", Vlookup},
    {"HLOOKUP", 3, 4, "srnb", Hlookup},
    {"LOOKUP", 2, 3, "srr", Lookup},
    {"INDEX", 2, 4, "rnnn", Index},
    {"OFFSET", 3, 5, "rnnnn", Offset, FunctionForm::Plain, kVolatile},
};

}  // namespace

std::span<const FunctionDeclaration> LookupFunctions() {
    return kFunctions;
}

}  // namespace stimresp::spreadsheet::engine::detail
