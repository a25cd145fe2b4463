#include "spreadsheet/engine/ReferenceText.h"

#include <charconv>

#include "common/AsciiCase.h"

namespace stimresp::spreadsheet::engine {

namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// R1C1 notation names a cell "R2C3", a row "R2", a column "C3", the formula's own row or
// column "R" and "C", or mixes them ("RC3"): a name that starts so could be read as one.
bool StartsLikeR1C1(std::string_view name) {
    const char first = common::AsciiUpper(name[0]);
    if (first != 'R' && first != 'C') {
        return false;
    }
    if (name.size() == 1 || IsDigit(name[1])) {
        return true;
    }
    return first == 'R' && common::AsciiUpper(name[1]) == 'C';
}

}  // namespace

std::optional<CellReference> ParseCellReference(std::string_view text) {
    CellReference reference;
    size_t i = 0;
    if (i < text.size() && text[i] == '$') {
        reference.columnAbsolute = true;
        ++i;
    }
    const size_t letters = i;
    while (i < text.size() && IsLetter(text[i])) {
        ++i;
    }
    const auto column = ParseColumnName(text.substr(letters, i - letters));
    if (!column) {
        return std::nullopt;
    }
    if (i < text.size() && text[i] == '$') {
        reference.rowAbsolute = true;
        ++i;
    }
    if (i >= text.size() || text[i] < '1' || text[i] > '9') {
        return std::nullopt;
    }
    int64_t row = 0;
    while (i < text.size() && IsDigit(text[i])) {
        row = row * 10 + (text[i] - '0');
        if (row > kMaxRows) {
            return std::nullopt;
        }
        ++i;
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    reference.cell = {static_cast<int32_t>(row), *column};
    return reference;
}

std::optional<LineReference> ParseColumnReference(std::string_view text) {
    const bool absolute = !text.empty() && text[0] == '$';
    const auto column = ParseColumnName(text.substr(absolute ? 1 : 0));
    if (!column) {
        return std::nullopt;
    }
    return LineReference{*column, absolute};
}

std::optional<LineReference> ParseRowReference(std::string_view text) {
    const bool absolute = !text.empty() && text[0] == '$';
    text.remove_prefix(absolute ? 1 : 0);
    if (text.empty() || text.size() > 7 || text[0] == '0') {
        return std::nullopt;
    }
    int32_t row = 0;
    for (const char c : text) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        row = row * 10 + (c - '0');
    }
    if (row > kMaxRows) {
        return std::nullopt;
    }
    return LineReference{row, absolute};
}

void AppendColumnName(std::string& out, int32_t column) {
    char letters[8];  // 26^7 is beyond every int32_t
    int count = 0;
    for (; column > 0; column = (column - 1) / 26) {
        letters[count++] = static_cast<char>('A' + (column - 1) % 26);
    }
    while (count > 0) {
        out += letters[--count];
    }
}

void AppendCellReference(std::string& out, CellAddress cell, bool columnAbsolute,
                         bool rowAbsolute) {
    if (columnAbsolute) {
        out += '$';
    }
    AppendColumnName(out, cell.column);
    if (rowAbsolute) {
        out += '$';
    }
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, cell.row);
    out.append(digits, result.ptr);
}

bool SheetNameNeedsQuotes(std::string_view name) {
    if (name.empty() || !(IsLetter(name[0]) || name[0] == '_')) {
        return true;
    }
    for (const char c : name) {
        if (!IsLetter(c) && !IsDigit(c) && c != '_' && c != '.') {
            return true;
        }
    }
    return ParseCellReference(name).has_value() || StartsLikeR1C1(name) ||
           common::EqualsIgnoringAsciiCase(name, "TRUE") ||
           common::EqualsIgnoringAsciiCase(name, "FALSE");
}

std::string QuotedSheetName(std::string_view name) {
    if (!SheetNameNeedsQuotes(name)) {
        return std::string(name);
    }
    std::string quoted = "'";
    for (const char c : name) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    quoted += '\'';
    return quoted;
}

}  // namespace stimresp::spreadsheet::engine
