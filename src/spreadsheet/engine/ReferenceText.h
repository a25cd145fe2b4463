#pragma once
// References as formulas, charts and files write them: a cell with its absolute markers
// ("$B$7"), the lines of whole-column and whole-row references ("$A", "12"), sheet names
// quoted where a reference needs quotes, and the corners of a formula's references,
// which the formula stores relative to its own cell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/engine/CellAddress.h"

namespace stimresp::spreadsheet::engine {

// A cell reference as written: "B7", "$B$7", "b$7".
struct CellReference {
    CellAddress cell;
    bool columnAbsolute = false;
    bool rowAbsolute = false;
};

// Reads the whole text as one cell reference on the sheet: column letters in either case
// (at most XFD), then the row (1 to kMaxRows, no leading zero), each after an optional
// "$". Nothing for anything else.
std::optional<CellReference> ParseCellReference(std::string_view text);

// One side of a whole-column ("A:C") or whole-row ("2:5") reference.
struct LineReference {
    int32_t position = 1;  // the column or the row, 1-based
    bool absolute = false;
};
// "$A" or "xfd": a column on the sheet.
std::optional<LineReference> ParseColumnReference(std::string_view text);
// "$7" or "12": a row on the sheet, no leading zero.
std::optional<LineReference> ParseRowReference(std::string_view text);

// Appends the letters of a column: 1 "A", 26 "Z", 27 "AA", 16384 "XFD"; nothing for a
// column below 1.
void AppendColumnName(std::string& out, int32_t column);
// Appends "B7", with "$" before the column and the row where they are absolute.
void AppendCellReference(std::string& out, CellAddress cell, bool columnAbsolute = false,
                         bool rowAbsolute = false);

// Sheet names in references ("Data!A1", "'My data'!A1"). A name stands bare only when it
// is ASCII letters, digits, "_" and ".", starts with a letter or "_", and cannot be read
// as something else: a cell ("A1", "xfd5"), a reference in R1C1 notation ("R", "C",
// "RC", "R1C1", "C3PO"), or a boolean ("TRUE"). Every other name is quoted, its
// apostrophes doubled ("'it''s'"). Quotes are valid around any name in every spreadsheet
// program, while a bare name with a blank, a symbol or a non-ASCII symbol ("Preis€",
// "Hz–dB") is refused by some of them; non-ASCII letters ("Größe") are quoted as well,
// since telling them from symbols would take the Unicode tables.
bool SheetNameNeedsQuotes(std::string_view name);
// The name as a reference writes it before its "!".
std::string QuotedSheetName(std::string_view name);

// One corner of a reference as a formula stores it: absolute parts hold the 1-based row
// or column, relative parts the distance from the formula's cell. So every cell of a
// filled-down block can share one formula.
struct RefCorner {
    int32_t row = 0;
    int32_t column = 0;
    bool rowAbsolute = false;
    bool columnAbsolute = false;
};

// The corner that a formula in cell anchor stores for a reference written there.
inline RefCorner CornerOf(const CellReference& reference, CellAddress anchor) {
    RefCorner corner;
    corner.rowAbsolute = reference.rowAbsolute;
    corner.columnAbsolute = reference.columnAbsolute;
    corner.row = reference.rowAbsolute ? reference.cell.row : reference.cell.row - anchor.row;
    corner.column =
        reference.columnAbsolute ? reference.cell.column : reference.cell.column - anchor.column;
    return corner;
}

// The cell a corner names for a formula in cell anchor, in cell; false (cell unchanged)
// when it falls off the sheet. Inline, and without an optional: the evaluator resolves a
// corner for every reference it reads.
inline bool ResolveCorner(const RefCorner& corner, CellAddress anchor, CellAddress& cell) {
    const int64_t row = corner.rowAbsolute ? corner.row : int64_t{anchor.row} + corner.row;
    const int64_t column =
        corner.columnAbsolute ? corner.column : int64_t{anchor.column} + corner.column;
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) {
        return false;
    }
    cell = {static_cast<int32_t>(row), static_cast<int32_t>(column)};
    return true;
}

}  // namespace stimresp::spreadsheet::engine
