#pragma once
// The cell table of a worksheet part (its sheetData element) written from the model's
// cells as text, straight into the part's bytes: a sheet of the analysis holds a quarter
// of a million cells, far more than is worth building as a document. Internal to the
// file layer.
//
// Each cell is written with its reference, its style, the attributes the model does not
// own (SheetSource::cellAttributes: kept, cm while it holds a formula, vm while its value
// keeps the kind it was read with), its type, its formula and its cached value. The cells
// of a filled-down block share one parsed formula; each run of them in consecutive rows
// of a column is written as one shared formula: the first cell carries the text and the
// run's range, the others only the group's index. Array formulas are written as read
// while their anchor keeps the formula. Rows keep their formatting attributes
// (SheetSource::rowAttributes), rows without cells too, and rows that gave their spans
// get them anew from the cells they now hold. Texts of plain cells go to the shared
// strings, texts of formulas stay in the cell.
//
// A save plans every cell table it writes first (PlanCellTable, then AssignSharedStrings
// once all are planned), so the shared strings are known before any table is written;
// each table is then written during the save itself, straight into the deflated archive
// (CellTablePart), never held whole.

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/SharedStrings.h"
#include "spreadsheet/xlsx/XlsxSource.h"

namespace stimresp::spreadsheet::xlsx::detail {

// A run of consecutive rows in one column whose cells share one parsed formula.
struct FormulaRun {
    const void* id;
    int32_t firstRow;
    int32_t lastRow;
};

// What a first pass over the cells finds, so that the second can write each cell at
// once: the shared-formula runs (a run's first cell carries its range), the run of each
// formula cell in visiting order (-1 for an array formula), the first and last column of
// each row with cells, in order, when some row gives its spans, and the shared string of
// each plain text cell in visiting order.
struct CellTablePlan {
    size_t cells = 0;
    size_t rows = 0;
    std::vector<FormulaRun> runs;
    std::vector<int32_t> formulaRun;
    std::vector<std::pair<int32_t, int32_t>> rowSpans;
    std::vector<TextIndex::Keyed> texts;  // until AssignSharedStrings
    std::vector<uint32_t> stringIndex;
};

// The first pass; it also hands strings the texts the cells will write (Reserve), so
// every sheet that a save writes is planned before any is written.
CellTablePlan PlanCellTable(const engine::Sheet& sheet, const SheetSource& sheetSource,
                            SharedStringTable& strings);

// After every table of the save is planned: the shared string of each text cell. Sets
// sheetSource.sharedStringReferences to the cells written with a shared string, and
// sharedStringsUsed to the strings they refer to.
void AssignSharedStrings(CellTablePlan& plan, SheetSource& sheetSource, SharedStringTable& strings);

// The sheet's worksheet part as the save writes it: its document (the cell table
// emptied, the dimension set to the used range, kept by the package as the part's
// document) with the cell table of the model's cells in place of its sheetData element,
// written by the returned part's writer while the archive is built. The sheet, its source
// and the texts of its cells must stay as they are until then.
ZipWrite CellTablePart(Package& package, const engine::Sheet& sheet, const SheetSource& sheetSource,
                       CellTablePlan plan);

}  // namespace stimresp::spreadsheet::xlsx::detail
