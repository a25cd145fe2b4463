#pragma once
// Who reads an area, found a run of formulas at a time. A run is the cells of one column,
// one row after the other, that share one parsed formula (a filled-down block of 16384
// cells is one run); each reference of its formula, and of the defined names it uses,
// reads an area that moves with the row. The rows of a run whose reference overlaps a
// given area form one interval, so finding the dependents of a written column costs a
// lookup per run rather than per cell, and marking them gives areas again.
//
// WorkbookState builds it for a calculation of what changed (it holds no listener per
// cell, unlike the dependency index of automatic mode) and drops it when formulas are
// stored or moved, names defined or sheets added: it stays right while formulas are only
// removed, as their runs still name the cells (the caller checks that a cell still holds
// the run's formula). Internal to the engine.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/ReferenceText.h"
#include "spreadsheet/engine/detail/SheetStore.h"

namespace stimresp::spreadsheet::engine::detail {

class WorkbookState;
struct FormulaTree;

struct FormulaRun {
    SheetStore* store;
    const FormulaTree* tree;  // compared with the cells' formula, never read
    int32_t column;
    int32_t firstRow;
    int32_t lastRow;
};

class DependentRuns {
public:
    // Every formula cell of the workbook's sheets that refers to something.
    void Build(WorkbookState& workbook);
    void Clear();
    bool Built() const { return m_built; }

    // Calls f(run, firstRow, lastRow) for the rows of each run whose formula reads
    // something of area on store: a superset of the cells that read it (a reference
    // that falls off the sheet reads nothing, but counts here). A run may come more than
    // once, with overlapping rows.
    template <class F>
    void ForEachReader(const SheetStore& store, const RangeAddress& area, F&& f) const;

private:
    // One reference of a run's formula, with the rows it reaches over the whole run.
    struct Reader {
        int32_t rowFirst;  // the union over the run's rows, within the sheet
        int32_t rowLast;
        int32_t columnFirst;
        int32_t columnLast;
        uint32_t run;
        RefCorner a;
        RefCorner b;  // a again for a single cell
    };
    // The readers of one sheet's cells by column: those of few rows sorted by their first
    // row (looked up by binary search), the others scanned; wide ones apart.
    struct ColumnReaders {
        std::vector<Reader> shortSorted;
        std::vector<Reader> longAreas;
    };
    struct SheetReaders {
        std::vector<ColumnReaders> columns;  // index column - 1
        std::vector<Reader> wide;
    };

    void AddReaders(WorkbookState& workbook, uint32_t run, const FormulaTree& tree, int depth);
    void Add(const SheetStore& target, const Reader& reader);
    // The rows of the run whose reference overlaps rows first..last, within the run.
    static bool RowsReading(const Reader& reader, const FormulaRun& run, int32_t first,
                            int32_t last, int32_t& from, int32_t& to);

    std::vector<FormulaRun> m_runs;
    std::vector<SheetReaders> m_sheets;  // by sheet id
    bool m_built = false;
};

inline constexpr int32_t kShortReaderRows = 64;
inline constexpr int32_t kColumnsPerReader = 4;

template <class F>
void DependentRuns::ForEachReader(const SheetStore& store, const RangeAddress& area, F&& f) const {
    if (store.sheetId >= m_sheets.size()) {
        return;
    }
    const SheetReaders& sheet = m_sheets[store.sheetId];
    auto check = [&](const Reader& reader) {
        const FormulaRun& run = m_runs[reader.run];
        int32_t from = 0;
        int32_t to = 0;
        if (RowsReading(reader, run, area.first.row, area.last.row, from, to)) {
            f(run, from, to);
        }
    };
    const int32_t lastColumn =
        std::min(area.last.column, static_cast<int32_t>(sheet.columns.size()));
    for (int32_t c = area.first.column; c <= lastColumn; ++c) {
        const ColumnReaders& column = sheet.columns[c - 1];
        auto it = std::lower_bound(
            column.shortSorted.begin(), column.shortSorted.end(),
            area.first.row - (kShortReaderRows - 1),
            [](const Reader& reader, int32_t row) { return reader.rowFirst < row; });
        for (; it != column.shortSorted.end() && it->rowFirst <= area.last.row; ++it) {
            if (it->rowLast >= area.first.row) {
                check(*it);
            }
        }
        for (const Reader& reader : column.longAreas) {
            if (reader.rowFirst <= area.last.row && reader.rowLast >= area.first.row) {
                check(reader);
            }
        }
    }
    for (const Reader& reader : sheet.wide) {
        if (reader.rowFirst <= area.last.row && reader.rowLast >= area.first.row &&
            reader.columnFirst <= area.last.column && reader.columnLast >= area.first.column) {
            check(reader);
        }
    }
}

}  // namespace stimresp::spreadsheet::engine::detail
