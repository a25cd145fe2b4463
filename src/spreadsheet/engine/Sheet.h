#pragma once
// One worksheet of a Workbook: its cells, its charts and its view state.
//
// Cells are addressed 1-based (row, column) up to XFD1048576. Storage is sparse by
// column, in dense blocks of rows, so a sheet of 16384 rows by a dozen columns is a few
// hundred blocks and a lone cell at XFD1048576 costs one block.
//
// A cell holds either a constant value or a formula with its cached value, and a style
// index (the file's cell format; 0 is the default). Writing a value or formula keeps the
// style; Clear resets contents and style.
//
// Formulas are parsed once. Their references are stored relative to the cell that holds
// them (except the $-absolute parts), so FillDown, CopyFormula and Sort share one parsed
// tree between many cells, and each cell's formula text is rendered from that tree with
// the cell's own position (FormulaText).
//
// Calculation (see WorkbookModel.h): in automatic mode GetValue returns the current value,
// computing whatever the cell depends on that is out of date; in manual mode it returns
// the value of the last calculation (or the cached value given by a file reader). A
// formula that needs what the engine does not compute keeps the value it holds
// (KeptReason says why).
//
// Array formulas ({=SUM(A1:A3*2)}) are held by the top-left cell of the cells they
// cover. One that covers a single cell is evaluated element by element: ranges combined
// with operators and with functions that want single values become arrays, aggregating
// functions reduce them, and the cell shows the top-left element of an array result. One
// that covers several cells keeps its values, the other cells holding them as constants
// (given by the file reader); formulas reading those cells keep theirs too.
//
// Single-threaded: a workbook and its sheets are used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/engine/chart/ChartModel.h"

namespace stimresp::spreadsheet::engine {

class Workbook;
class Sheet;
namespace detail {
struct SheetStore;
struct CellData;
struct FormulaTree;
}  // namespace detail

// Why a formula text was refused; position is the 0-based offset in the text.
struct ParseError {
    size_t position = 0;
    std::string message;
};

enum class SortOrder : uint8_t { Ascending, Descending };

struct SortOptions {
    int32_t keyColumn = 1;  // a sheet column inside the sorted range
    SortOrder order = SortOrder::Ascending;
    bool hasHeader = false;  // the first row of the range stays where it is
    bool matchCase = false;  // texts compared with case ("a" before "A" when they differ only so)
};

// A read-only view of one stored cell, valid while the sheet's cells are not changed
// (during the ForEachCell callback, or until the next CellRows::Next).
class CellView {
public:
    CellAddress Address() const { return m_address; }
    // The constant, or the formula's value from the last calculation.
    const Value& CachedValue() const { return *m_value; }
    bool HasFormula() const { return m_formula != nullptr; }
    // "=..." with the references as seen from this cell; "" for a constant.
    std::string FormulaText() const;
    // The same as a file writes it: newer functions with their file prefix ("_xlfn.").
    std::string FileFormulaText() const;
    // Why the formula keeps its value instead of a computed one; empty when its value was
    // computed (or read and not computed since), and for a constant.
    std::string_view KeptReason() const;
    uint32_t Style() const { return m_style; }
    // Equal for cells that share one parsed formula (a filled-down block); nullptr for a
    // constant. Lets a file writer group shared formulas.
    const void* SharedFormulaId() const { return m_formula; }
    // The cells of the array formula held here ({=...}): the cell itself for one over a
    // single cell; nothing for a constant or another formula.
    std::optional<RangeAddress> ArrayFormulaArea() const;

private:
    friend class Sheet;
    friend class CellRows;
    CellView(const Sheet& sheet, const detail::CellData& data, CellAddress address);
    const Sheet* m_sheet;
    const Value* m_value;
    const detail::FormulaTree* m_formula;
    CellAddress m_address;
    uint32_t m_style;
    uint16_t m_kept;
};

// The stored cells of a sheet row by row, for code that visits every cell (a file
// writer): one call per row, none per cell.
//
//     for (CellRows rows(sheet); rows.Next();) {
//         for (const CellView& cell : rows.Cells()) { ... }
//     }
//
// The sheet's cells must not change while the rows are read.
class CellRows {
public:
    explicit CellRows(const Sheet& sheet);
    // Moves to the next row that has stored cells; false after the last one.
    bool Next();
    int32_t Row() const { return m_row; }
    // The stored cells of the row, left to right; valid until the next call of Next.
    std::span<const CellView> Cells() const { return m_cells; }

private:
    const Sheet& m_sheet;
    size_t m_blockCount = 0;
    size_t m_block = 0;
    int32_t m_offset = 0;            // the next row to look at within the block
    std::vector<int32_t> m_present;  // 0-based columns with a stored block m_block
    std::vector<CellView> m_cells;
    int32_t m_row = 0;
};

class Sheet {
public:
    ~Sheet();
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    const std::string& Name() const;
    Workbook& Owner() const { return *m_workbook; }

