#pragma once
// A rectangular range of cells of one worksheet (see Application.h for the lifetime
// rules). Values are engine::Value: empty, number, text, boolean or error.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/host/detail/SheetRef.h"

namespace stimresp::spreadsheet::host {

class Worksheet;

class Range {
public:
    // The value of the top-left cell: current in automatic mode, as last calculated in
    // manual mode; empty for an empty cell.
    engine::Value Value() const;
    // Every cell's value, row by row.
    std::vector<engine::Value> Values() const;

    // Sets every cell of the range. A text beginning with "=" is a formula (in a larger
    // range, each cell gets it as a copy from the top-left cell would, relative
    // references shifted); a formula the parser refuses is a HostError quoting it and
    // leaves the cells as they were. Other texts are stored as texts, except that an
    // empty text, like an empty Value, empties the cells (as typing nothing does).
    void SetValue(const engine::Value& value);
    void SetValue(double number);
    void SetValue(int number);
    void SetValue(std::string_view text);
    void SetValue(const char* text) { SetValue(std::string_view(text)); }
    // The current values of `source` as constants, from the top-left corner; a single
    // source cell fills the whole range, cells beyond a smaller source get #N/A.
    void SetValue(const Range& source);
    // Sets each cell to its own constant, row by row, in one call (a block of cells
    // written at once): unlike SetValue, a text is stored as that text even when it
    // begins with "="; an empty Value empties its cell. values must hold one value a cell
    // (else a HostError, with the cells as they were); they are moved from.
    void SetConstants(std::span<engine::Value> values);

    // Contents and formats.
    void Clear();
    // Copies the first row into the others: formulas with their relative references
    // shifted (absolute ones kept; one shifted off the sheet reads #REF!), constants as
    // they are.
    void FillDown();
    // Makes this the selection of its sheet. The sheet must be the active sheet of the
    // active workbook (as a spreadsheet program requires), otherwise a HostError.
    void Select();
    // Sorts the rows of this range by the column of `key1` (a range on the same sheet whose
    // first column lies inside this one). order1: kSortAscending or kSortDescending;
    // header: kSortHeaderNo, kSortHeaderYes, or kSortHeaderGuess (a header when the key
    // cell of the first row is a text and the one below is not); orderCustom must be
    // kSortOrderNormal and orientation kSortTopToBottom. Other codes are HostErrors.
    void Sort(const Range& key1, int order1, int header, int orderCustom, bool matchCase,
              int orientation);

    // "$A$2:$B$1025", or "$E$2" for one cell.
    std::string Address() const;
    const engine::RangeAddress& Area() const { return m_area; }
    int Row() const { return m_area.first.row; }
    int Column() const { return m_area.first.column; }
    int RowCount() const { return m_area.RowCount(); }
    int ColumnCount() const { return m_area.ColumnCount(); }
    Worksheet Parent() const;

private:
    friend class Worksheet;
    friend class Application;
    friend class Series;
    Range(detail::SheetRef sheet, engine::RangeAddress area)
        : m_sheet(std::move(sheet)), m_area(area) {}
    engine::Sheet& Use(std::string_view member) const { return m_sheet.Use(member); }

    detail::SheetRef m_sheet;
    engine::RangeAddress m_area;
};

}  // namespace stimresp::spreadsheet::host
