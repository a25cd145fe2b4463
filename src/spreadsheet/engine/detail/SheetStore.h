#pragma once
// Cell storage of one sheet and the index of who refers to its cells. Internal to the
// engine: the host and the file layer use Sheet.h and WorkbookModel.h.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/engine/formula/FormulaTree.h"

namespace stimresp::spreadsheet::engine {
class Sheet;
}

namespace stimresp::spreadsheet::engine::detail {

struct FormulaTree;
struct SheetStore;

// Clean: the cached value is current. Dirty: it is out of date. InProgress: the cell is
// being computed (on the evaluation stack); meeting it again means a cycle.
enum class CalcState : uint8_t { Clean, Dirty, InProgress };

struct CellData {
    Value value;  // the constant, or the formula's cached value
    std::shared_ptr<const FormulaTree> formula;
    uint32_t style = 0;
    CalcState state = CalcState::Clean;
    // Non-zero: the formula's last calculation kept the value it held instead of
    // computing one, for the reason of that id (WorkbookState::KeptReasonText).
    uint16_t kept = 0;

    bool Stored() const { return formula || style != 0 || !value.IsEmpty(); }
};

inline constexpr int32_t kBlockRows = kStoreBlockRows;

struct Block {
    std::array<CellData, kBlockRows> cells;
};

struct Column {
    std::vector<std::unique_ptr<Block>> blocks;  // by (row - 1) / kBlockRows
    int32_t formulaCount = 0;
    int32_t volatileCount = 0;  // formulas calling a volatile function (FormulaTree)
};

// A formula cell that refers to an area of this sheet.
struct Listener {
    int32_t rowFirst;
    int32_t rowLast;
    int32_t columnFirst;
    int32_t columnLast;
    SheetStore* dependentSheet;
    int32_t dependentRow;
    int32_t dependentColumn;
};

// Listeners of one column: short areas sorted by first row (looked up by binary search),
// long ones scanned, new ones collected unsorted until they are merged in.
struct ColumnListeners {
    std::vector<Listener> shortSorted;
    std::vector<Listener> longAreas;
    std::vector<Listener> pending;
};

inline constexpr int32_t kShortAreaRows = 64;
inline constexpr int32_t kColumnsPerListener = 4;  // wider areas go to the wide list

struct SheetStore {
    Sheet* sheet = nullptr;
    uint32_t sheetId = 0;
    std::vector<Column> columns;  // index column - 1, grown on demand
    // The areas of array formulas over several cells, each held by its top-left cell.
    // An area counts while that cell holds an array formula of the area's size; the other
    // cells of a counting area hold the formula's saved values as constants.
    std::vector<RangeAddress> arrayAreas;

    // Dependency index of the cells of this sheet; built lazily in automatic mode.
    bool indexBuilt = false;
    size_t listenerCount = 0;
    size_t listenerCountAtBuild = 0;
    std::vector<ColumnListeners> listenerColumns;
    std::vector<Listener> wideListeners;

    // Block b (rows b * kBlockRows + 1 ...) of a column, nullptr when it is not stored.
    Block* FindBlock(int32_t column, size_t b) {
        if (column > static_cast<int32_t>(columns.size())) {
            return nullptr;
        }
        auto& blocks = columns[column - 1].blocks;
        return b < blocks.size() ? blocks[b].get() : nullptr;
    }
    Block& EnsureBlock(int32_t column, size_t b) {
        if (column > static_cast<int32_t>(columns.size())) {
            columns.resize(column);
        }
        auto& blocks = columns[column - 1].blocks;
        if (b >= blocks.size()) {
            blocks.resize(b + 1);
        }
        if (!blocks[b]) {
            blocks[b] = std::make_unique<Block>();
        }
        return *blocks[b];
    }

    CellData* Find(int32_t row, int32_t column) {
        const auto index = static_cast<uint32_t>(row - 1);
        Block* block = FindBlock(column, index / kBlockRows);
        return block ? &block->cells[index % kBlockRows] : nullptr;
    }
    const CellData* Find(int32_t row, int32_t column) const {
        return const_cast<SheetStore*>(this)->Find(row, column);
    }

    CellData& Ensure(int32_t row, int32_t column) {
        const auto index = static_cast<uint32_t>(row - 1);
        return EnsureBlock(column, index / kBlockRows).cells[index % kBlockRows];
    }

    int32_t FormulaCount(int32_t column) const {
        return column <= static_cast<int32_t>(columns.size()) ? columns[column - 1].formulaCount
                                                              : 0;
    }

    // Changes the formula of a cell keeping the column's formula counts.
    void SetFormulaOf(CellData& cell, int32_t column, std::shared_ptr<const FormulaTree> formula);
    // The formulas of the sheet that call a volatile function.
    int64_t volatileFormulas = 0;

    // Calls visit(row, CellData&) for the stored blocks' cells of rows first..last of one
    // column, empty ones included.
    template <class Visit>
    void ForEachInColumn(int32_t column, int32_t rowFirst, int32_t rowLast, Visit&& visit) {
        if (column > static_cast<int32_t>(columns.size())) {
            return;
        }
        auto& blocks = columns[column - 1].blocks;
        const size_t bFirst = static_cast<size_t>(rowFirst - 1) / kBlockRows;
        const size_t bLast = static_cast<size_t>(rowLast - 1) / kBlockRows;
        for (size_t b = bFirst; b <= bLast && b < blocks.size(); ++b) {
            if (!blocks[b]) {
                continue;
            }
            const int32_t blockRow = static_cast<int32_t>(b) * kBlockRows + 1;
            const int32_t from = std::max(rowFirst, blockRow);
            const int32_t to = std::min(rowLast, blockRow + kBlockRows - 1);
            for (int32_t row = from; row <= to; ++row) {
                visit(row, blocks[b]->cells[row - blockRow]);
            }
        }
    }
};

inline void SheetStore::SetFormulaOf(CellData& cell, int32_t column,
                                     std::shared_ptr<const FormulaTree> formula) {
    Column& counts = columns[column - 1];
    counts.formulaCount += (formula ? 1 : 0) - (cell.formula ? 1 : 0);
    const int32_t volatileChange = (formula && formula->isVolatile ? 1 : 0) -
                                   (cell.formula && cell.formula->isVolatile ? 1 : 0);
    counts.volatileCount += volatileChange;
    volatileFormulas += volatileChange;
    cell.formula = std::move(formula);
}

}  // namespace stimresp::spreadsheet::engine::detail