    // ---- cells. An off-sheet address throws EngineError.

    // Stores a constant (an empty Value empties the cell's contents); drops a formula.
    void SetValue(CellAddress cell, Value value);
    // Stores a formula given as typed, with its leading "=" ("=SUM(A1:A3)"); function names
    // in any case. A text the parser refuses leaves the cell as it was and is returned.
    std::optional<ParseError> SetFormula(CellAddress cell, std::string_view text);
    // For file readers: a formula (with or without the leading "=") and the value the file
    // cached for it; nothing is calculated now. A text the parser refuses is kept as it
    // was written and evaluates to #NAME?; returns false for such a text.
    bool SetFormulaWithCachedValue(CellAddress cell, std::string_view text, Value cached);
    // Gives `to` the formula of `from` as a copy would (relative references shifted by the
    // distance, absolute ones kept), sharing its parsed tree; with `cached`, that value
    // is taken as the cell's value without calculating. False when `from` has no formula.
    bool CopyFormula(CellAddress from, CellAddress to, std::optional<Value> cached = {});
    // For file readers of a formula filled down a column: gives the cells from first
    // down, one per value of cached, the formula of `from` with cached[i] (moved from) as
    // their values, and ends as CopyFormula(from, cell, cached[i]) cell by cell would.
    // In manual mode the formula is stored for the run at once, with one change notice.
    // False, changing nothing, when `from` has no formula; throws EngineError, changing
    // nothing, when a cell is off the sheet.
    bool CopyFormulaDown(CellAddress from, CellAddress first, std::span<Value> cached);
    // An array formula over range, held by its top-left cell, as typed without braces
    // ("=SUM(A1:A3*2)" for {=SUM(A1:A3*2)}). Refused like SetFormula; throws EngineError
    // for an invalid range.
    std::optional<ParseError> SetArrayFormula(const RangeAddress& range, std::string_view text);
    // For file readers: the array formula of range with the value the file cached for its
    // top-left cell, like SetFormulaWithCachedValue.
    void SetArrayFormulaWithCachedValue(const RangeAddress& range, std::string_view text,
                                        Value cached);

    // The current value (see the calculation note above). Empty for an empty cell.
    Value GetValue(CellAddress cell);
    // The stored value without calculating anything.
    const Value& CachedValue(CellAddress cell) const;
    bool HasFormula(CellAddress cell) const;
    // "=..." as seen from this cell; "" for a constant or an empty cell.
    std::string FormulaText(CellAddress cell) const;
    // As CellView::KeptReason.
    std::string_view KeptReason(CellAddress cell) const;
    uint32_t Style(CellAddress cell) const;
    void SetStyle(CellAddress cell, uint32_t style);

    // ---- ranges. An invalid range throws EngineError.

    // For writers of many cells: stores values[i] (moved from) as a constant in the i-th
    // cell of area, row by row, left to right. Ends as SetValue cell by cell would (styles
    // kept, formulas dropped, dependents out of date) with one range check and one change
    // notice for the area. Throws EngineError, changing nothing, unless there is exactly
    // one value per cell.
    void SetValues(const RangeAddress& area, std::span<Value> values);
    // The current values of area's cells into out, in the order SetValues takes them: as
    // GetValue cell by cell, without its per-cell checks. Throws EngineError unless out
    // has exactly one place per cell.
    void GetValues(const RangeAddress& area, std::span<Value> out);

    // Contents and formats: the cells are gone afterwards.
    void Clear(const RangeAddress& range);
    // Contents only; styles stay.
    void ClearContents(const RangeAddress& range);
    // Copies the first row of the range into its other rows: formulas as CopyFormula
    // does (a reference shifted off the sheet reads #REF!), constants and styles as they
    // are. A one-row range is left as it is.
    void FillDown(const RangeAddress& range);
    // Writes the current values of `from` on `source` (this sheet or another) into `to`
    // as constants, cell by cell from the top-left corner. A single source cell fills the
    // whole target; target cells beyond a larger source's extent get #N/A. Overlapping
    // ranges are read completely before anything is written.
    void SetValuesFrom(Sheet& source, const RangeAddress& from, const RangeAddress& to);
    // Sorts the rows of the range by the values in the key column. Whole rows of the range
    // move (contents, formulas and styles; columns outside the range stay). Stable. Order:
    // numbers, then texts (case-insensitive unless matchCase), then FALSE and TRUE, then
    // errors (all equal); descending reverses that; empty keys go last either way.
    // Formulas move like a cut and paste of the row: relative references keep their
    // distance, so "=$C5*2" moved from row 5 to row 2 reads "=$C2*2". Throws EngineError
    // when the key column is outside the range.
    void Sort(const RangeAddress& range, const SortOptions& options);

    // ---- iteration

    // Every stored cell (content or style), in row order, left to right within a row (see
    // CellRows for the same without a call per cell). visit must not change the cells.
    void ForEachCell(const std::function<void(const CellView&)>& visit) const;
    // The smallest range holding every stored cell; nothing for an empty sheet.
    std::optional<RangeAddress> UsedRange() const;

    // ---- change tracking, for a file layer that writes only the sheets that changed

    // Changes whenever a cell's value, formula or style is written through this class;
    // a calculation leaves it as it is (see FormulaValuesDigest).
    uint64_t ContentVersion() const { return m_contentVersion; }
    // A digest of every formula cell's address and current value, read without
    // calculating: equal digests mean (but for a hash collision) that no calculation has
    // changed a formula's value.
    uint64_t FormulaValuesDigest() const;
    // Whether a formula of the sheet names a sheet (itself or another): its text changes
    // with that sheet's name.
    bool HasFormulasNamingSheets() const;

    // ---- sheet state kept for the host and the file layer

    // Charts in order: chart object 1 is Charts()[0].
    std::vector<Chart>& Charts() { return m_charts; }
    const std::vector<Chart>& Charts() const { return m_charts; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    // The selected range of the sheet's view ("A1" for a new sheet).
    const RangeAddress& Selection() const { return m_selection; }
    void SetSelection(const RangeAddress& range) { m_selection = range; }

    // For the engine's own calculation code.
    detail::SheetStore& Store() { return *m_store; }
    const detail::SheetStore& Store() const { return *m_store; }

private:
    friend class Workbook;
    friend class CellView;
    Sheet(Workbook& workbook, uint32_t sheetId);
    // Makes cell (on the sheet) hold value and no formula; the caller reports the change.
    void StoreValue(CellAddress cell, Value&& value);
    // Stores a parsed formula (array formulas: over range) with its value.
    void StoreFormula(const RangeAddress& range, std::shared_ptr<const detail::FormulaTree> tree,
                      std::optional<Value> cached);

    Workbook* m_workbook;
    std::unique_ptr<detail::SheetStore> m_store;
    std::vector<Chart> m_charts;
    uint64_t m_contentVersion = 0;
    bool m_visible = true;
    RangeAddress m_selection{};
};

}  // namespace stimresp::spreadsheet::engine
